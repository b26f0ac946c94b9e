#!/usr/bin/python3
"""Reads the sample robot's launch file as roslaunch does, for a table of
argument sets, and checks what each starts: the nodes, which of them are
required (when one ends, the launch ends), the core's URI in every node's
environment, "/use_sim_time", the robot description loaded and the options
of loop_exec, sim_host and the spawner (the default wait and controllers).

Usage: launch_config.py LAUNCH_FILE
Exit status 0 when every case holds, 1 naming each one that does not.
"""
import sys

import roslaunch.config
import rospkg

QLX_PORT = "23456"


def load(path, args):
    sys.argv = [sys.argv[0]] + args + ["qlx_port:=" + QLX_PORT]
    return roslaunch.config.load_config_default([path], None, verbose=False)


def main():
    path = sys.argv[1]
    urdf = rospkg.RosPack().get_path("tamo_config_files") + "/urdf/"
    with open(urdf + "tamo.urdf") as f:
        robot = f.read()
    with open(urdf + "tamo_sim.urdf") as f:
        simulated = f.read()
    core = ["qlx_core", "shm_topic_maker", "transmission_primer", "loop_exec", "controller_spawner"]
    cases = [
        # (arguments, nodes, required, /use_sim_time, description, loop_exec options, sim_host options)
        ([], core, {"qlx_core", "loop_exec"}, False, robot, "--rate 500", None),
        (["rate:=1000"], core, {"qlx_core", "loop_exec"}, False, robot, "--rate 1000", None),
        (["sim:=true"], core + ["sim_host"], {"qlx_core", "loop_exec", "sim_host"}, True, simulated,
         "--rate 500 --sim", ""),
        (["sim:=true", "fast:=true"], core + ["sim_host"], {"qlx_core", "loop_exec", "sim_host"}, True, simulated,
         "--rate 500 --sim", "--fast"),
        (["sim:=true", "robot_description:=" + urdf + "tamo.urdf"], core + ["sim_host"],
         {"qlx_core", "loop_exec", "sim_host"}, True, robot, "--rate 500 --sim", ""),
    ]
    problems = []
    for args, nodes, required, sim_time, description, loop_options, sim_options in cases:
        config = load(path, args)
        by_name = {n.name: n for n in config.nodes}
        found = {
            "nodes": sorted(by_name),
            "required": sorted(n.name for n in config.nodes if n.required),
            "/use_sim_time": config.params["/use_sim_time"].value,
            "description is the expected file": config.params["/robot_description"].value == description,
            "loop_exec options": " ".join(by_name["loop_exec"].args.split()),
            "sim_host options": " ".join(by_name["sim_host"].args.split()) if "sim_host" in by_name else None,
            "spawner arguments": " ".join(by_name["controller_spawner"].args.split()),
            "nodes without the core's URI": sorted(
                n.name for n in config.nodes
                if ("QLX_CORE_URI", "http://127.0.0.1:" + QLX_PORT) not in n.env_args),
        }
        wanted = {
            "nodes": sorted(nodes),
            "required": sorted(required),
            "/use_sim_time": sim_time,
            "description is the expected file": True,
            "loop_exec options": loop_options,
            "sim_host options": sim_options,
            "spawner arguments": "--timeout 60 sine",
            "nodes without the core's URI": [],
        }
        for key in wanted:
            if found[key] != wanted[key]:
                problems.append("%s: %s is %r, not %r" % (" ".join(args) or "(defaults)", key, found[key],
                                                          wanted[key]))
    for problem in problems:
        sys.stderr.write("launch_config: %s\n" % problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
