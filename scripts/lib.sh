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

# tamo_build [tests]: configures and builds the workspace (and the test
# programs when asked).
tamo_build() {
  local jobs
  jobs=$(tamo_jobs)
  (
    cd "$TAMO_ROOT"
    catkin_make --source "$TAMO_ROOT" -j"$jobs" -DCMAKE_BUILD_TYPE="${TAMO_BUILD_TYPE:-RelWithDebInfo}" -DCATKIN_ENABLE_TESTING=ON -DPYTHON_EXECUTABLE=/usr/bin/python3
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
