#!/usr/bin/env bash
# scripts/main.sh --no-sim stopped part-way, on the built workspace (its
# install and build steps answer at once here): Ctrl-C (SIGINT to its
# process group, as a terminal sends it) or SIGTERM to the script alone, at
# a few points of its run, started as a script starts it in the background
# (with SIGINT ignored). Each time it must stop on the signal, report every
# program it started, last started first, with its exit status (a step that
# runs, such as the spawner, too), leave none of them running, print no
# error line or traceback, and exit 1 exactly when a program reported a
# failure status.
# Usage: main_interrupt_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: main_interrupt_test.sh SOURCE_DIR}" && pwd -P)
work=$(mktemp -d /tmp/tamo-main-interrupt-XXXXXX)
main_pid=
held=
cleanup() {
  [ -z "$held" ] || kill -CONT "$held" 2>/dev/null || true
  [ -z "$main_pid" ] || kill -KILL -- "-$main_pid" 2>/dev/null || true
  left_over | xargs -r kill -KILL 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every process of this test's runs carries this mark in its environment.
mark=TAMO_MAIN_INTERRUPT_TEST=$$
left_over() {
  grep -lsxzF "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}
# True when a program of the runs has a command line that holds the words
# (read without a process of its own: the wait below asks every 50 ms).
running() {
  local pid args
  for pid in $(left_over); do
    mapfile -d '' -t args 2>/dev/null <"/proc/$pid/cmdline" || continue
    [[ "${args[*]} " == *"$*"* ]] && return 0
  done
  return 1
}

# The workspace is built: its install and build steps succeed at once.
dpkg-query() { echo "install ok installed"; }
catkin_make() { return 0; }
export -f dpkg-query catkin_make

# The point of the run: this line of main.sh's output is out.
said() { grep -qF -- "$*" "$out"; }
# The spawner waits on the loop: once main.sh spawns, loop_exec is stopped
# (SIGSTOP, until the signal is out), so that the spawner's call waits.
spawner_held() {
  said "== Spawning" || return 1
  if [ -z "$held" ]; then
    held=$(sed -n 's/^loop_exec runs (pid \([0-9]*\)).*/\1/p' "$out")
    kill -STOP "$held"
  fi
  running controller_manager/spawner
}

# what | signal | sent to (group: Ctrl-C; script: main.sh alone) | sent once
# (running: this program runs; said: main.sh printed this) | programs that
# must be reported
cases=(
  "Ctrl-C while the ROS master starts|INT|group|running rosmaster|QLXCore rosmaster"
  "Ctrl-C while loop_exec starts|INT|group|running loop_exec|QLXCore rosmaster loop_exec"
  "Ctrl-C while it spawns the controller|INT|group|said == Spawning|QLXCore rosmaster loop_exec"
  "Ctrl-C while the spawner runs|INT|group|spawner_held|QLXCore rosmaster loop_exec spawner"
  "SIGTERM to the script while it shows the loop period|TERM|script|running rostopic echo|QLXCore rosmaster loop_exec"
)
for tc in "${cases[@]}"; do
  IFS='|' read -r what sig target trigger expected <<<"$tc"
  echo "== $what"
  failed_before=$failures
  out=$work/out
  # Emptied here, not by the background start: the waits below read it at
  # once, and must not find the last run's lines.
  : >"$out"
  env "$mark" setsid bash "$source_dir/scripts/main.sh" --no-sim >>"$out" 2>&1 </dev/null &
  main_pid=$!
  for _ in $(seq 1200); do
    $trigger && break
    kill -0 "$main_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! $trigger; then
    fail "$what: never $trigger; main.sh said: $(tail -n 5 "$out")"
  elif [ "$target" = group ]; then
    kill -"$sig" -- "-$main_pid"
  else
    kill -"$sig" "$main_pid"
  fi
  [ -z "$held" ] || kill -CONT "$held"
  held=
  status=0
  timeout 120 tail --pid="$main_pid" -f /dev/null || fail "$what: main.sh still runs 120 s after SIG$sig"
  wait "$main_pid" || status=$?
  main_pid=
  said "main: stopped on SIG$sig" || fail "$what: main.sh did not stop on SIG$sig"
  report=$(grep -E '^(stopped |had ended: )[^ ]+ \(pid [0-9]+, exit status -?[0-9]+\)$' "$out" || true)
  # Each program reported, in the reverse order of its start.
  for name in $expected; do
    grep -q " $name (pid " <<<"$report" || fail "$what: no exit status reported for $name"
  done
  started=$(sed -n 's/^\([^ ]*\) runs (pid \([0-9]*\)).*/\1 \2/p' "$out")
  reported=$(sed -E 's/^(stopped |had ended: )([^ ]+) \(pid ([0-9]+).*/\2 \3/' <<<"$report" | tac)
  [ "$(head -n "$(wc -l <<<"$started")" <<<"$reported")" = "$started" ] ||
    fail "$what: started
$started
but reported, last first:
$(tac <<<"$reported")"
  rest=$(left_over)
  [ -z "$rest" ] || fail "$what: still running after main.sh ended: $(for p in $rest; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
  errors=$(grep -E 'could not|Traceback|KeyboardInterrupt' "$out" || true)
  [ -z "$errors" ] || fail "$what: error lines: $errors"
  # Honest: 1 exactly when a program reported a failure status (a display
  # step that the stop ended with SIGKILL, 137, is no failure).
  want=0
  grep -E 'exit status [1-9]|exit status -' "$out" | grep -qvE '^stopped (rostopic|wrist_watch) .*exit status 137\)$' && want=1
  [ "$status" -eq "$want" ] || fail "$what: main.sh exited $status, but its report says $want"
  if [ "$failures" -gt "$failed_before" ]; then
    echo "--- main.sh's output" >&2
    cat "$out" >&2
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS: main.sh stopped at each point, reporting what it had started"
