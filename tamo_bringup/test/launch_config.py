#!/usr/bin/python3
"""Reads the sample robot's launch file as roslaunch does, for a table of
argument sets, and checks what each starts: the nodes, which of them are
required (when one ends, the launch ends), the core's URI in every node's
environment, what the guard loads ("/use_sim_time", the robot description
file, the controllers file), that roslaunch itself sets no parameter of the
system (a second launch on a running one's master must change none), and the
options of loop_exec, sim_host and the spawner (the default wait and
controllers); sim and fast as roslaunch takes booleans (1, TRUE), and
controllers:=none without a spawner.
Also: the arguments that `roslaunch --ros-args` lists are all optional and
documented; and the controllers file defines an example of each sample
controller that is installed, each named in the README.

Usage: launch_config.py LAUNCH_FILE README
Exit status 0 when every case holds, 1 naming each one that does not.
"""
import re
import shlex
import sys
import xml.etree.ElementTree as ET

import roslaunch.arg_dump
import roslaunch.config
import rospkg
import yaml

QLX_PORT = "23456"


def load(path, args):
    sys.argv = [sys.argv[0]] + args + ["qlx_port:=" + QLX_PORT]
    return roslaunch.config.load_config_default([path], None, verbose=False)


def arguments_problems(path):
    problems = []
    for name, (doc, default) in sorted(roslaunch.arg_dump.get_args([path]).items()):
        if not default:
            problems.append("roslaunch --ros-args lists %s as a required argument" % name)
        if not doc:
            problems.append("roslaunch --ros-args lists %s undocumented" % name)
    return problems


def controllers_problems(path, readme):
    """The controllers file against the installed sample controllers and the
    README's "Installing and launching"."""
    plugins = rospkg.RosPack().get_path("controller_interface_test_plugins") + "/controller_plugins.xml"
    installed = {c.get("name") for c in ET.parse(plugins).getroot().iter("class")}
    with open(path) as f:
        defined = {name: value.get("type") for name, value in yaml.safe_load(f).items() if isinstance(value, dict)}
    with open(readme) as f:
        section = re.search(r"^## Installing and launching\n(.*?)^## ", f.read(), re.S | re.M).group(1)
    problems = []
    for controller_type in sorted(installed - set(defined.values())):
        problems.append("controllers.yaml defines no example of the installed %s" % controller_type)
    for name, controller_type in sorted(defined.items()):
        if controller_type not in installed:
            problems.append("controllers.yaml: %s is a %s, not an installed sample controller" % (name, controller_type))
        if "`%s`" % name not in section:
            problems.append("the README's \"Installing and launching\" does not name the controller `%s`" % name)
    return problems


def main():
    path, readme = sys.argv[1], sys.argv[2]
    urdf = rospkg.RosPack().get_path("tamo_config_files") + "/urdf/"
    robot, simulated = urdf + "tamo.urdf", urdf + "tamo_sim.urdf"
    controllers = rospkg.RosPack().get_path("tamo_bringup") + "/config/controllers.yaml"
    core = ["guard", "qlx_core", "shm_topic_maker", "transmission_primer", "loop_exec", "controller_spawner"]
    cases = [
        # (arguments, nodes, required, /use_sim_time, description, loop_exec options, sim_host options)
        ([], core, {"guard", "qlx_core", "loop_exec"}, False, robot, "--rate 500", None),
        (["controllers:=none"], core[:-1], {"guard", "qlx_core", "loop_exec"}, False, robot, "--rate 500", None),
        (["rate:=1000"], core, {"guard", "qlx_core", "loop_exec"}, False, robot, "--rate 1000", None),
        (["sim:=true"], core + ["sim_host"], {"guard", "qlx_core", "loop_exec", "sim_host"}, True, simulated,
         "--rate 500 --sim", ""),
        (["sim:=true", "fast:=true"], core + ["sim_host"], {"guard", "qlx_core", "loop_exec", "sim_host"}, True, simulated,
         "--rate 500 --sim", "--fast"),
        (["sim:=1", "fast:=TRUE"], core + ["sim_host"], {"guard", "qlx_core", "loop_exec", "sim_host"}, True, simulated,
         "--rate 500 --sim", "--fast"),
        (["sim:=True", "fast:=0", "controllers:=none"], core[:-1] + ["sim_host"],
         {"guard", "qlx_core", "loop_exec", "sim_host"}, True, simulated, "--rate 500 --sim", ""),
        (["sim:=true", "robot_description:=" + urdf + "tamo.urdf"], core + ["sim_host"],
         {"guard", "qlx_core", "loop_exec", "sim_host"}, True, robot, "--rate 500 --sim", ""),
    ]
    problems = arguments_problems(path) + controllers_problems(controllers, readme)
    for args, nodes, required, sim_time, description, loop_options, sim_options in cases:
        config = load(path, args)
        # The guard's name is unique to each launch.
        by_name = {"guard" if n.type == "launch_guard" else n.name: n for n in config.nodes}
        guard = shlex.split(by_name["guard"].args)
        given = dict(zip(guard[::2], guard[1::2]))
        found = {
            "nodes": sorted(by_name),
            "required": sorted(name for name, n in by_name.items() if n.required),
            "/use_sim_time": given.get("--sim").lower() in ("true", "1"),
            "description is the expected file": given.get("--description") == description,
            "controllers file": given.get("--controllers-file"),
            "parameters that roslaunch sets": sorted(p for p in config.params if p not in ("/rosversion", "/rosdistro")),
            "loop_exec options": " ".join(by_name["loop_exec"].args.split()),
            "sim_host options": " ".join(by_name["sim_host"].args.split()) if "sim_host" in by_name else None,
            "spawner arguments": (" ".join(by_name["controller_spawner"].args.split())
                                  if "controller_spawner" in by_name else None),
            "nodes without the core's URI": sorted(
                n.name for n in config.nodes
                if ("QLX_CORE_URI", "http://127.0.0.1:" + QLX_PORT) not in n.env_args),
        }
        wanted = {
            "nodes": sorted(nodes),
            "required": sorted(required),
            "/use_sim_time": sim_time,
            "description is the expected file": True,
            "controllers file": controllers,
            "parameters that roslaunch sets": [],
            "loop_exec options": loop_options,
            "sim_host options": sim_options,
            "spawner arguments": "--timeout 60 sine" if "controller_spawner" in nodes else None,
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
