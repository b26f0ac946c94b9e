#!/usr/bin/env bash
# Installs what is missing, builds the workspace, and runs what the system can
# run end to end: the shared-memory server, and the logging demo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

bash "$here/install-deps.sh"
tamo_build
tamo_source

export QLX_CORE_URI=${QLX_CORE_URI:-http://127.0.0.1:11312}
qlx_ping() {
  /usr/bin/python3 -c 'import sys, xmlrpc.client
try:
    sys.exit(0 if xmlrpc.client.ServerProxy(sys.argv[1] + "/RPC2").qlx.ping() == "QLXCore" else 1)
except Exception:
    sys.exit(1)' "$QLX_CORE_URI"
}

started=()
stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill -TERM "${started[$i]}" 2>/dev/null && wait "${started[$i]}" 2>/dev/null || true
  done
}
trap stop_started EXIT

echo
if qlx_ping; then
  echo "== QLXCore already answers at $QLX_CORE_URI; using it"
else
  echo "== Starting QLXCore at $QLX_CORE_URI"
  "$TAMO_ROOT/devel/lib/quillex/QLXCore" --port "${QLX_CORE_URI##*:}" &
  started+=($!)
  for _ in $(seq 100); do
    qlx_ping && break
    kill -0 "${started[-1]}" 2>/dev/null || { echo "main: QLXCore did not start" >&2; exit 1; }
    sleep 0.1
  done
  qlx_ping || { echo "main: QLXCore does not answer at $QLX_CORE_URI" >&2; exit 1; }
  echo "QLXCore answers (pid ${started[-1]})"
fi

echo
echo "== Logging: one record at each priority (KELVO_LOG_PRIORITY=DEBUG shows all)"
KELVO_LOG_PRIORITY=DEBUG "$TAMO_ROOT/devel/lib/kelvo_common_logging/kelvo_log_demo"

echo
echo "== Stopping what was started"
stop_started
started=()
echo "main: done"
