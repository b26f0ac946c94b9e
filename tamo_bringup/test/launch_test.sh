#!/usr/bin/env bash
# The sample robot's launch file with real roslaunch, each run on free ports:
# - a core port in use (another launch's core): one line names the port and
#   qlx_port, and the launch ends without a traceback;
# - sim:=1 fast:=TRUE (booleans as roslaunch takes them): the whole
#   simulation; the wrists follow the sine controller and the joint-state
#   stamps are simulated time close to /clock; Ctrl-C (SIGINT) ends every
#   node with status 0 and no error line;
# - without sim: "/use_sim_time" false, the loop at its rate with both
#   example controllers running, stamps on the wall clock, the same clean stop;
# - a second launch on the running one's core port: one line names the port
#   and qlx_port, no node of either launch prints an error, and the running
#   core's resources and their values stay as they were;
# - a core killed under the loop ends the whole launch (it is required),
#   with roslaunch naming it.
# Run in the workspace's environment (devel/setup.bash or an install's).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d /tmp/tamo-launch-test-XXXXXX)
# shellcheck source=launch_lib.sh
source "$here/launch_lib.sh"
holder=
lost_port=
trap 'launch_cleanup; [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  [ -z "$lost_port" ] || remove_core_leftovers "$lost_port"; rm -rf "$work"' EXIT

export ROS_HOME="$work/ros" ROS_HOSTNAME=127.0.0.1
unset ROS_IP
cd "$work"

# A port in use: the core is not started, and the launch ends at once.
reserve_ports 1 || launch_fail "no free port"
held=${reserved_ports[0]}
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
print("listening", flush=True)
time.sleep(120)' "$held" >"$work/holder.out" &
holder=$!
until_listening() { grep -q listening "$work/holder.out"; }
for _ in $(seq 100); do until_listening && break; sleep 0.1; done
until_listening || launch_fail "cannot hold port $held"
LAUNCH_QLX_PORT=$held launch_start port_taken roslaunch tamo_bringup sample_robot.launch
timeout 60 tail --pid="$launch_pid" -f /dev/null || launch_fail "roslaunch runs on though the core's port is in use"
launch_pid=
kill "$holder"
holder=
log=$(sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$work/port_taken.log")
grep -q "qlx_port:=$held: port $held is in use, .*qlx_port:=PORT" <<<"$log" || launch_fail "no line names the port in use and qlx_port"
! grep -E "Traceback|Exception|KeyboardInterrupt" <<<"$log" || launch_fail "tracebacks when the core's port is in use"
echo "a core port in use is named, and the launch ends"

# The whole simulation: simulated time, the simulator with the model plug-in,
# the loop in lock step with it, the sine controller on the wrists.
launch_start sim roslaunch tamo_bringup sample_robot.launch sim:=1 fast:=TRUE
until_running 90 sine || launch_fail "the sine controller does not run in simulation"
[ "$(timeout 10 rosparam get /use_sim_time)" = true ] || launch_fail "/use_sim_time is not true in simulation"
timeout 150 /usr/bin/python3 "$here/launch_watch.py" sim --timeout 120 ||
  launch_fail "the simulation does not run as it should"
launch_finished_cleanly shm_topic_maker transmission_primer controller_spawner
launch_stop_cleanly qlx_core loop_exec sim_host
echo "sim:=1: the wrists follow the sine in simulated time, and every node stopped cleanly"

# The robot's loop on the shared memory alone.
launch_start robot roslaunch tamo_bringup sample_robot.launch "controllers:=sine effort"
until_running 90 sine || launch_fail "the sine controller does not run"
controller_running effort || launch_fail "the effort controller does not run"
[ "$(timeout 10 rosparam get /use_sim_time)" = false ] || launch_fail "/use_sim_time is not false"
timeout 30 rostopic echo -n 1 /rtt_rate >"$work/rtt_rate.txt" 2>&1 || launch_fail "nothing on /rtt_rate"
grep -q '^data: ' "$work/rtt_rate.txt" || launch_fail "/rtt_rate: $(cat "$work/rtt_rate.txt")"
timeout 60 /usr/bin/python3 "$here/launch_watch.py" wall --timeout 30 || launch_fail "the joint states are not stamped"
launch_finished_cleanly shm_topic_maker transmission_primer controller_spawner

# A second launch on the running one's core port ends; the running core keeps
# its resources, and each value that held still (the loop writes the others).
qlx_query=$(catkin_find --first-only quillex qlx_query)
core_values() {
  local name
  "$qlx_query" --uri "http://127.0.0.1:$1" list
  "$qlx_query" --uri "http://127.0.0.1:$1" list | awk 'NR > 1 && NF == 5 { print $1 }' | while read -r name; do
    "$qlx_query" --uri "http://127.0.0.1:$1" read "$name"
  done
}
core_values "$qlx_port" | sort >"$work/core_before.txt"
sleep 1
core_values "$qlx_port" | sort | comm -12 - "$work/core_before.txt" >"$work/core_still.txt"
grep -q "/JointAPS_Angle_Rad" "$work/core_still.txt" || launch_fail "the core's resources are not listed"
launch_aside
LAUNCH_QLX_PORT=$qlx_port launch_start second_launch roslaunch tamo_bringup sample_robot.launch
timeout 60 tail --pid="$launch_pid" -f /dev/null || launch_fail "a second launch on the core's port runs on"
launch_pid=
log=$(sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$work/second_launch.log")
[ "$(grep -c "qlx_port:=$qlx_port: port $qlx_port is in use, .*qlx_port:=PORT" <<<"$log")" -eq 1 ] ||
  launch_fail "not one line names the port in use and qlx_port"
# Only roslaunch's own report of the launch's guard, which ends the launch.
errors=$(error_lines "$(wc -l <<<"$log")" |
  grep -vE "REQUIRED process \[tamo_bringup/sample_robot_[^]]*\] has died|process has died \[.*/launch_guard " || true)
[ -z "$errors" ] || launch_fail "error lines of the second launch:
$errors"
launch_back
core_values "$qlx_port" | sort | comm -23 "$work/core_still.txt" - >"$work/core_changed.txt"
[ ! -s "$work/core_changed.txt" ] || launch_fail "the second launch changed the running core: $(head -n 5 "$work/core_changed.txt")"
controller_running sine || launch_fail "the sine controller no longer runs after the second launch"
echo "a second launch on the core's port named it and ended; the running core kept its resources and values"

launch_stop_cleanly qlx_core loop_exec
echo "without sim: the loop ran with its controller, and every node stopped cleanly"

# A lost core ends the launch: QLXCore is required.
launch_start lost_core roslaunch tamo_bringup sample_robot.launch
until_running 90 sine || launch_fail "the sine controller does not run"
core_pid=$(node_pid qlx_core)
[ -n "$core_pid" ] || launch_fail "no pid for qlx_core in roslaunch's output"
lost_port=$qlx_port  # what the killed core leaves in /dev/shm goes with the test
kill -KILL "$core_pid"
timeout 60 tail --pid="$launch_pid" -f /dev/null || launch_fail "roslaunch runs on without its core"
launch_pid=
grep -q "REQUIRED process \[qlx_core-[0-9]*\] has died" "$work/lost_core.log" ||
  launch_fail "roslaunch did not end on the core's death"
echo "a killed core ended the launch"
echo "PASS: the sample robot's launch file"
