#!/usr/bin/env bash
# Installs what is missing, builds the workspace, and runs the robot's
# start-up sequence on the sample configuration: a shared-memory server and a
# ROS master of its own, the sample robot description, the shared-memory
# topics made from its schedules, the pushrod actuators primed from the joint
# angle sensors, then the control loop at 500 Hz with a test controller
# moving the wrists. By default the robot runs in simulation: the simulator
# host plays its hardware through the model plug-in, in lock step with
# loop_exec --sim. Stops what it started with SIGINT and reports.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

simulate=1
for arg in "$@"; do
  case "$arg" in
    --no-sim) simulate=0 ;;
    -h | --help)
      cat <<'USAGE'
Usage: bash scripts/main.sh [--no-sim]

Installs what is missing, builds the workspace and runs the sample robot with
a QLXCore and a ROS master of its own, then stops everything and reports each
exit status (status 1 when any program failed).

  (default)  in simulation: the simulator host with the model plug-in and
             loop_exec --sim in lock step; a sine position controller on the
             wrists, shown as commanded against simulated angle, the pelvis
             IMU's gravity reading and the left foot's force-torque sample
  --no-sim   without the simulator: loop_exec on the shared memory alone
             (nothing moves; the sensors read zero)
USAGE
      exit 0
      ;;
    *)
      echo "main: unknown option $arg (see --help)" >&2
      exit 2
      ;;
  esac
done

source "$here/lib.sh"

bash "$here/install-deps.sh"
tamo_build
tamo_source

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

work=$(mktemp -d /tmp/tamo-main-XXXXXX)
started=()
names=()
failed=0
stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    if kill -INT "${started[$i]}" 2>/dev/null; then
      local status=0
      wait "${started[$i]}" 2>/dev/null || status=$?
      echo "stopped ${names[$i]} (pid ${started[$i]}, exit status $status)"
      [ "$status" -eq 0 ] || failed=1
    fi
  done
  started=()
  names=()
}
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT

# Own servers on free ports, so that the job neither disturbs nor depends on
# servers already running on this machine.
qlx_port=$(free_port)
export QLX_CORE_URI="http://127.0.0.1:$qlx_port"
qlx_query="$TAMO_ROOT/devel/lib/quillex/qlx_query"

echo
echo "== Starting QLXCore at $QLX_CORE_URI"
env --default-signal=INT "$TAMO_ROOT/devel/lib/quillex/QLXCore" --port "$qlx_port" --prefix "tamo-main-$qlx_port" &
started+=($!)
names+=(QLXCore)
for _ in $(seq 100); do
  "$qlx_query" list >/dev/null 2>&1 && break
  kill -0 "${started[-1]}" 2>/dev/null || { echo "main: QLXCore did not start" >&2; exit 1; }
  sleep 0.1
done
"$qlx_query" list >/dev/null || { echo "main: QLXCore does not answer at $QLX_CORE_URI" >&2; exit 1; }

echo
echo "== Starting a ROS master"
export ROS_HOME="$work/ros"
export ROS_LOG_DIR="$ROS_HOME/log" ROS_HOSTNAME=127.0.0.1
unset ROS_IP
mkdir -p "$ROS_HOME"
ros_port=$(free_port)
export ROS_MASTER_URI="http://127.0.0.1:$ros_port"
env --default-signal=INT rosmaster --core -p "$ros_port" >"$ROS_HOME/rosmaster.log" 2>&1 &
started+=($!)
names+=(rosmaster)
for _ in $(seq 100); do
  rosparam list >/dev/null 2>&1 && break
  kill -0 "${started[-1]}" 2>/dev/null || { echo "main: rosmaster did not start" >&2; exit 1; }
  sleep 0.2
done
echo "ROS master answers at $ROS_MASTER_URI"

description=tamo.urdf
[ "$simulate" -eq 1 ] && description=tamo_sim.urdf
echo
echo "== Loading the sample robot description $description into /robot_description"
rosparam set /robot_description -t "$TAMO_ROOT/tamo_config_files/urdf/$description"

echo
echo "== Creating the shared-memory topics from the description's schedules"
"$TAMO_ROOT/devel/lib/qlx_topic_maker/qlx_topic_maker"

echo
echo "== Priming the pushrod actuators from the joint angle sensors"
"$TAMO_ROOT/devel/lib/transmission_primer/transmission_primer"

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
  env --default-signal=INT "$@" >"$work/$name.log" 2>&1 &
  started+=($!)
  names+=("$name")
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
  "$TAMO_ROOT/devel/lib/controller_manager/spawner" --timeout 30 sine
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
  /usr/bin/python3 - <<'PY'
import sys, threading, time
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
  timeout 20 rostopic echo -n 1 /imu_states/linearAcceleration
  echo
  echo "== The left foot's force-torque sample, from /force_torque_states"
  timeout 20 rostopic echo -n 1 /force_torque_states
else
  echo
  echo "== Starting the control loop at 500 Hz"
  start_program loop_exec /rtt_rate "$TAMO_ROOT/devel/lib/tamo_controller_manager_rtt/loop_exec" --rate 500

  spawn_wrist_sine

  echo
  echo "== Loop period in seconds, from /rtt_rate"
  timeout 20 rostopic echo -n 5 /rtt_rate
  echo
  echo "== One joint-state sample, from /hardware_joint_states"
  sleep 1
  timeout 20 rostopic echo -n 1 /hardware_joint_states
  echo
  echo "== One force-torque sample, from /force_torque_states"
  timeout 20 rostopic echo -n 1 /force_torque_states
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
