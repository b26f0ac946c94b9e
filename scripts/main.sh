#!/usr/bin/env bash
# Installs what is missing, builds the workspace, and runs the robot's
# start-up sequence on the sample configuration: a shared-memory server and a
# ROS master of its own, the sample robot description, the shared-memory
# topics made from its schedules, the pushrod actuators primed from the joint
# angle sensors, then the control loop at 500 Hz with a test controller
# moving the wrists. By default the robot runs in simulation: the simulator
# host plays its hardware through the model plug-in, in lock step with
# loop_exec --sim. Stops what it started with SIGINT, last started first, and
# reports each exit status; a stop request (Ctrl-C, SIGTERM) at any point does
# the same.
set -euo pipefail
# Started with SIGINT ignored (in the background of another script, say), a
# shell cannot trap it, while the steps below take its default action again:
# Ctrl-C would end a step unreported and the run would go on. So it runs
# again with SIGINT's default action.
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status 2>/dev/null || true)
if [ -n "$ignored" ] && ((16#$ignored & 2)); then
  exec env --default-signal=INT bash "$0" "$@"
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/lib.sh"

usage() {
  cat <<'USAGE'
Usage: bash scripts/main.sh [--no-sim]

Installs what is missing, builds the workspace and runs the sample robot with
a QLXCore and a ROS master of its own, then stops everything, last started
first, and reports each exit status (status 1 when any program failed).
Ctrl-C (SIGINT) or SIGTERM at any point does the same stop and report.

  (default)  in simulation: the simulator host with the model plug-in and
             loop_exec --sim in lock step; a sine position controller on the
             wrists, shown as commanded against simulated angle, the pelvis
             IMU's gravity reading and the left foot's force-torque sample
  --no-sim   without the simulator: loop_exec on the shared memory alone
             (nothing moves; the sensors read zero)

USAGE
  tamo_env_help TAMO_JOBS TAMO_WERROR
}
simulate=1
for arg in "$@"; do
  case "$arg" in
    --no-sim) simulate=0 ;;
    -h | --help) usage; exit 0 ;;
    *) tamo_usage_error "unknown argument '$arg'" ;;
  esac
done

