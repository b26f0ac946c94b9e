#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build_fuzz/ and runs each for a bounded
# time from its seed corpus: the transport server's request handling
# (platform/quillex/fuzz/corpus), the relay subscriber's message handling
# (platform/qlxrelay/fuzz/seeds), the robot description check with the XML
# parsers behind it (tamo_description_check/fuzz/seeds and the sample
# descriptions) and the simulator's world built from a description and
# stepped, with the physics engine's assertions live (platform/gazebo/fuzz/seeds,
# the test robots of platform/gazebo/test/robots and the sample descriptions), as many side by side as TAMO_JOBS allows, each
# output shown whole once all ended. Finds are kept in build_fuzz/. Skipped, with
# a message, where clang-14 is absent. Exit status: 0 when every target ran clean.
# Our sources build with the workspace's warnings, as errors unless
# TAMO_WERROR=OFF is in the environment.
# Usage: fuzz.sh [SECONDS]   (per target; default $TAMO_FUZZ_SECONDS, else 30)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

usage() {
  cat <<'USAGE'
Usage: bash scripts/fuzz.sh [SECONDS]

Builds the fuzz targets with clang's libFuzzer into build_fuzz/ and runs each
for SECONDS from its seed corpus; finds are kept in build_fuzz/. Skipped, with
a message, where clang++-14 is missing. Exit status: 0 when every target ran
clean.

USAGE
  tamo_env_help TAMO_FUZZ_SECONDS=30 TAMO_JOBS TAMO_WERROR=ON
}
seconds=
for arg in "$@"; do
  if [ "$arg" = -h ] || [ "$arg" = --help ]; then
    usage
    exit 0
  fi
  [[ "$arg" =~ ^[1-9][0-9]{0,5}$ ]] || tamo_usage_error "unknown argument '$arg' (SECONDS: a whole number from 1)"
  [ -z "$seconds" ] || tamo_usage_error "one number of seconds at most"
  seconds=$arg
done
seconds=${seconds:-${TAMO_FUZZ_SECONDS:-30}}
[[ "$seconds" =~ ^[1-9][0-9]{0,5}$ ]] || tamo_usage_error "TAMO_FUZZ_SECONDS is '$seconds', not a whole number from 1"
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz.sh: clang++-14 is not installed; fuzzing skipped (packages clang-14, libclang-rt-14-dev)"
  exit 0
fi
clang=clang++-14
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
# The warnings of tamo_set_compiler_options (tamo_cmake).
warnings=(-Wall -Wextra)
[ "${TAMO_WERROR:-ON}" = OFF ] || warnings+=(-Werror)
out="$TAMO_ROOT/build_fuzz"
mkdir -p "$out"

work=$(mktemp -d /tmp/tamo-fuzz-XXXXXX)
prefix="qlxfuzz-$$"
cleanup() {
  rm -rf "$work"
  rm -f "/dev/shm/$prefix" "/dev/shm/$prefix".*
}
trap cleanup EXIT

# fuzz_build TARGET SOURCES... -- FLAGS...: compiles each source to its own
# object (with a dependency file beside it) as soon as one of the TAMO_JOBS
# compiles ends, whatever target it was for (protoc's generated sources
# without warnings, as in the CMake build), and notes TARGET's link for
# fuzz_link.
compiles=()
declare -A link_objects link_flags
fuzz_build() {
  local target=$1 objects=() sources=() src obj warn
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do sources+=("$1"); shift; done
  shift
  mkdir -p "$out/obj/$target"
  for src in "${sources[@]}"; do
    obj="$out/obj/$target/$(basename "$src").o"
    objects+=("$obj")
    warn=("${warnings[@]}")
    case "$src" in *.pb.cc) warn=(-w) ;; esac
    while [ "$(jobs -rp | wc -l)" -ge "$(tamo_jobs)" ]; do wait -n; done
    "$clang" "${flags[@]}" "${warn[@]}" "${includes[@]}" -MD -c "$src" -o "$obj" &
    compiles+=($!)
  done
  link_objects[$target]="${objects[*]}"
  link_flags[$target]="$*"
}

# fuzz_link TARGET: once every compile ended, links TARGET; the linker's list
# of every file it read goes to TARGET.link.d, so that the package list check
# sees the runtime libraries too.
fuzz_link() {
  local target=$1 objects extra
  read -r -a objects <<<"${link_objects[$target]}"
  read -r -a extra <<<"${link_flags[$target]}"
  "$clang" "${flags[@]}" "${objects[@]}" "${extra[@]}" -o "$out/$target" -Wl,-t >"$out/$target.trace"
  { printf '%s:' "$target"; grep -E '^/' "$out/$target.trace" | sort -u | sed 's/^/ /' | tr -d '\n'; echo; } >"$out/$target.link.d"
  rm -f "$out/$target.trace"
}

