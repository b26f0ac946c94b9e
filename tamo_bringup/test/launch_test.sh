#!/usr/bin/env bash
# Starts the sample robot with roslaunch (launch/sample_robot.launch) on free
# ports, waits for "/rtt_rate" and the controller manager's list_controllers
# with the spawned controller running, then stops roslaunch with SIGINT: it
# must exit with status 0 and every node must end cleanly.
# Run in the workspace's environment (devel/setup.bash or an install's).
set -euo pipefail

work=$(mktemp -d /tmp/tamo-launch-test-XXXXXX)
launch_pid=
cleanup() {
  if [ -n "$launch_pid" ] && kill -0 "$launch_pid" 2>/dev/null; then
    kill -INT "$launch_pid" 2>/dev/null || true
    timeout 30 tail --pid="$launch_pid" -f /dev/null || kill -KILL "$launch_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "--- roslaunch's output" >&2
  cat "$work/roslaunch.log" >&2 || true
  echo "FAIL: $*" >&2
  exit 1
}
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits up to $1 seconds for the command after it to succeed, while roslaunch runs.
until_ok() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$launch_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
running_sine() {
  local list
  list=$(timeout 10 rosservice call /controller_manager/list_controllers) || return 1
  grep -A1 'name: "sine"' <<<"$list" | grep -q 'state: "running"'
}

export ROS_HOME="$work/ros" ROS_LOG_DIR="$work/ros/log" ROS_HOSTNAME=127.0.0.1
unset ROS_IP
ros_port=$(free_port)
qlx_port=$(free_port)
export ROS_MASTER_URI="http://127.0.0.1:$ros_port"
cd "$work"
env --default-signal=INT roslaunch -p "$ros_port" tamo_bringup sample_robot.launch qlx_port:="$qlx_port" wait:=60 \
  >"$work/roslaunch.log" 2>&1 &
launch_pid=$!

until_ok 90 timeout 10 rosservice call /controller_manager/list_controllers || fail "no list_controllers"
timeout 30 rostopic echo -n 1 /rtt_rate >"$work/rtt_rate.txt" 2>&1 || fail "nothing on /rtt_rate"
grep -q '^data: ' "$work/rtt_rate.txt" || fail "/rtt_rate: $(cat "$work/rtt_rate.txt")"
until_ok 60 running_sine || fail "the spawned controller does not run"

kill -INT "$launch_pid"
timeout 90 tail --pid="$launch_pid" -f /dev/null || fail "roslaunch did not end within 90 s of SIGINT"
status=0
wait "$launch_pid" || status=$?
launch_pid=
[ "$status" -eq 0 ] || fail "roslaunch ended with status $status"
# roslaunch escalates to SIGTERM and SIGKILL for nodes that do not end on
# SIGINT, and reports nodes that died on their own.
if grep -E "escalating to SIG|has died|Traceback" "$work/roslaunch.log" >/dev/null; then
  fail "a node did not end cleanly"
fi
# The one-shot programs finished with status 0; the others ended on SIGINT
# with status 0 (roslaunch's log says so for each).
for node in shm_topic_maker transmission_primer controller_spawner; do
  grep -q "\[$node-[0-9]*\] process has finished cleanly" "$work/roslaunch.log" || fail "$node did not finish cleanly"
done
log=$(cat "$ROS_LOG_DIR"/*/roslaunch-*.log 2>/dev/null || true)
for node in qlx_core loop_exec; do
  grep -q "process\[$node-[0-9]*\]: SIGINT killed with return value 0\$" <<<"$log" ||
    fail "$node did not end with status 0 on SIGINT: $(grep "process\[$node-" <<<"$log")"
done
if grep -E "killed with return value [^0]|return value 0[0-9]" <<<"$log" >/dev/null; then
  fail "a node ended with a failure status: $(grep 'killed with return value' <<<"$log")"
fi
echo "PASS: the sample robot started and stopped with roslaunch"
