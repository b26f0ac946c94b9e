#!/usr/bin/python3
"""run_when_ready under a stop request (roslaunch's SIGINT, or SIGTERM) that
comes while it imports its modules or while it waits: it ends with status 0,
without a traceback and without starting its program.

The import stage is held open by a module of the same name that the script
imports (`subprocess`), found first on PYTHONPATH: it tells the test that the
import runs, waits there, then loads the real module.

Usage: run_when_ready_test.py RUN_WHEN_READY
Exit status 0 when every case holds, 1 naming each one that does not.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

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


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
    try:
        output, _ = child.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        return "still runs 30 s after the signal"
    problems = []
    if child.returncode != 0:
        problems.append("exit status %d" % child.returncode)
    text = output.decode(errors="replace")
    if "Traceback" in text or "KeyboardInterrupt" in text:
        problems.append("a traceback: " + text.strip().splitlines()[-1])
    if os.path.exists(started):
        problems.append("the program was started")
    return ", ".join(problems)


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
    for failure in failures:
        sys.stderr.write("run_when_ready_test: %s\n" % failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
