#!/usr/bin/env bash
# Installs what is missing, builds the workspace, and runs what the system can
# run end to end.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

bash "$here/install-deps.sh"
tamo_build
tamo_source

echo
echo "== Logging: one record at each priority (KELVO_LOG_PRIORITY=DEBUG shows all)"
KELVO_LOG_PRIORITY=DEBUG "$TAMO_ROOT/devel/lib/kelvo_common_logging/kelvo_log_demo"
echo
echo "main: done"
