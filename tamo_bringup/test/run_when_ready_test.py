#!/usr/bin/python3
"""run_when_ready under a stop request (roslaunch's SIGINT, or SIGTERM) that
comes while it imports its modules or while it waits: it ends with status 0,
without a traceback and without starting its program.

With --free-port and --listening, on a ROS master of the test's own: the
parameter is set once the program itself listens on the port, and never
while only another process listens there (one that took the port after the
check); what it leaves behind for that ends with the program, on its own
or on the launch's SIGINT to the group, without a word.

The import stage is held open by a module of the same name that the script
imports (`subprocess`), found first on PYTHONPATH: it tells the test that the
import runs, waits there, then loads the real module.

With --failed, --hold-signals and --last: a failed step's reason ends a
waiting one at once; a stop before the program takes its signals neither
kills it nor is lost; --last hands the stop on only once the parent's other
child has ended. A --timeout or --free-port value that cannot be used is a
usage error at once without --after, and with it only once its parameter is
set: until then a stop ends the wait quietly, as a launch whose guard named
the value ends.

Usage: run_when_ready_test.py RUN_WHEN_READY
Exit status 0 when every case holds, 1 naming each one that does not.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from process_checks import closed_port, start_master, stop_problems, wait_for

HOLDING_MODULE = '''
import importlib.util, os, sys, time
open(os.environ["RUN_WHEN_READY_TEST_MARK"], "w").close()
time.sleep(float(os.environ.get("RUN_WHEN_READY_TEST_HOLD", "0")))
_spec = importlib.util.spec_from_file_location(
    "subprocess", os.path.join(os.path.dirname(os.__file__), "subprocess.py"))
_real = importlib.util.module_from_spec(_spec)
sys.modules["subprocess"] = _real
_spec.loader.exec_module(_real)
globals().update(_real.__dict__)
'''


def run_case(script, work, stage, sig):
    mark = os.path.join(work, "importing")
    started = os.path.join(work, "started")
    for path in (mark, started):
        if os.path.exists(path):
            os.remove(path)
    env = dict(os.environ, PYTHONPATH=work, RUN_WHEN_READY_TEST_MARK=mark,
               RUN_WHEN_READY_TEST_HOLD="2" if stage == "importing" else "0",
               QLX_CORE_URI="http://127.0.0.1:%d" % closed_port())
    # Waits for a core that never answers; the program would leave a file.
    child = subprocess.Popen([script, "--qlx", "--timeout", "60", "--", "/usr/bin/touch", started], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while not os.path.exists(mark) and time.monotonic() < deadline:
        time.sleep(0.01)
    if stage == "waiting":
        time.sleep(1.0)
    child.send_signal(sig)
    problems = stop_problems(child)
    if os.path.exists(started):
        problems.append("the program was started")
    return ", ".join(problems)


LISTENER = """
import signal, socket, sys, time
signal.signal(signal.SIGINT, lambda *_: sys.exit(0))
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
open(sys.argv[2], "w").close()
time.sleep(60)
"""
PARAM = "/core_listening"


def group_ended(pgid):
    """No process of the group runs (zombies wait for a parent that may be slow to reap them)."""
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == pgid and fields[0] not in ("Z", "X"):
            return False
    return True


def listening_case(script, work, uri, proxy, own, stop_group):
    """own: the program listens on the port itself, else another process
    takes the port once the program runs; stop_group: the end comes as
    roslaunch's SIGINT to the group, else as the program's own end."""
    port = closed_port()
    ran = os.path.join(work, "ran")
    if os.path.exists(ran):
        os.remove(ran)
    proxy.setParam("/test", PARAM, False)
    program = ([sys.executable, "-c", LISTENER, str(port), ran] if own else
               ["/bin/sh", "-c", 'touch "$0"; exec sleep 60', ran])
    wrapper = subprocess.Popen([script, "--free-port", "qlx_port=%d" % port, "--listening", PARAM, "--"] + program,
                               env=dict(os.environ, ROS_MASTER_URI=uri), start_new_session=True,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    other = None
    problems = []
    try:
        if not wait_for(lambda: os.path.exists(ran), 20):
            return "the program did not start"
        if not own:
            other = subprocess.Popen([sys.executable, "-c", LISTENER, str(port), ran + ".other"])
            wait_for(lambda: os.path.exists(ran + ".other"), 20)
        marked = wait_for(lambda: proxy.getParam("/test", PARAM)[2] is True, 10 if own else 3)
        if marked != own:
            problems.append("%s is %s while %s listens on the port" % (
                PARAM, "true" if marked else "not set", "the program" if own else "only another process"))
        if stop_group:
            os.killpg(wrapper.pid, signal.SIGINT)
        else:
            wrapper.send_signal(signal.SIGTERM)
        try:
            output, _ = wrapper.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            output = b""
            problems.append("its output stays open 20 s after the end")
        if not wait_for(lambda: group_ended(wrapper.pid), 5):
            problems.append("a process of it runs on after the program ended")
        text = output.decode(errors="replace").strip()
        if text:
            problems.append("it printed: " + text)
    finally:
        for process in (other, wrapper):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        if not group_ended(wrapper.pid):
            try:
                os.killpg(wrapper.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    return ", ".join(problems)


def listening_failures(script, work):
    master, uri, proxy = start_master(work)
    failures = []
    try:
        for own in (True, False):
            for stop_group in (True, False):
                problem = listening_case(script, work, uri, proxy, own, stop_group)
                if problem:
                    failures.append("--listening, %s, ended by %s: %s" % (
                        "the program listening" if own else "another process on the port",
                        "SIGINT to the group" if stop_group else "SIGTERM to the program", problem))
    finally:
        master.terminate()
        master.wait()
    return failures


# A program that takes SIGINT only after a moment, as one whose libraries
# the dynamic loader still maps: it says how it ended.
LATE_HANDLER = """
import signal, sys, time
open(sys.argv[1], "w").close()
time.sleep(1.0)
signal.signal(signal.SIGINT, lambda *_: (print("stopped", flush=True), sys.exit(0)))
signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
time.sleep(30)
"""
# Another node of the launch: it takes a second to stop, and records when it
# ended.
OTHER_NODE = """
import signal, sys, time
def end(*_):
    time.sleep(1)
    open(sys.argv[1] + ".other", "w").write(repr(time.monotonic()))
    sys.exit(0)
