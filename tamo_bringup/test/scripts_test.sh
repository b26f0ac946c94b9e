#!/usr/bin/env bash
# The README's commands as a newcomer meets them, on small workspaces of
# their own (the real one is never built or installed here):
# - arguments: each script answers --help with its usage (status 0) and an
#   unknown argument with its usage (status 2), before it installs or builds
#   anything (apt-get, dpkg-query, catkin_make and the compilers fail loudly
#   here);
# - build_status: `tamo_build` returns the status of a build that fails, as a
#   user's shell without `set -e` sees it;
# - install: the README's order, build, `cmake --install build` into the
#   default install/ beside the sources, then a new build and catkin_lint.
# Usage: scripts_test.sh SOURCE_DIR arguments|build_status|install
set -euo pipefail
source_dir=$(cd "${1:?usage: scripts_test.sh SOURCE_DIR CASE}" && pwd -P)
work=$(mktemp -d /tmp/tamo-scripts-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A workspace of the given packages of the real one, with its scripts, for
# builds that must not touch the real tree.
small_workspace() {
  local ws=$1 pkg
  shift
  mkdir -p "$ws/scripts"
  ln -s /usr/share/catkin/cmake/toplevel.cmake "$ws/CMakeLists.txt"
  cp "$source_dir/scripts/lib.sh" "$ws/scripts/"
  for pkg in "$@"; do
    cp -r "$source_dir/$pkg" "$ws/"
  done
}

# In a user's shell (no set -e): the build's output to $work/build.log.
run_tamo_build() {
  local ws=$1
  shift
  env TAMO_JOBS=2 bash -c 'source "$1/scripts/lib.sh"; shift; tamo_build "$@"' _ "$ws" "$@" >>"$work/build.log" 2>&1
}

check_arguments() {
  # Whatever would install or build writes a line here and fails.
  local called=$work/called
  for tool in apt-get dpkg-query sudo catkin_make cmake make ctest protoc clang++-14 g++ c++; do
    eval "$tool() { echo \"$tool \$*\" >>'$called'; return 97; }"
    export -f "${tool?}"
  done
  local all='TAMO_JOBS TAMO_WERROR TAMO_SANITIZERS TAMO_FUZZ TAMO_FUZZ_SECONDS'
  # script | arguments | status | the usage's environment variables (on
  # standard output with --help, on standard error otherwise)
  local cases=(
    "test.sh|--help|0|$all"
    "test.sh|-h|0|$all"
    "test.sh|--bogus|2|$all"
    "test.sh|tests|2|$all"
    "main.sh|--help|0|TAMO_JOBS TAMO_WERROR"
    "main.sh|--bogus|2|TAMO_JOBS TAMO_WERROR"
    "main.sh|--no-sim --bogus|2|TAMO_JOBS TAMO_WERROR"
    "sanitize.sh|--help|0|TAMO_JOBS TAMO_WERROR"
    "sanitize.sh|--bogus|2|TAMO_JOBS TAMO_WERROR"
    "sanitize.sh||2|TAMO_JOBS TAMO_WERROR"
    "sanitize.sh|memory|2|TAMO_JOBS TAMO_WERROR"
    "sanitize.sh|thread address|2|TAMO_JOBS TAMO_WERROR"
    "fuzz.sh|--help|0|TAMO_FUZZ_SECONDS TAMO_JOBS TAMO_WERROR"
    "fuzz.sh|--bogus|2|TAMO_FUZZ_SECONDS TAMO_JOBS TAMO_WERROR"
    "fuzz.sh|0|2|TAMO_FUZZ_SECONDS TAMO_JOBS TAMO_WERROR"
    "fuzz.sh|10 20|2|TAMO_FUZZ_SECONDS TAMO_JOBS TAMO_WERROR"
  )
  local tc script args want vars status usage var missing
  for tc in "${cases[@]}"; do
    IFS='|' read -r script args want vars <<<"$tc"
    rm -f "$called"
    status=0
    # shellcheck disable=SC2086
    timeout 120 bash "$source_dir/scripts/$script" $args >"$work/out" 2>"$work/err" </dev/null || status=$?
    usage=$work/out
    [ "$want" -eq 0 ] || usage=$work/err
    [ "$status" -eq "$want" ] || fail "$script $args: exit status $status, not $want: $(tail -n 3 "$work/err")"
    [ ! -e "$called" ] || fail "$script $args ran: $(head -n 3 "$called" | tr '\n' ';') ..."
    grep -q "^Usage: bash scripts/$script" "$usage" || fail "$script $args: no usage in $(basename "$usage")"
    missing=
    for var in $vars; do
      grep -q "^  $var=" "$usage" || missing="$missing $var"
    done
    [ -z "$missing" ] || fail "$script $args: the usage does not name$missing"
  done
}

check_build_status() {
  local ws=$work/ws
  small_workspace "$ws"
  mkdir -p "$ws/tiny/src" "$ws/tiny/test"
  cat >"$ws/tiny/package.xml" <<'XML'
<?xml version="1.0"?>
<package format="2">
  <name>tiny</name>
  <version>0.0.0</version>
  <description>A library and a test program.</description>
  <maintainer email="dev@tamo.invalid">Tamo developers</maintainer>
  <license>Proprietary</license>
  <buildtool_depend>catkin</buildtool_depend>
</package>
XML
  cat >"$ws/tiny/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.10)
project(tiny)
find_package(catkin REQUIRED)
catkin_package()
add_library(tiny src/tiny.cpp)
if(CATKIN_ENABLE_TESTING)
  add_executable(tiny_test EXCLUDE_FROM_ALL test/tiny_test.cpp)
  add_dependencies(tests tiny_test)
endif()
CMAKE
  local good='int tiny() { return 1; }' broken='int tiny() { return undeclared; }'
  local good_main='int main() { return 0; }' broken_main='int main() { return undeclared; }'
  # what | library | test program | tamo_build's argument | fails
  local cases=(
    "a compile error in a library|broken|good||yes"
    "a compile error in a library, with the tests|broken|good|tests|yes"
    "a compile error in a test program, with the tests|good|broken|tests|yes"
    "a compile error in a test program, without the tests|good|broken||no"
    "no compile error|good|good|tests|no"
  )
  local tc what lib test arg fails status
  for tc in "${cases[@]}"; do
    IFS='|' read -r what lib test arg fails <<<"$tc"
    [ "$lib" = good ] && echo "$good" >"$ws/tiny/src/tiny.cpp" || echo "$broken" >"$ws/tiny/src/tiny.cpp"
    [ "$test" = good ] && echo "$good_main" >"$ws/tiny/test/tiny_test.cpp" || echo "$broken_main" >"$ws/tiny/test/tiny_test.cpp"
    echo "== $what" >>"$work/build.log"
    status=0
    # shellcheck disable=SC2086
    run_tamo_build "$ws" $arg || status=$?
    if [ "$fails" = yes ] && [ "$status" -eq 0 ]; then
      fail "tamo_build${arg:+ $arg} returns 0 after $what"
    elif [ "$fails" = no ] && [ "$status" -ne 0 ]; then
      fail "tamo_build${arg:+ $arg} returns $status after $what: $(tail -n 5 "$work/build.log")"
    fi
  done
}

check_install() {
  local ws=$work/ws status
  small_workspace "$ws" tamo_cmake
  (
    cd "$ws"
    run_tamo_build "$ws" || { tail -n 20 "$work/build.log" >&2; exit 1; }
    cmake --install build >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log" >&2; exit 1; }
  ) || { fail "the first build or its install failed"; return; }
  [ -e "$ws/install/share/tamo_cmake/package.xml" ] || fail "the install put no package into $ws/install"
  # Both README commands build again with warnings as errors: a new configure.
  status=0
  TAMO_WERROR=ON run_tamo_build "$ws" || status=$?
  [ "$status" -eq 0 ] || fail "the build after the install failed: $(grep -A3 -m1 -E 'Multiple packages|Error' "$work/build.log")"
  if command -v catkin_lint >/dev/null; then
    catkin_lint -W1 "$ws" >"$work/lint.log" 2>&1 || fail "catkin_lint with install/ present: $(grep -m3 error "$work/lint.log")"
  fi
}

case "${2:-}" in
  arguments) check_arguments ;;
  build_status) check_build_status ;;
  install) check_install ;;
  *)
    echo "usage: scripts_test.sh SOURCE_DIR arguments|build_status|install" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "PASS: $2"
