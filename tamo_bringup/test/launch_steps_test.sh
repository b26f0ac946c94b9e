#!/usr/bin/env bash
# The sample robot's launch as a ROS team meets it, with real roslaunch on
# free ports. Usage: launch_steps_test.sh CASE, CASE one of:
# - second: while a launch runs, second launches on its master (the same
#   core port with controllers:=effort, another core port, sim:=true) each
#   end within seconds with one line naming what runs, and change nothing:
#   the same loop process, its controllers and every parameter as they were;
#   a launch on a master and a port of its own runs beside it, as before;
# - interrupt, interrupt_sim: Ctrl-C (SIGINT to roslaunch) at a table of
#   moments of the start-up, from the topic maker to the spawner (loop_exec's
#   deploy among them): every node ends with status 0, no error line, and
#   nothing of the core is left in /dev/shm;
# - failed_step: on a master where a killed launch left its marks and its
#   loop's registration, a launch starts; a description that is no XML ends
#   it within seconds of the topic maker's failure, naming the step and its
#   reason;
# - careless: launch arguments whose values cannot be used, one for each
#   way a launch met them before (a rate that only the loop refused, a wait
#   that every step's wrapper named as its own option, a port out of range
#   that two programs named, the core's port the ROS master's own, a sim
#   that roslaunch's if took as false): each launch ends within seconds,
#   before the topic maker starts, with one line that names the argument and
#   its value, and no other program's word (the guard's whole table of them
#   is launch_guard_test.py's);
# - no_controllers: controllers:=none starts no spawner and the loop runs;
#   rosnode kill of the guard then ends the whole launch cleanly;
# - loop_stop_sim: in a simulation past its settling (the simulator in lock
#   step with the loop), the loop stopped by rosnode kill or by its own
#   SIGTERM ends the whole launch cleanly: the loop with status 0, the others
#   on roslaunch's SIGINT, and the simulator without a word of a handshake.
# Run in the workspace's environment (devel/setup.bash or an install's).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case=${1:?usage: launch_steps_test.sh second|interrupt|interrupt_sim|failed_step|careless|no_controllers|loop_stop_sim}

work=$(mktemp -d /tmp/tamo-launch-steps-XXXXXX)
# shellcheck source=launch_lib.sh
source "$here/launch_lib.sh"
joined_pid=
master_pid=
# Launches started side by side (careless values), stopped with the rest.
started=()
stop_started() {
  local pid
  for pid in "${started[@]}"; do
    kill -INT "$pid" 2>/dev/null || true
  done
  for pid in "${started[@]}"; do
    timeout 60 tail --pid="$pid" -f /dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
}
trap 'launch_cleanup; stop_started; [ -z "$joined_pid" ] || kill -INT "$joined_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

export ROS_HOME="$work/ros" ROS_HOSTNAME=127.0.0.1
unset ROS_IP
cd "$work"

# The lines of $work/$1.log, colours stripped.
plain_log() {
  sed 's/\x1b\[[0-9;]*[A-Za-z]//g; s/\x1b\][^\x07]*\x07//g' "$work/$1.log"
}

