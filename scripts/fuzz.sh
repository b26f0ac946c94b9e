#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (and AddressSanitizer and
# UndefinedBehaviorSanitizer) into build_fuzz/ and runs each for a bounded
# time: TAMO_FUZZ_SECONDS (default 30). Skipped, with a message, when clang++
# is not installed. Exit status: 0 when every target ran clean.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

clang=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clang" ]; then
  echo "fuzz.sh: clang++ not found, fuzzing skipped (install clang-14 and libclang-rt-14-dev)"
  exit 0
fi
seconds=${TAMO_FUZZ_SECONDS:-30}
out="$TAMO_ROOT/build_fuzz"
relay="$TAMO_ROOT/platform/qlxrelay"
mkdir -p "$out/include/quillex_utils_proto"

# The relay subscriber's message handling.
protoc --cpp_out="$out/include/quillex_utils_proto" -I"$relay/proto" "$relay/proto/QlxRelayMsgs.proto"
"$clang" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$relay/include" -I"$TAMO_ROOT/platform/quillex/include" -I"$out/include" \
  "$relay/fuzz/apply_fuzzer.cpp" "$relay/src/table.cpp" "$out/include/quillex_utils_proto/QlxRelayMsgs.pb.cc" \
  -lprotobuf -lpthread -o "$out/qlxrelay_apply_fuzzer"

corpus=$(mktemp -d /tmp/tamo-fuzz-XXXXXX)
trap 'rm -rf "$corpus"' EXIT
cp "$relay/fuzz/seeds/"* "$corpus/"
echo "== qlxrelay_apply_fuzzer for ${seconds} s"
(cd "$out" && ./qlxrelay_apply_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus")
