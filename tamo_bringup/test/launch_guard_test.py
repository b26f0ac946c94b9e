#!/usr/bin/python3
"""The launch's guard as roslaunch runs it from the launch file
(launch-prefix, options, __name:= and __log:=), started as roslaunch starts
a node (a session of its own), on a ROS master of the test's own:

- from its first moments: it gets roslaunch's SIGINT (or SIGTERM) at a table
  of moments in its first 100 ms, counted from when the guard's own program
  (the Python interpreter, past the launch-prefix) runs: it ends with status
  0, prints no traceback and leaves no mark on the master;
- given careless launch arguments, a table of them: it ends with status 2
  and one line that names the argument and its value, before it registers
  anything (the launch test runs a few of them through roslaunch); among
  them a simulation whose loop rate is not the updateRateHz of the
  description's model plug-in, named with both;
- its reader of that rate, on a table of descriptions, hostile ones among
  them.

Usage: launch_guard_test.py LAUNCH_FILE
Exit status 0 when every case holds, 1 naming each one that does not.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

import roslaunch.config
import roslaunch.core
import roslaunch.node_args

from process_checks import closed_port, start_master, stop_problems

# (ms after the guard's program started, signal)
MOMENTS = [(0, signal.SIGINT), (1, signal.SIGINT), (3, signal.SIGTERM), (5, signal.SIGINT), (8, signal.SIGINT),
           (12, signal.SIGTERM), (16, signal.SIGINT), (20, signal.SIGINT), (25, signal.SIGINT),
           (30, signal.SIGTERM), (40, signal.SIGINT), (50, signal.SIGINT), (65, signal.SIGINT),
           (80, signal.SIGTERM), (100, signal.SIGINT)]


# Launch arguments with careless values, and the start of the one line that
# names each (the core's port in use is the launch test's).
CARELESS = [("rate:=0", "rate:=0: "), ("rate:=-5", "rate:=-5: "), ("rate:=abc", "rate:=abc: "),
            ("rate:=100000", "rate:=100000: "), ("wait:=0", "wait:=0: "), ("wait:=abc", "wait:=abc: "),
            ("qlx_port:=0", "qlx_port:=0: "), ("qlx_port:=70000", "qlx_port:=70000: "),
            ("qlx_port:=abc", "qlx_port:=abc: "), ("sim:=yes", "sim:=yes: "), ("fast:=2", "fast:=2: "),
            ("controllers:=bogus", "controllers:=bogus: "),
            ("controllers:=none sine", "controllers:='none sine': ")]

# In simulation the loop's rate against the sample's updateRateHz 500, or a
# description's of 250 (DESCRIPTION_250, written by the test): the arguments
# and the start of the line.
MISMATCHED = [(["sim:=true", "rate:=250"], "rate:=250: in simulation the loop must run at the rate at which the "
               "simulator waits for it, and the model plug-in in "),
              (["sim:=1", "rate:=1000"], "rate:=1000: in simulation the loop must run at "),
              (["sim:=true", "robot_description:=DESCRIPTION_250"], "rate:=500: in simulation the loop must run at ")]

PLUGIN = '<gazebo><plugin name="bridge" filename="libtamo_gazebo.so">%s</plugin></gazebo>'
# Descriptions, and the handshake rates the guard reads of them (None: it
# cannot read the description, and leaves it to the programs that do).
READER_CASES = [
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>500</updateRateHz>"), [500.0]),
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz> 250 </updateRateHz>"), [250.0]),
    ('<robot name="r">%s%s</robot>' % (PLUGIN % "<updateRateHz>500</updateRateHz>",
                                       PLUGIN % "<updateRateHz>250</updateRateHz>"), [500.0, 250.0]),
    ('<robot name="r">%s</robot>' % (PLUGIN % ""), []),
    ('<robot name="r"><link name="a"/></robot>', []),
    # A sensor's entry is no plug-in of the model; an empty reference is none.
    ('<robot name="r"><gazebo reference="a"><plugin filename="x.so"><updateRateHz>250</updateRateHz></plugin>'
     '</gazebo></robot>', []),
    ('<robot name="r"><gazebo reference=""><plugin filename="x.so"><updateRateHz>250</updateRateHz></plugin>'
     '</gazebo></robot>', [250.0]),
    # Rates the plug-in does not keep step at.
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>abc</updateRateHz>"), []),
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>0</updateRateHz>"), []),
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>-5</updateRateHz>"), []),
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>inf</updateRateHz>"), []),
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>nan</updateRateHz>"), []),
    ('<robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>1e-10</updateRateHz>"), []),
    # Hostile or broken.
    ('<!DOCTYPE robot [<!ENTITY r "250">]><robot name="r">%s</robot>' % (PLUGIN % "<updateRateHz>&r;</updateRateHz>"),
     None),
    ('<robot name="r">' + "<a>" * 100 + "</a>" * 100 + "</robot>", None),
    ('<robot name="r">%s' % (PLUGIN % "<updateRateHz>500</updateRateHz>"), None),
]


def guard_command(launch_file, qlx_port, master_uri, words=()):
    """The guard node's command line and environment (its namespace among
    them), as roslaunch builds them for the launch arguments words."""
    sys.argv = [sys.argv[0], "qlx_port:=%d" % qlx_port] + list(words)
    config = roslaunch.config.load_config_default([launch_file], None, verbose=False)
    node = next(n for n in config.nodes if n.type == "launch_guard")
    machine = config.machines[""]
    return (roslaunch.node_args.create_local_process_args(node, machine),
            roslaunch.core.setup_env(node, machine, master_uri))


def interpreter_runs(pid):
    """True once process pid runs Python (the launch-prefix has handed over)."""
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid)).startswith("python")
    except OSError:
        return False


def run_case(command, env, delay, sig):
    guard = subprocess.Popen(command, env=env, start_new_session=True,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    while not interpreter_runs(guard.pid) and guard.poll() is None:
        pass
    end = time.monotonic() + delay / 1000.0
    while time.monotonic() < end:
        pass
    # roslaunch's stop: to the node's process group.
    try:
        os.killpg(guard.pid, sig)
    except ProcessLookupError:
        pass
    return ", ".join(stop_problems(guard))


def careless_problem(launch_file, master_uri, words, expected):
    """What is wrong with how the guard takes the launch argument words (one
    argument, or a list whose last names the argument refused)."""
    words = [words] if isinstance(words, str) else words
    command, env = guard_command(launch_file, closed_port(), master_uri, words)
    named_argument = expected.partition(":=")[0] + ":="
    try:
        guard = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
    except subprocess.TimeoutExpired:
        return "still runs 20 s on: the guard took the value"
    lines = guard.stdout.decode(errors="replace").splitlines()
    named = [line for line in lines if named_argument in line]
    problems = []
    if guard.returncode != 2:
        problems.append("exit status %d" % guard.returncode)
    if len(named) != 1 or not named[0].startswith("launch_guard: " + expected):
        problems.append("not one line that starts with 'launch_guard: %s': %s" % (expected, lines))
    return ", ".join(problems)


def reader_problems(guard_file):
    """Where the guard's reader of the handshake rates reads a description
    otherwise than READER_CASES say."""
    import importlib.machinery
    import types
    # The guard takes SIGINT and SIGTERM for its own when loaded: this
    # process keeps its handlers.
    handlers = {sig: signal.getsignal(sig) for sig in (signal.SIGINT, signal.SIGTERM)}
    loader = importlib.machinery.SourceFileLoader("launch_guard_module", guard_file)
    guard = types.ModuleType(loader.name)
    try:
        loader.exec_module(guard)
    finally:
        for sig, handler in handlers.items():
            signal.signal(sig, handler)
    problems = []
    for text, expected in READER_CASES:
        found = guard.handshake_rates(text)
        if found != expected:
            problems.append("reads %r of %.80r..., not %r" % (found, text, expected))
    return problems


def main():
    launch_file = sys.argv[1]
    failures = []
    guard_file = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(launch_file))), "scripts",
                              "launch_guard")
    failures += ["the rate reader: %s" % p for p in reader_problems(guard_file)]
    with tempfile.TemporaryDirectory(prefix="tamo-launch-guard-") as work:
        master, uri, proxy = start_master(work)
        try:
            os.environ.update(ROS_HOME=os.path.join(work, "ros"), ROS_MASTER_URI=uri, ROS_HOSTNAME="127.0.0.1")
            os.environ.pop("ROS_IP", None)
            command, env = guard_command(launch_file, closed_port(), uri)
            for delay, sig in MOMENTS:
                problem = run_case(command, env, delay, sig)
                if problem:
                    failures.append("%s %d ms into the guard's life: %s" % (sig.name, delay, problem))
            description = os.path.join(work, "sim_250.urdf")
            sample = os.path.join(os.path.dirname(launch_file), "..", "..", "tamo_config_files", "urdf",
                                  "tamo_sim.urdf")
            with open(sample) as f:
                text = f.read()
            with open(description, "w") as f:
                f.write(text.replace("<updateRateHz>500</updateRateHz>", "<updateRateHz>250</updateRateHz>"))
            cases = CARELESS + [([w.replace("DESCRIPTION_250", description) for w in words], expected)
                                for words, expected in MISMATCHED]
            for words, expected in cases:
                problem = careless_problem(launch_file, uri, words, expected)
                if problem:
                    failures.append("%s: %s" % (words, problem))
            _, _, names = proxy.getParamNames("/test")
            left = [n for n in names if n.startswith("/tamo_bringup/")]
            if left:
                failures.append("marks left on the master: %s" % ", ".join(left))
        finally:
            master.terminate()
            master.wait()
    for failure in failures:
        sys.stderr.write("launch_guard_test: %s\n" % failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
