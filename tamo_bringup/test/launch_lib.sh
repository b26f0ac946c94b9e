# Shared by the launch and install-space tests (source it): roslaunch on free
# ports, the exit status of each of its nodes, and the lines that a clean run
# never prints. Needs $work (a scratch folder) and the workspace's environment.

launch_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# reserve_ports N: sets reserved_ports to N loopback ports that nothing
# listens on and that no other test on this machine is handed while this
# shell (or a program it started) lives: from below the kernel's ephemeral
# range, so that no outgoing connection takes one before its server binds,
# each held by a lock in /tmp/tamo-test-ports, as the C++ tests take theirs.
reserve_ports() {
  local dir=/tmp/tamo-test-ports port fd tries=0
  reserved_ports=()
  mkdir -p "$dir"
  chmod 1777 "$dir" 2>/dev/null || true
  while [ ${#reserved_ports[@]} -lt "$1" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 2000 ]; then
      echo "reserve_ports: no free port between 20000 and 32000" >&2
      return 1
    fi
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 12001))
    exec {fd}>>"$dir/$port.lock" 2>/dev/null || continue
    if flock -n "$fd" && port_bindable "$port"; then
      reserved_ports+=("$port")
    else
      exec {fd}>&-
    fi
  done
}

# True when any server can bind 127.0.0.1:$1: without SO_REUSEADDR, so that
# a port a closed connection still holds (TIME_WAIT) is not taken for free.
port_bindable() {
  /usr/bin/python3 -c '
import socket, sys
socket.socket().bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}

launch_pid=
launch_name=
# A launch set aside while another runs: its pid, name, core port, master
# and log folder.
aside=()
# Stops a roslaunch still running, and one set aside (on the test's exit).
launch_cleanup() {
  local pid
  for pid in "$launch_pid" "${aside[0]:-}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -INT "$pid" 2>/dev/null || true
      timeout 60 tail --pid="$pid" -f /dev/null || kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  launch_pid=
  aside=()
}

# remove_core_leftovers PORT: what a launch's core on PORT left in /dev/shm
# when it was killed (its objects and its prefix lock), unless a running core
# holds the lock.
remove_core_leftovers() {
  /usr/bin/python3 - "/dev/shm/qlx-$1" <<'PY'
import fcntl, glob, os, sys
lock = sys.argv[1]
try:
    fd = os.open(lock, os.O_RDWR)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except FileNotFoundError:
    fd = None
except BlockingIOError:
    sys.exit(0)
for path in glob.glob(glob.escape(lock) + ".*"):
    os.unlink(path)
if fd is not None:
    os.unlink(lock)
PY
}

# launch_aside: sets the running launch aside, so that launch_start can start
# another beside it; launch_back takes it up again (once the other ended).
launch_aside() {
  aside=("$launch_pid" "$launch_name" "$qlx_port" "$ROS_MASTER_URI" "$ROS_LOG_DIR")
  launch_pid=
}
launch_back() {
  launch_pid=${aside[0]} launch_name=${aside[1]} qlx_port=${aside[2]}
  export ROS_MASTER_URI=${aside[3]} ROS_LOG_DIR=${aside[4]}
  aside=()
}

launch_fail() {
  if [ -n "$launch_name" ]; then
    echo "--- roslaunch's output ($launch_name)" >&2
    sed 's/\x1b\[[0-9;]*[A-Za-z]//g; s/\x1b\][^\x07]*\x07//g' "$work/$launch_name.log" >&2 || true
  fi
  echo "FAIL: $*" >&2
  exit 1
}

# launch_start NAME ROSLAUNCH_WORDS...: runs the words (a roslaunch command
# line) with its own ROS master and QLXCore on free ports (the core's on
# $LAUNCH_QLX_PORT when that is set, on the master's port when that is
# "master"), a log folder of its own and output to $work/NAME.log, in the
# background.
launch_start() {
  launch_name=$1
  shift
  reserve_ports 2 || launch_fail "no free ports"
  ros_port=${reserved_ports[0]} qlx_port=${LAUNCH_QLX_PORT:-${reserved_ports[1]}}
  [ "$qlx_port" != master ] || qlx_port=$ros_port
  export ROS_MASTER_URI="http://127.0.0.1:$ros_port" ROS_LOG_DIR="$work/$launch_name-log"
  env --default-signal=INT PYTHONUNBUFFERED=1 "$@" -p "$ros_port" qlx_port:="$qlx_port" >"$work/$launch_name.log" 2>&1 &
  launch_pid=$!
}

