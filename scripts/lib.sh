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
# programs when asked); returns the build's status. One catkin_make run with
# the same settings each time: a run with other settings configures again.
tamo_build() {
  local jobs args targets=()
  jobs=$(tamo_jobs)
  mapfile -t args < <(tamo_cmake_args)
  [ "${1:-}" != tests ] || targets=(all tests)
  (
    cd "$TAMO_ROOT" || exit
    catkin_make --source "$TAMO_ROOT" -j"$jobs" "${args[@]}" "${targets[@]}"
  )
}

# tamo_source: enters the devel space's environment (setup.bash fails under set -u).
tamo_source() {
  set +u
  # shellcheck disable=SC1091
  source "$TAMO_ROOT/devel/setup.bash"
  set -u
}

# tamo_env_help VAR[=DEFAULT]...: the usage lines of the environment
# variables a script reads, for its --help.
tamo_env_help() {
  local var
  echo "Environment:"
  for var in "$@"; do
    case "$var" in
      TAMO_JOBS) echo "  TAMO_JOBS=N            build and test parallelism (default: the number of cores)" ;;
      TAMO_WERROR=*) echo "  TAMO_WERROR=ON|OFF     compiler warnings as errors or not (default ${var#*=})" ;;
      TAMO_WERROR) echo "  TAMO_WERROR=ON|OFF     compiler warnings as errors or not (unset: as the build has it, off in a new one)" ;;
      TAMO_SANITIZERS) echo "  TAMO_SANITIZERS=0      skips the sanitizer builds and their tests (scripts/sanitize.sh)" ;;
      TAMO_FUZZ) echo "  TAMO_FUZZ=0            skips the fuzz targets (scripts/fuzz.sh)" ;;
      TAMO_FUZZ_SECONDS=*) echo "  TAMO_FUZZ_SECONDS=N    seconds each fuzz target runs (default ${var#*=})" ;;
    esac
  done
}

# tamo_usage_error MESSAGE: for a script's argument check: MESSAGE and the
# script's usage (its function usage) on stderr, then exit with status 2.
tamo_usage_error() {
  echo "$(basename "$0"): $1" >&2
  usage >&2
  exit 2
}