second_launches() {
  launch_start first roslaunch tamo_bringup sample_robot.launch
  until_running 90 sine || launch_fail "the sine controller does not run"
  local loop_pid params controllers other_port name words
  loop_pid=$(node_pid loop_exec)
  params=$(system_params)
  controllers=$(timeout 10 rosservice call /controller_manager/list_controllers)
  grep -q "/tamo_bringup/.*/primed True" <<<"$params" || launch_fail "no primed mark among the parameters"
  reserve_ports 1 || launch_fail "no free port"
  other_port=${reserved_ports[0]}
  # clang-format off
  local cases=(
    "same_ports|$qlx_port|controllers:=effort"
    "other_core_port|$other_port|"
    "simulation|$other_port|sim:=true"
  )
  # clang-format on
  for entry in "${cases[@]}"; do
    IFS='|' read -r name port words <<<"$entry"
    # shellcheck disable=SC2086
    launch_join "$name" "$port" roslaunch tamo_bringup sample_robot.launch $words
    timeout 30 tail --pid="$joined_pid" -f /dev/null || launch_fail "$name: the second launch runs on"
    joined_pid=
    [ "$(plain_log "$name" | grep -c "this system already runs on the ROS master")" -eq 1 ] ||
      launch_fail "$name: not one line names what runs: $(plain_log "$name")"
    plain_log "$name" | grep "this system already runs" | grep -q "loop_exec" ||
      launch_fail "$name: the line does not name loop_exec"
    ! plain_log "$name" | grep -E "Traceback|Exception|ERROR|FATAL" ||
      launch_fail "$name: error lines beside roslaunch's report of the guard"
    [ "$(node_pid loop_exec)" = "$loop_pid" ] && kill -0 "$loop_pid" ||
      launch_fail "$name: the running launch's loop_exec was replaced"
    [ "$(system_params)" = "$params" ] || launch_fail "$name: the parameters changed:
$(diff <(echo "$params") <(system_params) | head -n 10)"
    [ "$(timeout 10 rosservice call /controller_manager/list_controllers)" = "$controllers" ] ||
      launch_fail "$name: the controllers changed"
    echo "$name: the second launch named what runs and changed nothing"
  done

  # Beside it, on a master and a core port of its own.
  launch_aside
  launch_start beside roslaunch tamo_bringup sample_robot.launch
  until_running 90 sine || launch_fail "a launch on its own master and port does not run"
  launch_stop_cleanly qlx_core loop_exec
  launch_back
  controller_running sine || launch_fail "the first launch's controller stopped"
  launch_stop_cleanly qlx_core loop_exec
  echo "a launch on its own master and port ran beside the first; both stopped cleanly"
}

# interrupt_series SIM: Ctrl-C at each moment of the table: a start-up mark
# of the launch and a delay after it (s).
interrupt_series() {
  local sim=$1 entry mark delay n=0
  # clang-format off
  local moments=(
    "primed 0.05"          # loop_exec's deploy
    "primed 0.25"
    "loop_running 0.05"    # the simulator's load, the spawner
  )
  # clang-format on
  if [ "$sim" = false ]; then
    moments+=("core_listening 0.01" "topics_made 0.01")  # the topic maker, the primer
  else
    moments+=("sim_running 0.2")  # the spawner on simulated time
  fi
  for entry in "${moments[@]}"; do
    read -r mark delay <<<"$entry"
    n=$((n + 1))
    launch_start "stop$n" roslaunch tamo_bringup sample_robot.launch sim:="$sim" fast:="$sim"
    mark_wait "$mark" 90 >/dev/null || launch_fail "no mark $mark"
    sleep "$delay"
    if [ "$sim" = true ]; then
      launch_stop_cleanly loop_exec sim_host
    else
      launch_stop_cleanly loop_exec
    fi
    echo "sim:=$sim, Ctrl-C $delay s after $mark: every node ended with status 0, and nothing is left"
  done
}

failed_step() {
  local bad="$work/not_xml.urdf" started ended ros_port
  sed 's|</robot>|</robt>|' "$(rospack find tamo_config_files)/urdf/tamo.urdf" >"$bad"
  # On a master that a launch killed earlier left its marks and its loop's
  # registration on: only a live launch counts.
  reserve_ports 2 || launch_fail "no free ports"
  ros_port=${reserved_ports[0]} qlx_port=${reserved_ports[1]}
  export ROS_MASTER_URI="http://127.0.0.1:$ros_port" ROS_LOG_DIR="$work/failed-log"
  rosmaster --core -p "$ros_port" >/dev/null 2>&1 &
  master_pid=$!
  trap 'launch_cleanup; kill "$master_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  /usr/bin/python3 - <<'PY' || launch_fail "cannot leave a killed launch's traces on the master"
import os, time, xmlrpc.client
master = xmlrpc.client.ServerProxy(os.environ["ROS_MASTER_URI"])
for _ in range(100):
    try:
        master.getPid("/launch_test")
        break
    except OSError:
        time.sleep(0.1)
for mark in ("loaded", "core_listening", "topics_made", "primed", "loop_running"):
    master.setParam("/launch_test", "/tamo_bringup/sample_robot_gone_1/" + mark, True)
master.registerService("/loop_exec", "/controller_manager/switch_controller", "rosrpc://127.0.0.1:1",
                       "http://127.0.0.1:1/")
PY
  launch_name=failed
  env --default-signal=INT PYTHONUNBUFFERED=1 roslaunch tamo_bringup sample_robot.launch -p "$ros_port" \
    qlx_port:="$qlx_port" robot_description:="$bad" >"$work/failed.log" 2>&1 &
  launch_pid=$!
  # From the failed step's report to the launch's end.
  until_ok 90 grep -q "Failed creating shared memory topics" "$work/failed.log" || launch_fail "the topic maker did not fail"
  started=$SECONDS
  timeout 60 tail --pid="$launch_pid" -f /dev/null || launch_fail "the launch runs on after a failed step"
  ended=$SECONDS
  launch_pid=
  local log
  log=$(plain_log failed)
  grep -q "shm_topic_maker-[0-9]*\] process has died" <<<"$log" || launch_fail "the topic maker did not fail"
  grep -q "The robot description is not well-formed XML: .*(line [0-9]*, column [0-9]*)" <<<"$log" ||
    launch_fail "the topic maker does not name the XML error and its line"
  grep -q "qlx_topic_maker ended with status 1, so loop_exec is not started" <<<"$log" ||
    launch_fail "no line names the failed step"
  ((ended - started <= 8)) || launch_fail "the launch took $((ended - started)) s to end after the failed step"
  [ -z "$(shm_left "$qlx_port")" ] || launch_fail "the core left objects in /dev/shm"
  echo "a failed step ended the launch $((ended - started)) s after its report, naming it"
}

