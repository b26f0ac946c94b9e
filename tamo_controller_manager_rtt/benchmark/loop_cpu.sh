#!/usr/bin/env bash
# loop_exec's own CPU time per cycle as a running process, beside which
# loop_benchmark's cycle (one thread, back to back) leaves out the timer's
# wake-ups, the hand-over between threads and the publishing threads.
# Starts the sample robot as scripts/main.sh --no-sim does (a QLXCore and a
# ROS master of its own, tamo.urdf, its topics, the primer, the sine
# controller on the wrists), then for each CPU list runs loop_exec --rate
# RATE under taskset -c CPUS and reads every thread's run time
# (/proc/PID/task/TID/schedstat) and migrations between cores
# (se.nr_migrations in .../sched) over a window of SECONDS, per cycle.
# Run from the repository root after source devel/setup.bash.
# Usage: loop_cpu.sh [--seconds N] [--rate HZ] [CPUS...]
#        (default: 10 s, 500 Hz, CPU lists 0 and 0,1)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
lib=$root/devel/lib
seconds=10
rate=500
cpu_lists=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a value}; shift ;;
    --rate) rate=${2:?--rate needs a value}; shift ;;
    -h | --help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "loop_cpu.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) cpu_lists+=("$1") ;;
  esac
  shift
done
[ ${#cpu_lists[@]} -gt 0 ] || cpu_lists=(0 0,1)

work=$(mktemp -d /tmp/tamo-loop-cpu-XXXXXX)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[$i]}" 2>/dev/null && wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits up to 30 s for the command after it to succeed.
until_ok() {
  local _
  for _ in $(seq 150); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "loop_cpu.sh: gave up waiting for: $*" >&2
  return 1
}

qlx_port=$(free_port)
export QLX_CORE_URI="http://127.0.0.1:$qlx_port"
"$lib/quillex/QLXCore" --port "$qlx_port" --prefix "tamo-loop-cpu-$qlx_port" 2>"$work/core.log" &
pids+=($!)
until_ok "$lib/quillex/qlx_query" list
export ROS_HOME=$work/ros ROS_HOSTNAME=127.0.0.1
unset ROS_IP
ros_port=$(free_port)
export ROS_MASTER_URI="http://127.0.0.1:$ros_port"
rosmaster --core -p "$ros_port" >"$work/master.log" 2>&1 &
pids+=($!)
until_ok rosparam list
rosparam set /robot_description -t "$root/tamo_config_files/urdf/tamo.urdf"
"$lib/qlx_topic_maker/qlx_topic_maker" >"$work/topics.log" 2>&1
"$lib/transmission_primer/transmission_primer" >"$work/primer.log" 2>&1
rosparam set /sine/type controller_interface_test_plugins/SinePositionController
rosparam set /sine/joints "[left_wrist_roll, left_wrist_pitch, right_wrist_roll, right_wrist_pitch]"
rosparam set /sine/amplitude 0.2
rosparam set /sine/frequency 0.5

echo "loop_exec --rate $rate, the sample robot with the sine controller; windows of $seconds s"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for cpus in "${cpu_lists[@]}"; do
  taskset -c "$cpus" "$lib/tamo_controller_manager_rtt/loop_exec" --rate "$rate" >"$work/loop.log" 2>&1 &
  loop=$!
  pids+=($loop)
  until_ok "$lib/controller_manager/spawner" --timeout 30 sine
  sleep 2
  echo
  echo "== taskset -c $cpus (load average $(cut -d' ' -f1 /proc/loadavg))"
  /usr/bin/python3 - "$loop" "$seconds" "$rate" <<'PY'
import glob, os, sys, time

pid, seconds, rate = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])

def sample():
    threads = {}
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(task + "/comm") as f:
                name = f.read().strip()
            with open(task + "/schedstat") as f:
                run_ns = int(f.read().split()[0])
            with open(task + "/sched") as f:
                migrations = next(int(l.split(":")[1]) for l in f if l.startswith("se.nr_migrations"))
        except (OSError, StopIteration):
            continue
        threads[int(os.path.basename(task))] = (name, run_ns, migrations)
    return threads

before = sample()
start = time.monotonic()
time.sleep(seconds)
after = sample()
cycles = (time.monotonic() - start) * rate
rows = []
for tid, (name, run_ns, migrations) in after.items():
    if tid in before:
        rows.append((run_ns - before[tid][1], migrations - before[tid][2], name, tid))
rows.sort(reverse=True)
print("%-16s %8s %14s %16s" % ("thread", "tid", "CPU us/cycle", "migrations/cycle"))
for run_ns, migrations, name, tid in rows:
    if run_ns > 0:
        print("%-16s %8d %14.2f %16.3f" % (name, tid, run_ns / 1e3 / cycles, migrations / cycles))
print("%-16s %8s %14.2f %16.3f" % ("whole process", "", sum(r[0] for r in rows) / 1e3 / cycles,
                                   sum(r[1] for r in rows) / cycles))
PY
  kill -INT "$loop"
  wait "$loop" || true
  unset 'pids[-1]'
done
