#!/usr/bin/env bash
# Runs the README's install and launch commands ("Installing and launching",
# its one command block) as written, in a fresh environment: the install
# from the repository root, staged under a temporary DESTDIR (the README's
# own way to put it elsewhere: no second build), then, from the staged copy
# of the repository root, the rest: sourcing the install space and each
# roslaunch line (on free ports: -p and qlx_port:=). Checks that the install
# space holds only what the system ships (no test package, no manifest that
# announces a plug-in file it lacks, of the test controllers only the two
# sample ones), that nothing it runs uses a path in the source tree, that
# every launch brings the sine controller up and stops cleanly on Ctrl-C,
# and fails on any error line in the programs' output (pluginlib's among
# them). A README command the test cannot check fails it too.
# Usage: install_space_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

if [ "${1:-}" != --run ]; then
  build=$(cd "${1:?usage: install_space_test.sh BUILD_DIR SOURCE_DIR}" && pwd -P)
  source_dir=$(cd "${2:?usage: install_space_test.sh BUILD_DIR SOURCE_DIR}" && pwd -P)
  [ "$build" = "$source_dir/build" ] || { echo "FAIL: the README's commands need the build in $source_dir/build, not $build" >&2; exit 1; }
  work=$(mktemp -d /tmp/tamo-install-test-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  # Out of the tree's reach: a fresh environment, started elsewhere.
  cd "$work"
  env -i HOME="$work" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    bash --noprofile --norc "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/install_space_test.sh" --run \
    "$source_dir" "$work"
  exit
fi

source_dir=$2
work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=launch_lib.sh
source "$here/launch_lib.sh"
trap launch_cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export ROS_HOME="$work/ros" ROS_HOSTNAME=127.0.0.1
mkdir -p "$ROS_HOME"

in_source_tree() {
  case "$1" in
    "$source_dir" | "$source_dir"/*) return 0 ;;
  esac
  return 1
}

# The README's command block of "Installing and launching", without comments.
mapfile -t commands < <(awk '/^## /{ inside = ($0 == "## Installing and launching") }
  inside && /^```/ { block++; next } inside && block == 1' "$source_dir/README.md" |
  sed 's/[[:space:]]*#.*$//; /^[[:space:]]*$/d')
[ "${#commands[@]}" -gt 0 ] || fail "no command block in the README's \"Installing and launching\""

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$source_dir/build/CMakeCache.txt")
[ "$prefix" = "$source_dir/install" ] || fail "the build installs to $prefix, not to install/ as the README says"
mirror=$work/root$source_dir
installed=$mirror/install

# What the install space holds: no test package, every plug-in file that an
# installed manifest announces, and of the test controllers the two samples.
check_install_space() {
  local pkg
  for pkg in "$source_dir"/testing/*/; do
    pkg=$(basename "$pkg")
    [ "$pkg" = controller_interface_test_plugins ] && continue
    [ ! -e "$installed/share/$pkg" ] || fail "the test package $pkg is installed"
    ! ls "$installed"/lib/lib"$pkg"* >/dev/null 2>&1 || fail "a library of the test package $pkg is installed"
  done
  /usr/bin/python3 - "$installed/share" <<'PY' || fail "an installed manifest announces a plug-in file that is not installed"
import glob, os, sys
import xml.etree.ElementTree as ET
missing = []
for manifest in glob.glob(os.path.join(sys.argv[1], "*", "package.xml")):
    export = ET.parse(manifest).getroot().find("export")
    for entry in [] if export is None else list(export):
        plugin = entry.get("plugin")
        if plugin:
            path = plugin.replace("${prefix}", os.path.dirname(manifest))
            if not os.path.isfile(path):
                missing.append("%s announces %s" % (manifest, path))
print("\n".join(missing), file=sys.stderr)
sys.exit(1 if missing else 0)
PY
  local controllers
  controllers=$(grep -ho ' type="[^"]*"' "$installed"/share/controller_interface_test_plugins/*.xml | sort | tr -d '\n')
  [ "$controllers" = ' type="controller_interface_test_plugins::ConstantEffortController" type="controller_interface_test_plugins::SinePositionController"' ] ||
    fail "the installed test controllers are $controllers"
}

# After sourcing: nothing in the environment points into the source tree, and
# ROS finds the packages in the install space.
check_environment() {
  local var entry pkg where
  for var in PATH LD_LIBRARY_PATH CMAKE_PREFIX_PATH ROS_PACKAGE_PATH PYTHONPATH PKG_CONFIG_PATH; do
    IFS=: read -r -a entries <<<"${!var:-}"
    for entry in "${entries[@]}"; do
      ! in_source_tree "$(realpath -m "$entry")" || fail "$var holds $entry, in the source tree"
    done
  done
  for pkg in quillex qlx_topic_maker transmission_primer tamo_controller_manager_rtt tamo_config_files tamo_bringup \
    tamo_transmissions tamo_robot_interface ati_ft_interface tamo_imu_gazebo_interface controller_interface_test_plugins \
    gazebo tamo_gazebo; do
    where=$(rospack find "$pkg") || fail "rospack does not find $pkg"
    case "$where" in
      "$installed"/*) ;;
      *) fail "$pkg found at $where, not in the install space" ;;
    esac
  done
  /usr/bin/python3 -c 'import _PyAnklePushrod, _PyTorsoPushrod, _PyWristPushrod' ||
    fail "the Python modules do not import from the install space"
}

# Every file that node $1 maps (program, libraries, components, plug-ins) is
# outside the source tree, and each library after it from the install space.
check_maps() {
  local node=$1 pid maps file lib
  shift
  pid=$(node_pid "$node")
  [ -n "$pid" ] || launch_fail "no pid for $node in roslaunch's output"
  maps=$(awk '$6 ~ /^\// { print $6 }' "/proc/$pid/maps" | sort -u)
  while read -r file; do
    ! in_source_tree "$(realpath -m "$file")" || launch_fail "$node maps $file, in the source tree"
  done <<<"$maps"
  for lib in "$@"; do
    grep -q "^$installed/.*/$lib\$" <<<"$maps" || launch_fail "$node does not map $lib from the install space"
  done
}

launches=0
installs=0
for command in "${commands[@]}"; do
  echo "== $command"
  read -r -a words <<<"$command"
  case "$command" in
    "cmake --install build")
      start=$(date +%s%N)
      (cd "$source_dir" && DESTDIR="$work/root" "${words[@]}") >"$work/install.log" 2>&1 ||
        { tail -n 30 "$work/install.log" >&2; fail "$command"; }
      echo "installed $(grep -c '^-- Installing' "$work/install.log") files in $((($(date +%s%N) - start) / 1000000)) ms"
      [ -d "$installed" ] || fail "$command made no install/"
      check_install_space
      cd "$mirror"
      installs=$((installs + 1))
      ;;
    "source install/setup.bash")
      [ "$installs" -gt 0 ] || fail "the README sources the install space before it installs it"
      set +u
      # shellcheck disable=SC1091
      source install/setup.bash
      set -u
      check_environment
      ;;
    "roslaunch "*)
      launches=$((launches + 1))
      launch_start "launch$launches" "${words[@]}"
      until_running 90 sine || launch_fail "the sine controller does not run"
      component=libTamoControllerManager-gnulinux.so
      [[ " $command " != *" sim:=true "* ]] || component=libTamoSimControllerManager-gnulinux.so
      check_maps loop_exec "$component" libtamo_hardware_interface.so libtamo_transmissions.so \
        libati_ft_interface.so libtamo_imu_gazebo_interface.so libcontroller_interface_test_plugins.so
      if [[ " $command " == *" sim:=true "* ]]; then
        [ "$(timeout 10 rosparam get /use_sim_time)" = true ] || launch_fail "/use_sim_time is not true"
        check_maps sim_host libgazebo.so libtamo_gazebo.so libtamo_transmissions.so
        launch_stop_cleanly qlx_core loop_exec sim_host
      else
        [ "$(timeout 10 rosparam get /use_sim_time)" = false ] || launch_fail "/use_sim_time is not false"
        launch_stop_cleanly qlx_core loop_exec
      fi
      launch_finished_cleanly shm_topic_maker transmission_primer controller_spawner
      ;;
    *)
      fail "no check for the README's command \"$command\": teach this test what it claims"
      ;;
  esac
done
[ "$installs" -gt 0 ] && [ "$launches" -gt 0 ] || fail "the README's block installs or launches nothing"
echo "PASS: the README's install and launch commands, from the install space alone"
