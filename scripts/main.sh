#!/usr/bin/env bash
# Installs what is missing, builds the workspace, and runs the robot's
# start-up sequence on the sample configuration: a shared-memory server and a
# ROS master of its own, the sample robot description, the shared-memory
# topics made from its schedules, the pushrod actuators primed from the joint
# angle sensors, then the control loop at 500 Hz with a test controller
# moving the wrists. Stops what it started with SIGINT and reports.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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
qlx_inspect="$TAMO_ROOT/devel/lib/quillex/qlx_inspect"

echo
echo "== Starting QLXCore at $QLX_CORE_URI"
env --default-signal=INT "$TAMO_ROOT/devel/lib/quillex/QLXCore" --port "$qlx_port" --prefix "tamo-main-$qlx_port" &
started+=($!)
names+=(QLXCore)
for _ in $(seq 100); do
  "$qlx_inspect" list >/dev/null 2>&1 && break
  kill -0 "${started[-1]}" 2>/dev/null || { echo "main: QLXCore did not start" >&2; exit 1; }
  sleep 0.1
done
"$qlx_inspect" list >/dev/null || { echo "main: QLXCore does not answer at $QLX_CORE_URI" >&2; exit 1; }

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

echo
echo "== Loading the sample robot description into /robot_description"
rosparam set /robot_description -t "$TAMO_ROOT/tamo_config_files/urdf/tamo.urdf"

echo
echo "== Creating the shared-memory topics from the description's schedules"
"$TAMO_ROOT/devel/lib/qlx_topic_maker/qlx_topic_maker"

echo
echo "== Priming the pushrod actuators from the joint angle sensors"
"$TAMO_ROOT/devel/lib/transmission_primer/transmission_primer"

echo
echo "== Summary"
echo "topics created: $("$qlx_inspect" list | tail -n 1)"
echo "primed (encoder offsets of the ankles and torso, pushrod positions of the wrists):"
"$qlx_inspect" list | awk 'NR > 1 && / / { print $1 }' | grep -E '/(EncPosOffset_m|currentPosMeters)$' | while read -r name; do
  echo "  $("$qlx_inspect" read "$name")"
done

echo
echo "== Starting the control loop at 500 Hz"
env --default-signal=INT "$TAMO_ROOT/devel/lib/tamo_controller_manager_rtt/loop_exec" --rate 500 >"$work/loop_exec.log" 2>&1 &
started+=($!)
names+=(loop_exec)
for _ in $(seq 150); do
  rostopic list 2>/dev/null | grep -qx /rtt_rate && break
  kill -0 "${started[-1]}" 2>/dev/null || { cat "$work/loop_exec.log" >&2; echo "main: loop_exec stopped" >&2; exit 1; }
  sleep 0.2
done
rostopic list 2>/dev/null | grep -qx /rtt_rate || { cat "$work/loop_exec.log" >&2; echo "main: no /rtt_rate" >&2; exit 1; }
echo "loop_exec runs (pid ${started[-1]})"

echo
echo "== Spawning a sine position controller on the wrist joints"
rosparam set /sine/type controller_interface_test_plugins/SinePositionController
rosparam set /sine/joints "[left_wrist_roll, left_wrist_pitch, right_wrist_roll, right_wrist_pitch]"
rosparam set /sine/amplitude 0.2
rosparam set /sine/frequency 0.5
"$TAMO_ROOT/devel/lib/controller_manager/spawner" --timeout 20 sine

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

echo
echo "== Stopping with SIGINT"
stop_started
echo
echo "== loop_exec's log"
cat "$work/loop_exec.log"
if [ "$failed" -ne 0 ]; then
  echo "main: a program ended with a failure status" >&2
  exit 1
fi
echo "main: done"
