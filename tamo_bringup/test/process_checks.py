"""Shared by the Python process-level tests of the launch's scripts: free
loopback ports, a ROS master of the test's own, and what a process stopped
by a signal must show."""
import os
import socket
import subprocess
import time
import xmlrpc.client


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def start_master(work):
    """A ROS master on a free port, answering: (process, URI, proxy)."""
    port = closed_port()
    uri = "http://127.0.0.1:%d" % port
    env = dict(os.environ, ROS_HOME=os.path.join(work, "ros"), ROS_MASTER_URI=uri)
    master = subprocess.Popen(["rosmaster", "--core", "-p", str(port)], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proxy = xmlrpc.client.ServerProxy(uri)

    def answers():
        try:
            proxy.getPid("/test")
            return True
        except OSError:
            return False
    if not wait_for(answers, 30):
        master.kill()
        raise RuntimeError("rosmaster did not answer at " + uri)
    return master, uri, proxy


def stop_problems(child):
    """What is wrong with how child, sent a stop signal, ends: it must end
    within 30 s with status 0 and no traceback in its output (a pipe)."""
    try:
        output, _ = child.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return ["still runs 30 s after the signal"]
    problems = []
    text = output.decode(errors="replace").strip()
    if child.returncode != 0:
        problems.append("exit status %d%s" % (child.returncode, ": " + text.splitlines()[-1] if text else ""))
    if "Traceback" in text or "KeyboardInterrupt" in text:
        problems.append("a traceback: " + text.splitlines()[-1])
    return problems
