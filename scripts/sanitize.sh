#!/usr/bin/env bash
# Builds the thread-heavy and ownership-heavy tests under a sanitizer, in
# build_<sanitizer>/ and devel_<sanitizer>/, and runs them with ctest.
# Compiler warnings are errors (TAMO_WERROR=OFF in the environment turns that
# off).
# Usage: sanitize.sh thread|address   (the test table below says what runs)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

usage() {
  cat <<'USAGE'
Usage: bash scripts/sanitize.sh thread|address

Builds the thread-heavy (thread) or ownership-heavy (address) tests under that
sanitizer into build_<sanitizer>/ and devel_<sanitizer>/, at -O1, and runs
them with ctest. Exit status: ctest's.

USAGE
  tamo_env_help TAMO_JOBS TAMO_WERROR=ON
}
san=
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    thread | address) [ -z "$san" ] || tamo_usage_error "one sanitizer at a time"; san=$arg ;;
    *) tamo_usage_error "unknown argument '$arg' (thread or address)" ;;
  esac
done
[ -n "$san" ] || tamo_usage_error "no sanitizer named (thread or address)"
# Per sanitizer: the packages whose tests run, and their test programs. Only
# those packages and what they depend on are configured and built.
case "$san" in
  thread)
    packages=(rtt ocl rtt_ros imu_3dm_gx4_15 tamo_imu_3dm_gx4_15_interface realtime_tools)
    targets=(rtt_test ocl_test rtt_ros_test imu_3dm_gx4_15_test tamo_imu_3dm_gx4_15_interface_test
      tamo_imu_3dm_gx4_15_interface_loading_test realtime_publisher_test)
    ;;
  address)
    packages=(tamo_supervision tamo_robot_interface tamo_robot_interface_test_plugins tamo_transmissions_robot_test
      motor_driver robot_variables)
    targets=(tamo_supervision_test tamo_robot_interface_test tamo_robot_interface_records_test
      tamo_robot_interface_registration_test tamo_robot_interface_sample_actuators_test tamo_transmissions_robot_test
      motor_driver_registers_test
      motor_driver_strenda_api_test motor_driver_motcom_ubsan_test robot_variables_test robot_variables_qlx_test)
    ;;
esac
pattern="^($(IFS='|'; echo "${packages[*]}"))\\."

build="$TAMO_ROOT/build_$san"
devel="$TAMO_ROOT/devel_$san"
flags="-fsanitize=$san -fno-omit-frame-pointer"
# GCC 12 warns falsely inside std::regex (pluginlib's headers) when instrumenting.
[ "$san" = address ] && flags="$flags -Wno-maybe-uninitialized"
export TAMO_WERROR=${TAMO_WERROR:-ON}
# -O1, as the sanitizers advise: reports keep their frames, and it builds faster.
mapfile -t args < <(tamo_cmake_args -O1 "-fsanitize=$san")
# Configured first, then the test programs built through CMake's inner
# makefile, all in one make run: the outer one builds one goal after another,
# each mostly a single unity source, and left a core idle half the time. The
# goals are each target's "all" rule, which depend on one another's, so that
# make builds a library that several programs need once; the inner makefile's
# goals by target name each start a make of their own, which could build the
# same library at once.
(
  cd "$TAMO_ROOT"
  catkin_make --source "$TAMO_ROOT" --build "$build" -DCATKIN_DEVEL_PREFIX="$devel" "${args[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    --only-pkg-with-deps "${packages[@]}" --make-args cmake_check_build_system
)
goals=()
for target in "${targets[@]}"; do
  goal=$(grep -oE "^[^ :]*/CMakeFiles/$target\.dir/all:" "$build/CMakeFiles/Makefile2" | head -n 1)
  [ -n "$goal" ] || { echo "sanitize.sh: no target $target in $build" >&2; exit 1; }
  goals+=("${goal%:}")
done
make -C "$build" -f CMakeFiles/Makefile2 -j"$(tamo_jobs)" "${goals[@]}"
set +u
# shellcheck disable=SC1091
source "$devel/setup.bash"
set -u
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$TAMO_ROOT/scripts/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$TAMO_ROOT/scripts/lsan.supp"
cd "$build"
ctest --output-on-failure -j"$(tamo_jobs)" --timeout 300 -R "$pattern"