# Waits up to $1 seconds for the command after it to succeed, while roslaunch runs.
until_ok() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$launch_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# Waits up to $1 seconds, while roslaunch runs, until the controller manager
# lists each controller after it as running (one watcher process asks it).
until_running() {
  local seconds=$1
  shift
  timeout $((seconds + 30)) /usr/bin/python3 "$launch_lib_dir/launch_watch.py" running "$@" --timeout "$seconds" \
    --while-pid "$launch_pid" >/dev/null 2>&1
}

# True when the controller manager lists controller $1 as running.
controller_running() {
  local list
  list=$(timeout 10 rosservice call /controller_manager/list_controllers) || return 1
  grep -A1 "name: \"$1\"" <<<"$list" | grep -q 'state: "running"'
}

# The pid roslaunch logged for node $1.
node_pid() {
  cat "$ROS_LOG_DIR"/*/roslaunch-*.log 2>/dev/null |
    sed -n "s/.*process\[$1-[0-9]*\]: started with pid \[\([0-9]*\)\].*/\1/p" | tail -n 1
}

# Lines of roslaunch's output (colours stripped) that a clean run never
# prints: errors and exceptions of any program, roslaunch's own reports of
# nodes that died or had to be killed, and, from the stop request on (the
# first $1 lines came before it), warnings too. The loop's final line is the
# one it always prints, at its one priority. A loaded machine can stall the
# simulator for seconds, and the loop's warnings of that can reach the output
# after the stop request: its warning that simulated time stands still counts
# only when no note that it moves again follows (a simulator that the stop
# ended first while the loop ran on), and that note never. So can roscpp's
# report of a client that reached one of the controller manager's services
# in the moment between the service's removal and its unregistration at the
# master: the spawner, stopped while it loads or starts, unloads what it
# loaded where the manager still answers, and the manager is stopping too.
error_lines() {
  local text severe='(^|[^A-Za-z])(ERROR|FATAL|CRIT|ALERT)([^A-Za-z]|$)|[Ee]xception|Traceback|has died|escalating|[Ss]kipped loading'
  text=$(sed 's/\x1b\[[0-9;]*[A-Za-z]//g; s/\x1b\][^\x07]*\x07//g' "$work/$launch_name.log")
  {
    head -n "$1" <<<"$text" | grep -E "$severe" || true
    tail -n +"$(($1 + 1))" <<<"$text" |
      awk '/WARN .*Simulated time has not advanced/ { held = held $0 "\n"; next }
           /WARN .*Simulated time moves again/ { held = ""; next }
           { print } END { printf "%s", held }' |
      grep -E "$severe|(^|[^A-Za-z])(WARN|WARNING)([^A-Za-z]|$)" |
      grep -v 'ERROR.*received a tcpros connection for a nonexistent service \[/controller_manager/' || true
  } | grep -vxF 'FATAL orvane.LoopExec.ORO_main: Controller manager has stopped running! Stopping loop exec.' || true
}

# launch_stop_cleanly NODE...: Ctrl-C (SIGINT) to roslaunch, which must end
# with status 0, every long-running NODE with status 0 on its SIGINT, no
# error line in the whole run, no warning after the stop request and nothing
# of the core left in /dev/shm.
launch_stop_cleanly() {
  local before
  before=$(wc -l <"$work/$launch_name.log")
  kill -INT "$launch_pid"
  launch_ended_cleanly "$before" SIGINT '' "$@"
}

