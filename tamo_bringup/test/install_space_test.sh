#!/usr/bin/env bash
# Installs the built workspace into a temporary directory (DESTDIR, from the
# build tree: no second build) and runs the sample robot from there alone, in
# a fresh environment with only the install space's setup.bash sourced:
# QLXCore, a ROS master, the topic maker, the primer, loop_exec and a spawned
# controller. Fails when the environment or a running program uses a path in
# the source tree (which holds build/ and devel/ too).
# Usage: install_space_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

if [ "${1:-}" != --run ]; then
  build=$(cd "${1:?usage: install_space_test.sh BUILD_DIR SOURCE_DIR}" && pwd -P)
  source_dir=$(cd "${2:?usage: install_space_test.sh BUILD_DIR SOURCE_DIR}" && pwd -P)
  work=$(mktemp -d /tmp/tamo-install-test-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
  [ -n "$prefix" ] || { echo "FAIL: no CMAKE_INSTALL_PREFIX in $build/CMakeCache.txt" >&2; exit 1; }
  start=$(date +%s%N)
  if ! DESTDIR="$work/root" cmake --install "$build" >"$work/install.log" 2>&1; then
    tail -n 30 "$work/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
  fi
  echo "installed $(grep -c '^-- Installing' "$work/install.log") files in $((($(date +%s%N) - start) / 1000000)) ms"
  installed="$work/root$prefix"
  # Out of the tree's reach: a fresh environment, started elsewhere.
  cd "$work"
  exec env -i HOME="$work" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    bash --noprofile --norc "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/install_space_test.sh" --run \
    "$installed" "$source_dir" "$work"
fi

installed=$2
source_dir=$3
work=$4
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -f "$installed/setup.bash" ] || fail "no setup.bash in $installed"
set +u
# shellcheck disable=SC1091
source "$installed/setup.bash"
set -u

in_source_tree() {
  case "$1" in
    "$source_dir" | "$source_dir"/*) return 0 ;;
  esac
  return 1
}
for var in PATH LD_LIBRARY_PATH CMAKE_PREFIX_PATH ROS_PACKAGE_PATH PYTHONPATH PKG_CONFIG_PATH; do
  IFS=: read -r -a entries <<<"${!var:-}"
  for entry in "${entries[@]}"; do
    ! in_source_tree "$(realpath -m "$entry")" || fail "$var holds $entry, in the source tree"
  done
done
for pkg in quillex qlx_topic_maker transmission_primer tamo_controller_manager_rtt tamo_config_files tamo_bringup \
  tamo_transmissions tamo_robot_interface ati_ft_interface tamo_imu_gazebo_interface controller_interface_test_plugins; do
  where=$(rospack find "$pkg") || fail "rospack does not find $pkg"
  case "$where" in
    "$installed"/*) ;;
    *) fail "$pkg found at $where, not in the install space" ;;
  esac
done

export ROS_HOME="$work/ros" ROS_LOG_DIR="$work/ros/log" ROS_HOSTNAME=127.0.0.1
mkdir -p "$ROS_LOG_DIR"
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

pids=()
names=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -INT "${pids[$i]}" 2>/dev/null || true
    timeout 20 tail --pid="${pids[$i]}" -f /dev/null || kill -KILL "${pids[$i]}" 2>/dev/null || true
  done
}
trap stop_all EXIT
# Starts a program in the background, output to $work/NAME.log.
start() {
  local name=$1
  shift
  env --default-signal=INT "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
}
show_logs() {
  for name in "${names[@]}"; do
    echo "--- $name" >&2
    tail -n 40 "$work/$name.log" >&2
  done
}
# Waits up to $1 seconds for the command after it to succeed.
until_ok() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

qlx_port=$(free_port)
export QLX_CORE_URI="http://127.0.0.1:$qlx_port"
start QLXCore rosrun quillex QLXCore --port "$qlx_port" --prefix "tamo-install-$qlx_port"
until_ok 20 timeout 10 rosrun quillex qlx_inspect list || { show_logs; fail "QLXCore does not answer"; }

ros_port=$(free_port)
export ROS_MASTER_URI="http://127.0.0.1:$ros_port"
start rosmaster rosmaster --core -p "$ros_port"
until_ok 20 timeout 10 rosparam list || { show_logs; fail "the ROS master does not answer"; }

config=$(rospack find tamo_config_files)
rosparam set /robot_description -t "$config/urdf/tamo.urdf"
timeout 60 rosrun qlx_topic_maker qlx_topic_maker >"$work/topic_maker.log" 2>&1 ||
  { cat "$work/topic_maker.log" >&2; fail "the topic maker failed"; }
timeout 60 rosrun transmission_primer transmission_primer >"$work/primer.log" 2>&1 ||
  { cat "$work/primer.log" >&2; fail "the transmission primer failed"; }

start loop_exec rosrun tamo_controller_manager_rtt loop_exec --rate 500
loop_pid=${pids[-1]}
until_ok 60 timeout 10 rosservice call /controller_manager/list_controllers || { show_logs; fail "no list_controllers"; }
timeout 30 rostopic echo -n 1 /rtt_rate >"$work/rtt_rate.txt" 2>&1 || { show_logs; fail "nothing on /rtt_rate"; }
grep -q '^data: ' "$work/rtt_rate.txt" || fail "/rtt_rate: $(cat "$work/rtt_rate.txt")"

rosparam load "$(rospack find tamo_bringup)/config/controllers.yaml"
timeout 60 rosrun controller_manager spawner --timeout 30 sine >"$work/spawner.log" 2>&1 ||
  { cat "$work/spawner.log" >&2; show_logs; fail "the spawner failed"; }
list=$(timeout 20 rosservice call /controller_manager/list_controllers) || fail "no list_controllers after spawning"
grep -A1 'name: "sine"' <<<"$list" | grep -q 'state: "running"' || fail "the controller does not run: $list"

# Every file the loop maps (program, libraries, components, plug-ins) is
# outside the source tree, and the components come from the install space.
maps=$(awk '$6 ~ /^\// { print $6 }' "/proc/$loop_pid/maps" | sort -u)
while read -r file; do
  ! in_source_tree "$(realpath -m "$file")" || fail "loop_exec maps $file, in the source tree"
done <<<"$maps"
for lib in libTamoControllerManager-gnulinux.so libtamo_hardware_interface.so libtamo_transmissions.so \
  libati_ft_interface.so libtamo_imu_gazebo_interface.so libcontroller_interface_test_plugins.so; do
  grep -q "^$installed/.*/$lib\$" <<<"$maps" || fail "loop_exec does not map $lib from the install space"
done
/usr/bin/python3 -c 'import _PyAnklePushrod, _PyTorsoPushrod, _PyWristPushrod' ||
  fail "the Python modules do not import from the install space"

# Stopped in reverse order; each must end with status 0.
for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
  kill -INT "${pids[$i]}"
  status=0
  timeout 30 tail --pid="${pids[$i]}" -f /dev/null || { show_logs; fail "${names[$i]} did not stop on SIGINT"; }
  wait "${pids[$i]}" || status=$?
  [ "$status" -eq 0 ] || { show_logs; fail "${names[$i]} ended with status $status"; }
done
pids=()
echo "PASS: the sample robot ran from the install space alone"
