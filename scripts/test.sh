#!/usr/bin/env bash
# Installs what is missing, builds the workspace and its tests, and runs every
# test with ctest. The last line is ctest's summary; the exit status is ctest's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

bash "$here/install-deps.sh"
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
(cd "$TAMO_ROOT/build" && ctest --output-on-failure -j"$(tamo_jobs)" --timeout 300) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
rm -rf "$ROS_HOME"
summary=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
rm -f "$log"
echo "${summary:-ctest printed no summary}"
exit "$status"