# launch_ended_cleanly LINES WHAT ALLOWED NODE...: once the stop request
# WHAT came after the first LINES lines of roslaunch's output, roslaunch ends
# with status 0 within 90 s, every long-running NODE with status 0 on its
# SIGINT, with no error line in the whole run but those that match the
# extended regular expression ALLOWED (empty: none), no warning after the
# stop request and nothing of the core left in /dev/shm.
launch_ended_cleanly() {
  local before=$1 what=$2 allowed=$3
  shift 3
  timeout 90 tail --pid="$launch_pid" -f /dev/null || launch_fail "roslaunch did not end within 90 s of $what"
  local status=0
  wait "$launch_pid" || status=$?
  launch_pid=
  [ "$status" -eq 0 ] || launch_fail "roslaunch ended with status $status"
  local log node
  log=$(cat "$ROS_LOG_DIR"/*/roslaunch-*.log 2>/dev/null || true)
  for node in "$@"; do
    grep -q "process\[$node-[0-9]*\]: SIGINT killed with return value 0\$" <<<"$log" ||
      launch_fail "$node did not end with status 0 on SIGINT: $(grep "process\[$node-" <<<"$log")"
  done
  if grep -E "killed with return value [^0]|return value 0[0-9]" <<<"$log" >/dev/null; then
    launch_fail "a node ended with a failure status: $(grep 'killed with return value' <<<"$log")"
  fi
  local errors
  errors=$(error_lines "$before" | grep -vE "${allowed:-^\$}" || true)
  [ -z "$errors" ] || launch_fail "error lines in the run:
$errors"
  [ -z "$(shm_left "$qlx_port")" ] || launch_fail "the core left $(shm_left "$qlx_port" | head -n 3) in /dev/shm"
}

# launch_finished_cleanly NODE...: each one-shot NODE finished with status 0.
launch_finished_cleanly() {
  local node
  for node in "$@"; do
    grep -q "\[$node-[0-9]*\] process has finished cleanly" "$work/$launch_name.log" ||
      launch_fail "$node did not finish cleanly"
  done
}

# launch_join NAME QLX_PORT ROSLAUNCH_WORDS...: runs the words (a roslaunch
# command line) on the running launch's master, with its core on QLX_PORT,
# a log folder of its own and output to $work/NAME.log, in the background
# ($joined_pid); launch_pid and the running launch's settings stay.
launch_join() {
  local name=$1 port=$2
  shift 2
  env --default-signal=INT PYTHONUNBUFFERED=1 ROS_LOG_DIR="$work/$name-log" "$@" -p "${ROS_MASTER_URI##*:}" \
    qlx_port:="$port" >"$work/$name.log" 2>&1 &
  joined_pid=$!
}

# The master's parameters, one per line, but for those that every roslaunch
# sets or that name roslaunch's own server.
system_params() {
  /usr/bin/python3 - <<'PY'
import os, xmlrpc.client
master = xmlrpc.client.ServerProxy(os.environ["ROS_MASTER_URI"])
_, _, names = master.getParamNames("/launch_test")
for name in sorted(names):
    if not name.startswith(("/roslaunch/", "/run_id", "/rosversion", "/rosdistro")):
        print(name, repr(master.getParam("/launch_test", name)[2])[:200])
PY
}

# mark_wait MARK SECONDS: waits for this launch's start-up mark MARK (true,
# under the guard's name) and prints its full name; status 1 when it does not
# come while roslaunch runs.
mark_wait() {
  /usr/bin/python3 - "$1" "$2" "$launch_pid" <<'PY'
import os, sys, time, xmlrpc.client
mark, seconds, pid = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
master = xmlrpc.client.ServerProxy(os.environ["ROS_MASTER_URI"])
end = time.monotonic() + seconds
while time.monotonic() < end and os.path.exists("/proc/%d" % pid):
    try:
        _, _, names = master.getParamNames("/launch_test")
        for name in names:
            if name.startswith("/tamo_bringup/") and name.endswith("/" + mark) and \
                    master.getParam("/launch_test", name)[2] is True:
                print(name)
                sys.exit(0)
    except OSError:
        pass
    time.sleep(0.02)
sys.exit(1)
PY
}

# No shared-memory object of the core on port $1 is left in /dev/shm.
shm_left() {
  compgen -G "/dev/shm/qlx-$1*" || true
}
