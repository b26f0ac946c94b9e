#!/usr/bin/python3
"""Watches a running sample robot through ROS and checks what it publishes.

Usage: launch_watch.py sim [--settle S] [--window S] [--timeout S]
       launch_watch.py wall [--timeout S]
       launch_watch.py running NAME... [--timeout S] [--while-pid PID]

sim:  once the simulated time on /clock is past the settling time, records
      the wrists' joint commands and joint states over a window of simulated
      time: each wrist follows its command of the same cycle within 0.05 rad
      and swings by more than 0.1 rad (the sine controller moves it); every
      joint-state stamp is simulated time, above 0 and at most 0.25 s past the
      window's end, and their median is within 0.25 s of the /clock before
      them (single messages can wait behind others in this watcher).
wall: the joint-state stamps are wall-clock time, within 2 s of now.
running: waits until the controller manager lists each controller NAME as
      running, asking it every 0.1 s from this one process (a rosservice
      call each time would cost a Python start-up), while process PID runs.

Exit status 0 when the checks hold, 1 (with the reason) when not.
"""
import argparse
import os
import sys
import threading
import time

import rospy
from controller_manager_msgs.srv import ListControllers
from rosgraph_msgs.msg import Clock
from sensor_msgs.msg import JointState

WRISTS = ["left_wrist_roll", "left_wrist_pitch", "right_wrist_roll", "right_wrist_pitch"]
TOLERANCE = 0.05  # rad, command against simulated angle of the same cycle
SWING = 0.1  # rad, the least a wrist moves over the window
STAMP_TO_CLOCK = 0.25  # s of simulated time (wall time would be some 1e9 s off)


class Watch:
    def __init__(self):
        self.lock = threading.Lock()
        self.clock = None  # s, the last /clock
        self.recording = False
        self.commands, self.states = {}, {}  # stamp (ns) -> {joint: position}
        self.stamp_gaps = []  # stamp - /clock before it, s
        self.wall_gaps = []  # stamp - wall time at arrival, s
        # The newest tick only: a backlog would make the clock look late.
        rospy.Subscriber("/clock", Clock, self.on_clock, queue_size=1)
        rospy.Subscriber("/hardware_joint_states", JointState, self.on_states, queue_size=1000)
        rospy.Subscriber("/hardware_joint_commands", JointState, self.on_commands, queue_size=1000)

    def on_clock(self, m):
        with self.lock:
            self.clock = m.clock.to_sec()

    def keep(self, m, into):
        into[m.header.stamp.to_nsec()] = {n: p for n, p in zip(m.name, m.position) if n in WRISTS}

    def on_states(self, m):
        with self.lock:
            self.wall_gaps.append(m.header.stamp.to_sec() - time.time())
            if self.recording:
                self.keep(m, self.states)
                if self.clock is not None:
                    self.stamp_gaps.append(m.header.stamp.to_sec() - self.clock)

    def on_commands(self, m):
        with self.lock:
            if self.recording:
                self.keep(m, self.commands)

    def sim_time(self):
        with self.lock:
            return -1.0 if self.clock is None else self.clock


def wait_until(predicate, deadline):
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def check_sim(watch, args, deadline):
    if not wait_until(lambda: watch.sim_time() > args.settle, deadline):
        return "simulated time did not pass %g s (it is at %g s)" % (args.settle, watch.sim_time())
    with watch.lock:
        watch.recording = True
        start = watch.clock
    if not wait_until(lambda: watch.sim_time() > start + args.window, deadline):
        return "the simulation stalled at %g s" % watch.sim_time()
    with watch.lock:
        watch.recording = False
        end = watch.clock
        stamps = [t * 1e-9 for t in watch.states]
        pairs = [(watch.commands[t], watch.states[t]) for t in set(watch.commands) & set(watch.states)]
        gaps = list(watch.stamp_gaps)
    errors = [abs(c[j] - s[j]) for c, s in pairs for j in WRISTS if j in c and j in s]
    swings = {j: [s[j] for _, s in pairs if j in s] for j in WRISTS}
    print("wrists: %d cycles from %.3f s of simulated time, largest tracking error %.4f rad, swings %s" % (
        len(pairs), start, max(errors, default=float("nan")),
        ", ".join("%s %.3f rad" % (j, max(v) - min(v)) for j, v in swings.items() if v)))
    if len(pairs) < 100:
        return "only %d cycles with both a command and a state of the wrists" % len(pairs)
    if max(errors) > TOLERANCE:
        return "a wrist is %.4f rad off its command (at most %g)" % (max(errors), TOLERANCE)
    still = [j for j, v in swings.items() if not v or max(v) - min(v) <= SWING]
    if still:
        return "the wrists %s did not swing by more than %g rad" % (", ".join(still), SWING)
    outside = [s for s in stamps if not 0.0 < s <= end + STAMP_TO_CLOCK]
    if outside:
        return "a joint-state stamp, %.4f s, is not simulated time (0 s to %.3f s)" % (outside[0], end)
    gaps.sort()
    median = gaps[len(gaps) // 2]
    print("joint-state stamps against /clock: %d samples, median gap %.4f s, largest %.4f s" % (
        len(gaps), median, max(gaps, key=abs)))
    if abs(median) > STAMP_TO_CLOCK:
        return "the joint-state stamps are %.4f s (median) from the simulated time on /clock" % median
    return None


def check_wall(watch, deadline):
    if not wait_until(lambda: len(watch.wall_gaps) >= 50, deadline):
        return "fewer than 50 joint states arrived"
    with watch.lock:
        worst = max(watch.wall_gaps, key=abs)
    print("joint-state stamps against the wall clock: largest gap %.4f s" % worst)
    if abs(worst) > 2.0:
        return "a joint-state stamp is %.4f s from the wall clock" % worst
    return None


def check_running(args, deadline):
    states = {}
    while True:
        try:
            answer = rospy.ServiceProxy("/controller_manager/list_controllers", ListControllers)()
            states = {c.name: c.state for c in answer.controller}
        except (rospy.ROSException, rospy.ServiceException, OSError):
            pass
        if all(states.get(name) == "running" for name in args.names):
            return None
        if args.while_pid and not os.path.exists("/proc/%d" % args.while_pid):
            return "process %d ended" % args.while_pid
        if time.monotonic() > deadline:
            return "not running: %s (listed: %s)" % (
                ", ".join(n for n in args.names if states.get(n) != "running"),
                ", ".join("%s %s" % item for item in sorted(states.items())) or "none")
        time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mode", choices=["sim", "wall", "running"])
    parser.add_argument("names", nargs="*", help="running: the controllers")
    parser.add_argument("--while-pid", type=int, default=0)
    parser.add_argument("--settle", type=float, default=31.0)
    parser.add_argument("--window", type=float, default=2.0)
    parser.add_argument("--timeout", type=float, default=120.0)
    args = parser.parse_args()
    if (args.mode == "running") != bool(args.names):
        parser.error("controller names go with running, and only with it")
    deadline = time.monotonic() + args.timeout
    if args.mode == "running":
        problem = check_running(args, deadline)
    else:
        rospy.init_node("launch_watch", anonymous=True, disable_signals=True, disable_rostime=True)
        watch = Watch()
        problem = check_sim(watch, args, deadline) if args.mode == "sim" else check_wall(watch, deadline)
        rospy.signal_shutdown("done")
    if problem:
        sys.stderr.write("launch_watch: %s\n" % problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