signal.signal(signal.SIGINT, end)
open(sys.argv[1] + ".other.up", "w").close()
time.sleep(60)
"""
# Records when SIGINT reached it.
STOP_RECORDER = """
import signal, sys, time
signal.signal(signal.SIGINT, lambda *_: (open(sys.argv[1], "w").write(repr(time.monotonic())), sys.exit(0)))
open(sys.argv[1] + ".up", "w").close()
time.sleep(60)
"""


def step_failures(script, work):
    """--failed, --hold-signals and --last, each against what it replaces."""
    master, uri, proxy = start_master(work)
    env = dict(os.environ, ROS_MASTER_URI=uri)
    failures = []
    try:
        # A step that fails leaves its reason; one that waits ends on it at once.
        waiter = subprocess.Popen([script, "--after", "/never", "--failed", "/failed", "--", "/bin/true"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        status = subprocess.run([script, "--done", "/done", "--failed", "/failed", "--", "/bin/sh", "-c", "exit 3"],
                                env=env).returncode
        if status != 3:
            failures.append("--done: a program's status 3 became %d" % status)
        if proxy.getParam("/test", "/failed")[2] != "sh ended with status 3":
            failures.append("--failed: %r, not the failed step and its status" % (proxy.getParam("/test", "/failed"),))
        try:
            output, _ = waiter.communicate(timeout=5)
            if waiter.returncode != 1 or b"sh ended with status 3, so true is not started" not in output:
                failures.append("--failed, waiting: status %d, %r" % (waiter.returncode, output))
        except subprocess.TimeoutExpired:
            waiter.kill()
            waiter.wait()
            failures.append("--failed, waiting: still waits 5 s after the step failed")

        # Values that cannot be used: (options, parameter set first, whether a
        # stop comes, status, output).
        proxy.setParam("/test", "/loaded", True)
        usage = "run_when_ready: %s\nTry 'run_when_ready --help'.\n"
        timeout_error = usage % "--timeout needs a number of seconds greater than 0 and less than 1000000"
        port_error = usage % "--free-port needs ARG=PORT, PORT from 1 to 65535"
        for options, stop, status, text in [
            (["--timeout", "0"], False, 2, timeout_error),
            (["--free-port", "qlx_port=70000", "--after", "/loaded"], False, 2, port_error),
            (["--timeout", "abc", "--after", "/never"], True, 0, ""),
            (["--free-port", "qlx_port=abc", "--listening", "/listening", "--after", "/never"], True, 0, ""),
        ]:
            child = subprocess.Popen([script] + options + ["--", "/bin/true"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if stop:
                time.sleep(1.0)
                child.send_signal(signal.SIGINT)
            try:
                output, _ = child.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                output, _ = child.communicate()
            if (child.returncode, output.decode()) != (status, text):
                failures.append("%s%s: status %d, %r" % (" ".join(options), ", stopped" if stop else "",
                                                         child.returncode, output.decode()))

        # A stop signal while the program's libraries load.
        for hold in (True, False):
            started = os.path.join(work, "late_started")
            if os.path.exists(started):
                os.remove(started)
            child = subprocess.Popen([script] + (["--hold-signals"] if hold else []) +
                                     ["--", sys.executable, "-c", LATE_HANDLER, started], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            wait_for(lambda: os.path.exists(started), 20)
            child.send_signal(signal.SIGINT)
            output, _ = child.communicate(timeout=20)
            ended_cleanly = child.returncode == 0 and b"stopped" in output
            if ended_cleanly != hold:
                failures.append("%s: a SIGINT before the program takes it gave status %d" % (
                    "--hold-signals" if hold else "without --hold-signals", child.returncode))

        # --last: the stop reaches the program once the parent's other child
        # (a node that takes 1 s to stop) has ended.
        done = os.path.join(work, "last")
        parent = subprocess.Popen([sys.executable, "-c", """