work=$(mktemp -d /tmp/tamo-main-XXXXXX)
# What this run started (the servers and the robot's programs, then the
# current one-shot step), stopped in reverse order, each with its signal.
started=()
names=()
stop_signals=()
failed=0
# report NAME PID HOW [COUNTS]: waits for PID and reports its exit status,
# which makes the run fail unless COUNTS is no.
report() {
  local status=0
  wait "$2" 2>/dev/null || status=$?
  echo "$3 $1 (pid $2, exit status $status)"
  [ "$status" -eq 0 ] || [ "${4:-yes}" = no ] || failed=1
}
# Stops each program with its signal, last started first; one that has not
# ended 30 s later gets SIGKILL. A display step is ended with SIGKILL, with
# its process group (timeout's child): ROS's Python tools print a traceback
# when another signal comes while they load; its status is not a failure.
stop_started() {
  local i pid sig _
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[$i]}
    sig=${stop_signals[$i]}
    if ! kill -0 "$pid" 2>/dev/null; then
      report "${names[$i]}" "$pid" "had ended:"
      continue
    fi
    if [ "$sig" = KILL ]; then
      kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    else
      kill -"$sig" "$pid" 2>/dev/null || true
    fi
    for _ in $(seq 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "main: ${names[$i]} (pid $pid) still runs 30 s after SIG$sig; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    report "${names[$i]}" "$pid" stopped "$([ "$sig" = KILL ] && echo no || echo yes)"
  done
  started=()
  names=()
  stop_signals=()
}
cleanup() {
  trap '' INT TERM HUP
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT
# The script's own output, for a stop request that comes while a command's
# output is sent elsewhere (`rosparam list >/dev/null`, say).
exec {main_out}>&1 {main_err}>&2
# A stop request (Ctrl-C reaches this script and its current step; SIGTERM
# or SIGHUP may reach this script alone) stops what was started and ends the
# run: with status 0 unless a program reported a failure.
on_stop() {
  trap '' INT TERM HUP
  exec >&"$main_out" 2>&"$main_err"
  echo
  echo "== Stopping on $1"
  stop_started
  if [ "$failed" -ne 0 ]; then
    echo "main: stopped on $1; a program ended with a failure status" >&2
    exit 1
  fi
  echo "main: stopped on $1"
  exit 0
}
trap 'on_stop SIGINT' INT
trap 'on_stop SIGTERM' TERM
trap 'on_stop SIGHUP' HUP

# launch NAME PROGRAM [ARGS...]: starts a server or one of the robot's
# programs in a session of its own (a terminal's Ctrl-C reaches this script,
# which stops them in order), with SIGINT's default action restored.
launch() {
  local name=$1
  shift
  setsid env --default-signal=INT "$@" &
  started+=($!)
  names+=("$name")
  stop_signals+=(INT)
}

# step NAME PROGRAM [ARGS...]: runs a one-shot step to its end (with this
# script's standard input); a stop request meanwhile stops it too (SIGINT).
# show NAME PROGRAM [ARGS...]: the same for a step that only shows something:
# a terminal's Ctrl-C does not reach it (Python tools print a traceback when
# it comes while they load); the stop ends it with SIGKILL.
step() {
  run_step INT --default-signal=INT "$@"
}
show() {
  run_step KILL --ignore-signal=INT "$@"
}
run_step() {
  local sig=$1 disposition=$2 name=$3 status=0
  shift 3
  env "$disposition" "$@" <&0 &
  started+=($!)
  names+=("$name")
  stop_signals+=("$sig")
  wait "${started[-1]}" || status=$?
  unset 'started[-1]' 'names[-1]' 'stop_signals[-1]'
  [ "$status" -eq 0 ] || echo "main: $name ended with exit status $status" >&2
  return "$status"
}
# The ROS tools run in the foreground below are quick: a stop request lets
# them finish (without a traceback), then stops the run.
rosparam() { env --ignore-signal=INT rosparam "$@"; }
rostopic() { env --ignore-signal=INT rostopic "$@"; }

bash "$here/install-deps.sh"
tamo_build
tamo_source

free_port() {
  env --ignore-signal=INT /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Own servers on free ports, so that the job neither disturbs nor depends on
# servers already running on this machine.
qlx_port=$(free_port)
export QLX_CORE_URI="http://127.0.0.1:$qlx_port"
qlx_query="$TAMO_ROOT/devel/lib/quillex/qlx_query"

echo
echo "== Starting QLXCore at $QLX_CORE_URI"
launch QLXCore "$TAMO_ROOT/devel/lib/quillex/QLXCore" --port "$qlx_port" --prefix "tamo-main-$qlx_port"
for _ in $(seq 100); do
  "$qlx_query" list >/dev/null 2>&1 && break
  kill -0 "${started[-1]}" 2>/dev/null || { echo "main: QLXCore did not start" >&2; exit 1; }
  sleep 0.1
done
"$qlx_query" list >/dev/null || { echo "main: QLXCore does not answer at $QLX_CORE_URI" >&2; exit 1; }
echo "QLXCore runs (pid ${started[-1]})"

echo
echo "== Starting a ROS master"
export ROS_HOME="$work/ros"
export ROS_LOG_DIR="$ROS_HOME/log" ROS_HOSTNAME=127.0.0.1
unset ROS_IP
mkdir -p "$ROS_HOME"
ros_port=$(free_port)
export ROS_MASTER_URI="http://127.0.0.1:$ros_port"
launch rosmaster rosmaster --core -p "$ros_port" >"$ROS_HOME/rosmaster.log" 2>&1
for _ in $(seq 100); do
  rosparam list >/dev/null 2>&1 && break
  kill -0 "${started[-1]}" 2>/dev/null || { echo "main: rosmaster did not start" >&2; exit 1; }
  sleep 0.2
done
echo "rosmaster runs (pid ${started[-1]}) and answers at $ROS_MASTER_URI"

description=tamo.urdf
[ "$simulate" -eq 1 ] && description=tamo_sim.urdf
echo
echo "== Loading the sample robot description $description into /robot_description"
rosparam set /robot_description -t "$TAMO_ROOT/tamo_config_files/urdf/$description"

echo
echo "== Creating the shared-memory topics from the description's schedules"
step qlx_topic_maker "$TAMO_ROOT/devel/lib/qlx_topic_maker/qlx_topic_maker"

echo
echo "== Priming the pushrod actuators from the joint angle sensors"
step transmission_primer "$TAMO_ROOT/devel/lib/transmission_primer/transmission_primer"

echo
echo "== Summary"
echo "topics created: $("$qlx_query" list | tail -n 1)"
echo "primed (encoder offsets of the ankles and torso, pushrod positions of the wrists):"
"$qlx_query" list | awk 'NR > 1 && / / { print $1 }' | grep -E '/(EncPosOffset_m|currentPosMeters)$' | while read -r name; do
  echo "  $("$qlx_query" read "$name")"
done

# Waits up to $2 tenths of a second for topic $1 while the last started program runs.
wait_for_topic() {
  local _
  for _ in $(seq "$2"); do
    rostopic list 2>/dev/null | grep -qx "$1" && return 0
    kill -0 "${started[-1]}" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# start_program NAME TOPIC PROGRAM [ARGS...]: starts PROGRAM in the background
# (output to $work/NAME.log) and waits for it to advertise TOPIC.
start_program() {
  local name=$1 topic=$2
  shift 2
  launch "$name" "$@" >"$work/$name.log" 2>&1
  wait_for_topic "$topic" 300 || { cat "$work/$name.log" >&2; echo "main: $name did not come up" >&2; exit 1; }
  echo "$name runs (pid ${started[-1]})"
}

spawn_wrist_sine() {
  echo
  echo "== Spawning a sine position controller on the wrist joints"
  rosparam set /sine/type controller_interface_test_plugins/SinePositionController
  rosparam set /sine/joints "[left_wrist_roll, left_wrist_pitch, right_wrist_roll, right_wrist_pitch]"
  rosparam set /sine/amplitude 0.2
  rosparam set /sine/frequency 0.5
  step spawner "$TAMO_ROOT/devel/lib/controller_manager/spawner" --timeout 30 sine
}

if [ "$simulate" -eq 1 ]; then
  echo
  echo "== Starting the control loop at 500 Hz on simulated time (loop_exec --sim)"
  rosparam set /use_sim_time true
  start_program loop_exec /rtt_rate "$TAMO_ROOT/devel/lib/tamo_controller_manager_rtt/loop_exec" --sim --rate 500
  echo "(it cycles as the simulated clock advances)"

  echo
  echo "== Starting the simulator host with the model plug-in"
  echo "(unpaced: the first 30 simulated seconds settle as fast as they can, then the"
  echo "step handshake holds the simulation to the loop, 2 steps of 1 ms per cycle)"
  start_program sim_host /clock "$TAMO_ROOT/devel/lib/gazebo/sim_host" --fast

  spawn_wrist_sine

  echo
  echo "== The wrists in simulation, once settled (simulated time past 32 s)"
  show wrist_watch /usr/bin/python3 - <<'PY'
import signal, sys
# A stop request ends the watch quietly.
signal.signal(signal.SIGINT, lambda *_: sys.exit(0))
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
import threading, time
import rospy
from rosgraph_msgs.msg import Clock
from sensor_msgs.msg import JointState

rospy.init_node("main_wrist_watch", anonymous=True, disable_signals=True)
lock = threading.Lock()
now = [0.0]
commands, states = {}, {}
def on_clock(m):
    now[0] = m.clock.to_sec()
def keep(store):
    def on(m):
        with lock:
            store[m.header.stamp.to_nsec()] = dict(zip(m.name, m.position))
    return on
rospy.Subscriber("/clock", Clock, on_clock)
rospy.Subscriber("/hardware_joint_commands", JointState, keep(commands))
rospy.Subscriber("/hardware_joint_states", JointState, keep(states))
deadline = time.time() + 120
while now[0] < 32.0 and time.time() < deadline:
    time.sleep(0.05)
if now[0] < 32.0:
    sys.exit("main: the simulation did not get past 32 s of simulated time")
with lock:
    commands.clear()
    states.clear()
start = now[0]
while now[0] < start + 2.0 and time.time() < deadline:
    time.sleep(0.05)
with lock:
    stamps = sorted(set(commands) & set(states))
    pairs = [(t, commands[t], states[t]) for t in stamps]
if not pairs:
    sys.exit("main: no joint command and state samples of the same cycle")
joints = ["left_wrist_roll", "left_wrist_pitch", "right_wrist_roll", "right_wrist_pitch"]
print("%10s  %-18s %10s %10s" % ("sim time", "joint", "commanded", "simulated"))
for t, c, s in pairs[:: max(1, len(pairs) // 10)]:
    for j in joints[:2]:
        print("%10.3f  %-18s %10.4f %10.4f" % (t * 1e-9, j, c[j], s[j]))
worst = max((abs(c[j] - s[j]), j, t) for t, c, s in pairs for j in joints)
print("largest tracking error over %d cycles of %.1f simulated seconds: %.4f rad (%s at %.3f s)"
      % (len(pairs), (pairs[-1][0] - pairs[0][0]) * 1e-9, worst[0], worst[1], worst[2] * 1e-9))
rospy.signal_shutdown("done")
PY

  echo
  echo "== The pelvis IMU: gravity in shared memory and on /imu_states"
  for axis in X Y Z; do
    "$qlx_query" read "/pelvis/imu/LinearAcceleration$axis"
  done
  show rostopic timeout 20 rostopic echo -n 1 /imu_states/linearAcceleration
  echo
  echo "== The left foot's force-torque sample, from /force_torque_states"
  show rostopic timeout 20 rostopic echo -n 1 /force_torque_states
else
  echo
  echo "== Starting the control loop at 500 Hz"
  start_program loop_exec /rtt_rate "$TAMO_ROOT/devel/lib/tamo_controller_manager_rtt/loop_exec" --rate 500

  spawn_wrist_sine

  echo
  echo "== Loop period in seconds, from /rtt_rate"
  show rostopic timeout 20 rostopic echo -n 5 /rtt_rate
  echo
  echo "== One joint-state sample, from /hardware_joint_states"
  sleep 1
  show rostopic timeout 20 rostopic echo -n 1 /hardware_joint_states
  echo
  echo "== One force-torque sample, from /force_torque_states"
  show rostopic timeout 20 rostopic echo -n 1 /force_torque_states
fi

echo
echo "== Stopping with SIGINT"
stop_started
echo
echo "== loop_exec's log"
cat "$work/loop_exec.log"
if [ "$simulate" -eq 1 ]; then
  echo
  echo "== sim_host's log"
  cat "$work/sim_host.log"
fi
if [ "$failed" -ne 0 ]; then
  echo "main: a program ended with a failure status" >&2
  exit 1
fi
echo "main: done"
