#!/usr/bin/env bash
# Installs what is missing, builds the workspace and its tests, runs the
# sanitizer builds' tests (scripts/sanitize.sh; TAMO_SANITIZERS=0 skips them),
# the fuzz targets for a bounded time (scripts/fuzz.sh; TAMO_FUZZ=0 skips them),
# then every test with ctest. The last line is ctest's summary and the exit
# status is ctest's (a failing sanitizer or fuzz run's summary and status
# otherwise). Every build treats compiler warnings as errors
# (TAMO_WERROR=OFF in the environment turns that off).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

usage() {
  cat <<'USAGE'
Usage: bash scripts/test.sh

Installs the Debian packages that are missing (scripts/packages.txt), builds
the workspace and its tests with warnings as errors, runs the sanitizer
builds' tests and the fuzz targets, then every test with ctest. Exit status:
ctest's (a failing sanitizer or fuzz run's otherwise). Takes no arguments.

USAGE
  tamo_env_help TAMO_JOBS TAMO_WERROR=ON TAMO_SANITIZERS TAMO_FUZZ TAMO_FUZZ_SECONDS=30
}
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    *) tamo_usage_error "unknown argument '$arg'" ;;
  esac
done

bash "$here/install-deps.sh"
export TAMO_WERROR=${TAMO_WERROR:-ON}
tamo_build tests
tamo_source

export ROS_HOME
ROS_HOME=$(mktemp -d /tmp/tamo-ros-home-XXXXXX)
export ROS_LOG_DIR="$ROS_HOME/log"
export ROS_HOSTNAME=127.0.0.1
unset ROS_IP
# Nothing listens here; tests point themselves at their own master.
export ROS_MASTER_URI=http://127.0.0.1:1

log=$(mktemp /tmp/tamo-ctest-XXXXXX.log)
set +e
san_status=0
san_summary=
if [ "${TAMO_SANITIZERS:-1}" != 0 ]; then
  for san in thread address; do
    echo "== Tests under the $san sanitizer"
    bash "$here/sanitize.sh" "$san" 2>&1 | tee "$log"
    s=${PIPESTATUS[0]}
    if [ "$s" -ne 0 ] && [ "$san_status" -eq 0 ]; then
      san_status=$s
      san_summary="$san sanitizer: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)"
      [ "$san_summary" = "$san sanitizer: " ] && san_summary="$san sanitizer: build or run failed"
    fi
  done
fi
fuzz_status=0
if [ "${TAMO_FUZZ:-1}" != 0 ]; then
  echo "== Fuzz targets"
  bash "$here/fuzz.sh"
  fuzz_status=$?
fi
echo "== All tests"
(cd "$TAMO_ROOT/build" && ctest --output-on-failure -j"$(tamo_jobs)" --timeout 300) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
rm -rf "$ROS_HOME"
summary=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
rm -f "$log"
if [ "$status" -eq 0 ] && [ "$san_status" -ne 0 ]; then
  echo "$san_summary"
  exit "$san_status"
fi
if [ "$status" -eq 0 ] && [ "$fuzz_status" -ne 0 ]; then
  echo "fuzz targets: scripts/fuzz.sh failed with status $fuzz_status (finds in build_fuzz/)"
  exit "$fuzz_status"
fi
echo "${summary:-ctest printed no summary}"
exit "$status"
