#!/usr/bin/env bash
# The sample robot's launch file with real roslaunch, each run on free ports:
# - what it starts for a table of arguments (launch_config.py);
# - sim:=true fast:=true: the whole simulation; the wrists follow the sine
#   controller and the joint-state stamps are simulated time close to
#   /clock; Ctrl-C (SIGINT) ends every node with status 0 and no error line;
# - without sim: "/use_sim_time" false, the loop at its rate with the
#   controller running, stamps on the wall clock, the same clean stop;
# - a core killed under the loop ends the whole launch (it is required),
#   with roslaunch naming it.
# Run in the workspace's environment (devel/setup.bash or an install's).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d /tmp/tamo-launch-test-XXXXXX)
# shellcheck source=launch_lib.sh
source "$here/launch_lib.sh"
trap 'launch_cleanup; rm -rf "$work"' EXIT

export ROS_HOME="$work/ros" ROS_HOSTNAME=127.0.0.1
unset ROS_IP
cd "$work"

launch_file=$(rospack find tamo_bringup)/launch/sample_robot.launch
/usr/bin/python3 "$here/launch_config.py" "$launch_file" || launch_fail "the launch file starts the wrong things"

# The whole simulation: simulated time, the simulator with the model plug-in,
# the loop in lock step with it, the sine controller on the wrists.
launch_start sim roslaunch tamo_bringup sample_robot.launch sim:=true fast:=true
until_ok 90 controller_running sine || launch_fail "the sine controller does not run in simulation"
[ "$(timeout 10 rosparam get /use_sim_time)" = true ] || launch_fail "/use_sim_time is not true in simulation"
timeout 150 /usr/bin/python3 "$here/launch_watch.py" sim --timeout 120 ||
  launch_fail "the simulation does not run as it should"
launch_finished_cleanly shm_topic_maker transmission_primer controller_spawner
launch_stop_cleanly qlx_core loop_exec sim_host
echo "sim:=true: the wrists follow the sine in simulated time, and every node stopped cleanly"

# The robot's loop on the shared memory alone.
launch_start robot roslaunch tamo_bringup sample_robot.launch
until_ok 90 controller_running sine || launch_fail "the sine controller does not run"
[ "$(timeout 10 rosparam get /use_sim_time)" = false ] || launch_fail "/use_sim_time is not false"
timeout 30 rostopic echo -n 1 /rtt_rate >"$work/rtt_rate.txt" 2>&1 || launch_fail "nothing on /rtt_rate"
grep -q '^data: ' "$work/rtt_rate.txt" || launch_fail "/rtt_rate: $(cat "$work/rtt_rate.txt")"
timeout 60 /usr/bin/python3 "$here/launch_watch.py" wall --timeout 30 || launch_fail "the joint states are not stamped"
launch_finished_cleanly shm_topic_maker transmission_primer controller_spawner
launch_stop_cleanly qlx_core loop_exec
echo "without sim: the loop ran with its controller, and every node stopped cleanly"

# A lost core ends the launch: QLXCore is required.
launch_start lost_core roslaunch tamo_bringup sample_robot.launch
until_ok 90 controller_running sine || launch_fail "the sine controller does not run"
core_pid=$(node_pid qlx_core)
[ -n "$core_pid" ] || launch_fail "no pid for qlx_core in roslaunch's output"
kill -KILL "$core_pid"
timeout 60 tail --pid="$launch_pid" -f /dev/null || launch_fail "roslaunch runs on without its core"
launch_pid=
grep -q "REQUIRED process \[qlx_core-[0-9]*\] has died" "$work/lost_core.log" ||
  launch_fail "roslaunch did not end on the core's death"
echo "a killed core ended the launch"
echo "PASS: the sample robot's launch file"