import os, signal, subprocess, sys, time
other = subprocess.Popen([sys.executable, "-c", os.environ["OTHER_NODE"], %r], start_new_session=True)
wrapper = subprocess.Popen(sys.argv[1:], start_new_session=True)
while not (os.path.exists(%r + ".up") and os.path.exists(%r + ".other.up")):
    time.sleep(0.05)
os.killpg(wrapper.pid, signal.SIGINT)
os.killpg(other.pid, signal.SIGINT)
other.wait()
sys.exit(wrapper.wait())
""" % (done, done, done), script, "--last", "--", sys.executable, "-c", STOP_RECORDER, done],
            env=dict(env, OTHER_NODE=OTHER_NODE),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output, _ = parent.communicate(timeout=30)
        try:
            with open(done) as f:
                stopped = float(f.read())
            with open(done + ".other") as f:
                other_ended = float(f.read())
        except (OSError, ValueError):
            failures.append("--last: %r" % output)
        else:
            if parent.returncode != 0 or stopped < other_ended:
                failures.append("--last: status %d, the program stopped %.2f s before the other node ended" % (
                    parent.returncode, other_ended - stopped))
    finally:
        master.terminate()
        master.wait()
    return failures


def main():
    script = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="tamo-run-when-ready-") as work:
        with open(os.path.join(work, "subprocess.py"), "w") as f:
            f.write(HOLDING_MODULE)
        for stage in ("importing", "waiting"):
            for sig in (signal.SIGINT, signal.SIGTERM):
                problem = run_case(script, work, stage, sig)
                if problem:
                    failures.append("%s while %s: %s" % (sig.name, stage, problem))
        failures += listening_failures(script, work)
        failures += step_failures(script, work)
    for failure in failures:
        sys.stderr.write("run_when_ready_test: %s\n" % failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