# The simulator's world, built from a description and stepped (first, and its
# longest compiles first: the others fill in beside them). Without NDEBUG,
# as Debian builds the physics engine's library: the engine's assertions in
# its headers are live too. Outside headers are system headers, so that their
# warnings are not ours (/usr/include is one already).
gz="$TAMO_ROOT/platform/gazebo"
world_libraries=(dart sdformat12 ignition-math6 urdfdom console_bridge eigen3)
includes=()
for flag in $(pkg-config --cflags-only-I "${world_libraries[@]}"); do
  dir=$(realpath -m "${flag#-I}")
  [ "$dir" = /usr/include ] || includes+=(-isystem "$dir")
done
includes+=(-I"$gz/include" -I"$gz/src" -I"$TAMO_ROOT/tamo_description_check/include")
# shellcheck disable=SC2046
fuzz_build world_fuzzer "$gz/src/urdf_model.cc" "$gz/src/physics.cc" "$gz/src/sensors.cc" "$gz/src/math.cc" \
  "$gz/src/common.cc" "$gz/fuzz/world_fuzzer.cpp" -- $(pkg-config --libs "${world_libraries[@]}") -ltinyxml -ldl -lpthread

# The transport server's request handling.
src="$TAMO_ROOT/platform/quillex"
includes=(-I"$src/include" -I"$src/src")
# shellcheck disable=SC2046
fuzz_build qlx_request_fuzzer "$src/fuzz/request_fuzzer.cpp" "$src/src/core_registry.cpp" "$src/src/core_service.cpp" \
  "$src/src/http_request.cpp" "$src/src/protocol.cpp" "$src/src/request_check.cpp" \
  -- $(xmlrpc-c-config c++2 server-util --libs) -lpthread -lrt

# The relay subscriber's message handling.
relay="$TAMO_ROOT/platform/qlxrelay"
mkdir -p "$out/include/quillex_utils_proto"
protoc --cpp_out="$out/include/quillex_utils_proto" -I"$relay/proto" "$relay/proto/QlxRelayMsgs.proto"
includes=(-I"$relay/include" -I"$TAMO_ROOT/platform/quillex/include" -I"$out/include")
fuzz_build qlxrelay_apply_fuzzer "$relay/fuzz/apply_fuzzer.cpp" "$relay/src/table.cpp" \
  "$out/include/quillex_utils_proto/QlxRelayMsgs.pb.cc" -- -lprotobuf -lpthread

# The robot description check, and the parsers behind it where it lets a text pass.
desc="$TAMO_ROOT/tamo_description_check"
includes=(-I"$desc/include" -I"$TAMO_ROOT/testing/test_support/include")
fuzz_build description_check_fuzzer "$desc/fuzz/description_fuzzer.cpp" -- -ltinyxml -ltinyxml2

for pid in "${compiles[@]}"; do wait "$pid"; done
for target in "${!link_objects[@]}"; do
  fuzz_link "$target"
done
mkdir "$work/requests" "$work/relay" "$work/descriptions" "$work/worlds"
# run_fuzzer NAME ARGS...: runs build_fuzz/NAME for $seconds with ARGS in
# the background, as many at a time as TAMO_JOBS allows; its output and
# status go to $work.
fuzzers=()
run_fuzzer() {
  local name=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$(tamo_jobs)" ]; do wait -n || true; done
  fuzzers+=("$name")
  (
    status=0
    "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/" \
      -print_final_stats=1 "$@" >"$work/$name.log" 2>&1 || status=$?
    echo "$status" >"$work/$name.status"
  ) &
}
QLX_FUZZ_PREFIX="$prefix" run_fuzzer qlx_request_fuzzer -max_len=65536 -dict="$src/fuzz/xmlrpc.dict" "$work/requests" \
  "$src/fuzz/corpus"
run_fuzzer qlxrelay_apply_fuzzer "$work/relay" "$relay/fuzz/seeds"
run_fuzzer description_check_fuzzer -dict="$desc/fuzz/xml.dict" "$work/descriptions" "$desc/fuzz/seeds" \
  "$TAMO_ROOT/tamo_config_files/urdf"
run_fuzzer world_fuzzer -max_len=16384 -dict="$gz/fuzz/urdf.dict" "$work/worlds" "$gz/fuzz/seeds" \
  "$gz/test/robots" "$TAMO_ROOT/tamo_config_files/urdf"
wait
failed=0
for name in "${fuzzers[@]}"; do
  echo "== $name for $seconds s"
  cat "$work/$name.log"
  status=$(cat "$work/$name.status" 2>/dev/null || echo 1)
  if [ "$status" -ne 0 ]; then
    echo "== $name failed with status $status (finds in build_fuzz/)"
    failed=$status
  fi
done
exit "$failed"
