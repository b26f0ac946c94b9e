# Shared by the scripts: where the workspace is, how to build it, how to
# enter its environment. Source it; it defines functions only.
TAMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian's Python is the one with the ROS modules; a python3 earlier on PATH
# (pyenv, a virtualenv) would hide them.
export PATH="/usr/bin:/bin:$PATH"

tamo_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo "${TAMO_JOBS:-$n}"
}

# tamo_cmake_args [OPTIMISATION [LINK_FLAGS]]: the CMake settings of a build
# of the workspace, one per line: optimised (default -O2) with line tables
# only (backtraces and sanitizer reports keep file and line; full debug
# information costs a third more compile time), linked with gold. With
# TAMO_WERROR set (ON or OFF), compiler warnings are errors or not; unset, the
# build directory keeps its setting (OFF in a new one).
tamo_cmake_args() {
  local opt="${1:--O2} -g1 -DNDEBUG" ld="-fuse-ld=gold ${2:-}"
  printf '%s\n' -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" \
    -DCMAKE_EXE_LINKER_FLAGS="$ld" -DCMAKE_SHARED_LINKER_FLAGS="$ld" -DCMAKE_MODULE_LINKER_FLAGS="$ld" \
    -DCATKIN_ENABLE_TESTING=ON -DPYTHON_EXECUTABLE=/usr/bin/python3
  if [ -n "${TAMO_WERROR:-}" ]; then
    printf '%s\n' -DTAMO_WERROR="$TAMO_WERROR"
  fi
}

# tamo_build [tests]: configures and builds the workspace (and the test
# programs when asked).
tamo_build() {
  local jobs args
  jobs=$(tamo_jobs)
  mapfile -t args < <(tamo_cmake_args)
  (
    cd "$TAMO_ROOT"
    catkin_make --source "$TAMO_ROOT" -j"$jobs" "${args[@]}"
    if [ "${1:-}" = tests ]; then
      catkin_make --source "$TAMO_ROOT" -j"$jobs" tests
    fi
  )
}

# tamo_source: enters the devel space's environment (setup.bash fails under set -u).
tamo_source() {
  set +u
  # shellcheck disable=SC1091
  source "$TAMO_ROOT/devel/setup.bash"
  set -u
}
