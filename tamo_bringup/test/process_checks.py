"""Shared by the Python process-level tests of the launch's scripts: free
loopback ports, a ROS master of the test's own, and what a process stopped
by a signal must show."""
import fcntl
import os
import random
import socket
import subprocess
import time
import xmlrpc.client


_held = []  # the lock files of the ports this process was handed


def closed_port():
    """A loopback port that nothing listens on and that no other test on this
    machine is handed while this process lives: from below the kernel's
    ephemeral range (no outgoing connection takes it before its server binds),
    held by a lock in /tmp/tamo-test-ports, as the C++ tests take theirs."""
    folder = "/tmp/tamo-test-ports"
    os.makedirs(folder, exist_ok=True)
    try:
        os.chmod(folder, 0o1777)
    except OSError:
        pass
    for _ in range(2000):
        port = random.randint(20000, 32000)
        try:
            lock = open(os.path.join(folder, "%d.lock" % port), "a")
        except OSError:
            continue
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            # Without SO_REUSEADDR: a port that a closed connection still
            # holds (TIME_WAIT) is not free for a server that binds without it.
            with socket.socket() as s:
                s.bind(("127.0.0.1", port))
        except OSError:
            lock.close()
            continue
        _held.append(lock)
        return port
    raise RuntimeError("no free port between 20000 and 32000")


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
