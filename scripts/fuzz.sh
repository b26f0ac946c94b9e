#!/usr/bin/env bash
# Builds the transport server's request fuzzer with clang's libFuzzer (in
# build_fuzz/) and runs it for a bounded time from the seed corpus in
# platform/quillex/fuzz/corpus. Finds are kept in build_fuzz/. Skipped, with a
# message, where clang-14 is absent.
# Usage: fuzz.sh [SECONDS]   (default $TAMO_FUZZ_SECONDS, else 30)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

seconds=${1:-${TAMO_FUZZ_SECONDS:-30}}
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz.sh: clang++-14 is not installed; skipping the request fuzzer (packages clang-14, libclang-rt-14-dev)"
  exit 0
fi

src="$TAMO_ROOT/platform/quillex"
out="$TAMO_ROOT/build_fuzz"
mkdir -p "$out"
# shellcheck disable=SC2046
clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/include" -I"$src/src" "$src/fuzz/request_fuzzer.cpp" \
  "$src/src/core_registry.cpp" "$src/src/core_service.cpp" "$src/src/http_request.cpp" \
  "$src/src/protocol.cpp" "$src/src/request_check.cpp" \
  $(xmlrpc-c-config c++2 server-util --libs) -lpthread -lrt -o "$out/qlx_request_fuzzer"

work=$(mktemp -d /tmp/tamo-fuzz-XXXXXX)
prefix="qlxfuzz-$$"
cleanup() {
  rm -rf "$work"
  rm -f "/dev/shm/$prefix" "/dev/shm/$prefix".*
}
trap cleanup EXIT
mkdir "$work/corpus"
echo "fuzz.sh: running the request fuzzer for $seconds s"
QLX_FUZZ_PREFIX="$prefix" "$out/qlx_request_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -artifact_prefix="$out/" -print_final_stats=1 "$work/corpus" "$src/fuzz/corpus"