# Each launch argument with a careless value: the words, and the start of
# the one line that names it.
careless_values() {
  local entry words expected n=0 log named
  # clang-format off
  local cases=(
    "rate:=0|rate:=0: "
    "wait:=0|wait:=0: "
    "qlx_port:=70000|qlx_port:=70000: "
    "qlx_port:=master|qlx_port:=PORT: port PORT is in use, so"
    "sim:=yes|sim:=yes: "
  )
  # clang-format on
  # Five launches at a time, each on a master and a core port of its own:
  # each ends within seconds, mostly waiting for its nodes.
  local first pids=() ports=()
  for ((first = 0; first < ${#cases[@]}; first += 5)); do
    pids=() ports=()
    for entry in "${cases[@]:first:5}"; do
      IFS='|' read -r words expected <<<"$entry"
      n=$((n + 1))
      if [[ $words == qlx_port:=* ]]; then
        LAUNCH_QLX_PORT=${words#qlx_port:=} launch_start "careless$n" roslaunch tamo_bringup sample_robot.launch
      else
        launch_start "careless$n" roslaunch tamo_bringup sample_robot.launch "$words"
      fi
      pids+=("$launch_pid") ports+=("$qlx_port")
      started+=("$launch_pid")
    done
    n=$((n - ${#pids[@]}))
    for entry in "${cases[@]:first:5}"; do
      IFS='|' read -r words expected <<<"$entry"
      launch_pid=${pids[0]} qlx_port=${ports[0]} launch_name="careless$((n + 1))"
      pids=("${pids[@]:1}") ports=("${ports[@]:1}")
      n=$((n + 1))
      expected=${expected//PORT/$qlx_port}
      timeout 60 tail --pid="$launch_pid" -f /dev/null || launch_fail "$words: the launch runs on"
      launch_pid=
      log=$(plain_log "careless$n")
      named=$(grep -F "${words%%:=*}:=" <<<"$log" || true)
      [ "$(wc -l <<<"$named")" -eq 1 ] && [[ $named == "launch_guard: $expected"* ]] ||
        launch_fail "$words: not one line that starts with 'launch_guard: $expected':
$named"
      [[ $named != *"?"* ]] || launch_fail "$words: a guess: $named"
      ! grep -E "run_when_ready|Traceback|Exception|shm_topic_maker-[0-9]*\] process has finished" <<<"$log" ||
        launch_fail "$words: another program's word, or the start-up went on"
      [ -z "$(error_lines "$(wc -l <<<"$log")" | grep -vE "$guard_report")" ] ||
        launch_fail "$words: error lines: $(error_lines "$(wc -l <<<"$log")")"
      [ -z "$(shm_left "$qlx_port")" ] || launch_fail "$words: the core left objects in /dev/shm"
      echo "$words: ${named#launch_guard: }"
    done
  done
}

no_controllers() {
  local guard before
  launch_start no_controllers roslaunch tamo_bringup sample_robot.launch controllers:=none
  guard=$(mark_wait loop_running 90) || launch_fail "the loop does not run"
  guard=${guard%/loop_running}
  timeout 30 rostopic echo -n 1 /rtt_rate >"$work/rtt_rate.txt" 2>&1 || launch_fail "nothing on /rtt_rate"
  grep -q '^data: ' "$work/rtt_rate.txt" || launch_fail "/rtt_rate: $(cat "$work/rtt_rate.txt")"
  [ "$(timeout 10 rosservice call /controller_manager/list_controllers)" = "controller: []" ] ||
    launch_fail "controllers run: $(timeout 10 rosservice call /controller_manager/list_controllers)"
  ! grep -q "controller_spawner" "$work/no_controllers.log" || launch_fail "a spawner was started"
  echo "controllers:=none: no spawner, and the loop runs"

  before=$(wc -l <"$work/no_controllers.log")
  timeout 30 rosnode kill "$guard" | grep -q "^killed" || launch_fail "rosnode kill $guard did not kill it"
  launch_ended_cleanly "$before" "rosnode kill $guard" "$guard_report" qlx_core loop_exec
  grep -A1 "REQUIRED process \[${guard#/}-[0-9]*\] has died" "$work/no_controllers.log" |
    grep -q "process has finished cleanly" || launch_fail "the guard did not end with status 0"
  echo "rosnode kill of the guard: every node ended with status 0, and nothing is left"
}

# Waits up to $1 seconds, while roslaunch runs, until /clock is past $2 s.
until_simulated() {
  timeout $(($1 + 30)) /usr/bin/python3 - "$1" "$2" "$launch_pid" <<'PY'
import os, sys, time
import rospy
from rosgraph_msgs.msg import Clock
seconds, past, pid = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
now = [0.0]
rospy.init_node("until_simulated", anonymous=True, disable_signals=True, disable_rosout=True, disable_rostime=True)
rospy.Subscriber("/clock", Clock, lambda m: now.__setitem__(0, m.clock.to_sec()), queue_size=1)
end = time.monotonic() + seconds
while now[0] <= past and time.monotonic() < end and os.path.exists("/proc/%d" % pid):
    time.sleep(0.05)
sys.exit(0 if now[0] > past else 1)
PY
}

loop_stop_sim() {
  local how before loop_pid
  for how in "rosnode kill" SIGTERM; do
    launch_start "loop_stop_${how// /_}" roslaunch tamo_bringup sample_robot.launch sim:=true fast:=true
    until_running 90 sine || launch_fail "$how: the sine controller does not run in simulation"
    until_simulated 90 30.5 || launch_fail "$how: the simulation did not settle"
    before=$(wc -l <"$work/$launch_name.log")
    if [ "$how" = SIGTERM ]; then
      # This launch's loop (its start-up helper runs it in its own place).
      loop_pid=$(node_pid loop_exec)
      [ -n "$loop_pid" ] && [ "$(basename "$(readlink "/proc/$loop_pid/exe")")" = loop_exec ] ||
        launch_fail "no loop_exec process of this launch (pid '$loop_pid')"
      kill -TERM "$loop_pid"
    else
      timeout 30 rosnode kill /loop_exec | grep -q "^killed" || launch_fail "rosnode kill /loop_exec did not kill it"
    fi
    launch_ended_cleanly "$before" "$how of loop_exec" "REQUIRED process \[loop_exec-[0-9]*\] has died" \
      qlx_core sim_host
    grep -A1 "REQUIRED process \[loop_exec-[0-9]*\] has died" "$work/$launch_name.log" |
      grep -q "process has finished cleanly" || launch_fail "$how: loop_exec did not end with status 0"
    echo "$how of loop_exec in the settled simulation: every node ended with status 0, without a warning"
  done
}

# roslaunch's own report of the launch's guard, which ends the launch.
guard_report="REQUIRED process \[tamo_bringup/sample_robot_[^]]*\] has died|process has died \[.*/launch_guard "

case "$case" in
  second) second_launches ;;
  interrupt) interrupt_series false ;;
  interrupt_sim) interrupt_series true ;;
  failed_step) failed_step ;;
  careless) careless_values ;;
  no_controllers) no_controllers ;;
  loop_stop_sim) loop_stop_sim ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
echo "PASS: $case"
