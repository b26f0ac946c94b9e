// The simulator host with the model plug-in, as processes against a real core
// and a real ROS master: one simulator per core, and a stop while the
// plug-in sets the robot up.
#include "sim_world.h"

#include <gtest/gtest.h>
#include <ros/master.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <robot_variables/BigEndian.h>
#include <test_support/description_slips.h>
#include <test_support/eventually.h>
#include <test_support/logger_services.h>
#include <test_support/pid_namespace.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>
#include <test_support/strenda_driver_node.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace tamo_gazebo_test
{
namespace
{
using test_support::ChildProcess;
using test_support::readFile;

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// A joint (a hinge by default) driven by the actuator plug-in `api` through
// a gear transmission, with the model plug-in (no handshake) and its SDF
// children.
std::string hingeRobot(const std::string& api, const std::string& joint = "hinge",
                       const std::string& pluginChildren = "")
{
  return robotXml(link("base") + link("arm") + revolute(joint, "base", "arm") +
                  "<transmission name=\"hinge_drive\"><type>tamo_hw_test/GearTransmission</type>"
                  "<joint name=\"" +
                  joint +
                  "\"><hardwareInterface>EffortJointInterface</hardwareInterface></joint>"
                  "<actuator name=\"hinge_motor\"><node name=\"/t/hinge_drive\"/><api name=\"" +
                  api +
                  "\"/></actuator></transmission>"
                  "<gazebo><plugin name=\"shared_memory_sim_interface\" filename=\"libtamo_gazebo.so\">" +
                  pluginChildren + "</plugin></gazebo>");
}

// The /clock messages heard.
class ClockCount
{
public:
  ClockCount() : spinner_(1)
  {
    sub_ = ros::NodeHandle().subscribe<rosgraph_msgs::Clock>("/clock", 100,
                                                             [this](const rosgraph_msgs::ClockConstPtr&) { ++count_; });
    spinner_.start();
  }
  // Waits until more messages than now have arrived.
  bool advances(int more = 200)
  {
    const int seen = count_.load();
    return test_support::eventually([&] { return count_.load() >= seen + more; }, 30.0);
  }

private:
  std::atomic<int> count_{ 0 };
  ros::Subscriber sub_;
  ros::AsyncSpinner spinner_;
};

class SimHostProcess : public ::testing::Test
{
protected:
  SimHostProcess() { test_support::processRosMaster("tamo_gazebo_sim_host_test"); }

  test_support::QlxCore core;
  test_support::TempDir dir{ "sim-host-process" };
};

TEST_F(SimHostProcess, ASecondSimulatorOnTheCoreIsRefusedAndTheRunningOneStepsOn)
{
  ros::param::set("/robot_description", hingeRobot("tamo_robot_interface/test_vorsa_renishaw"));
  ClockCount clock;
  const std::string firstOut = dir.path() + "/first.out";
  ChildProcess first({ SIM_HOST }, firstOut);
  ASSERT_TRUE(clock.advances()) << readFile(firstOut);

  // Refused before its node registers, naming the running host.
  auto second = test_support::run({ SIM_HOST, "--fast" }, 60.0);
  EXPECT_EQ(1, second.exitCode) << second.err;
  EXPECT_NE(std::string::npos,
            second.err.find("sim_host: Another simulator runs on this core: the simulator claim "
                            "/claim/simulator of the QLXCore at " +
                            core.uri() + " is held by sim_host (pid " + std::to_string(first.pid()) + " on host "))
      << second.err;
  EXPECT_TRUE(first.running()) << readFile(firstOut);
  EXPECT_TRUE(clock.advances()) << "the running host steps on: " << readFile(firstOut);

  // A host killed with SIGKILL gives its claim up, also while its parent has
  // not reaped it yet.
  first.signal(SIGKILL);
  ASSERT_TRUE(first.waitLeavingZombie(10.0));
  const std::string nextOut = dir.path() + "/next.out";
  ChildProcess next({ SIM_HOST }, nextOut);
  EXPECT_TRUE(clock.advances()) << readFile(nextOut);
  EXPECT_EQ(0, exitCode(next.stop(SIGTERM, 30.0))) << readFile(nextOut);
}

// The model plug-in builds the robot that the host built the world from,
// read from --param or --file, whatever "/robot_description" holds (nothing,
// or another robot, whose joint this world lacks); a plug-in entry that
// names another parameter is refused, naming both.
TEST_F(SimHostProcess, ThePluginReadsTheDescriptionTheWorldWasBuiltFrom)
{
  const std::string hinge = hingeRobot("tamo_robot_interface/test_vorsa_renishaw");
  const std::string elbow = hingeRobot("tamo_robot_interface/test_vorsa_renishaw", "elbow");
  const std::string hingeFile = test_support::writeFile(dir, "hinge.urdf", hinge);
  const std::string naming =
      hingeRobot("tamo_robot_interface/test_vorsa_renishaw", "hinge", "<robotParam>/robot_description</robotParam>");
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    std::string globalDescription;  // "/robot_description"; empty: unset
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
    { "--param, no /robot_description", { "--param", "/my_desc" }, "", 0, "sim_host: 200 steps" },
    { "--param, another robot in /robot_description", { "--param", "/my_desc" }, elbow, 0, "sim_host: 200 steps" },
    { "--param relative to the host's namespace", { "--param", "my_desc" }, elbow, 0, "sim_host: 200 steps" },
    { "--file, no /robot_description", { "--file", hingeFile }, "", 0, "sim_host: 200 steps" },
    { "--file, another robot in /robot_description", { "--file", hingeFile }, elbow, 0, "sim_host: 200 steps" },
    { "a plug-in entry naming another parameter",
      { "--param", "/my_naming_desc" },
      hinge,
      1,
      "sim_host: model plug-in \"shared_memory_sim_interface\" reads the robot description from the parameter "
      "\"/robot_description\" (its robotParam), but the world is built from the parameter \"/my_naming_desc\"; "
      "remove its robotParam or load the world from that parameter" },
  };
  ros::param::set("/my_desc", hinge);
  ros::param::set("/my_naming_desc", naming);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    if (c.globalDescription.empty())
      ros::param::del("/robot_description");
    else
      ros::param::set("/robot_description", c.globalDescription);
    std::vector<std::string> argv{ SIM_HOST, "--fast", "--steps", "200" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto host = test_support::run(argv, 60.0);
    EXPECT_EQ(c.status, host.exitCode) << host.err;
    EXPECT_NE(std::string::npos, host.err.find(c.message)) << host.err;
  }
}

// A host in another PID namespace (a container sharing the network and
// /dev/shm) holds the core while it runs. Stopped longer than its claim's
// lease, another host takes the core over; once it goes on, it ends with the
// cause and status 1, under its own node name or under the new host's,
// without a word to the ROS master that would shut the new host's node
// down: the new host steps on.
TEST_F(SimHostProcess, AHostStoppedInAnotherPidNamespaceEndsOnceAnotherTookItsClaim)
{
  const std::string refused = test_support::pidNamespaceRefused();
  if (!refused.empty())
    GTEST_SKIP() << "This machine does not let a test start a program in a PID namespace of its own: " << refused;
  ros::param::set("/robot_description", hingeRobot("tamo_robot_interface/test_vorsa_renishaw"));
  ClockCount clock;
  for (const bool ownName : { true, false })
  {
    SCOPED_TRACE(ownName ? "a name of its own" : "the new host's name");
    const std::string firstOut = dir.path() + "/first" + std::to_string(ownName) + ".out";
    // With a name of its own, the resumed host is to end by its claim alone.
    std::vector<std::string> firstArgs{ SIM_HOST };
    if (ownName)
      firstArgs.push_back("__name:=sim_host_in_namespace");
    ChildProcess first(test_support::inOwnPidNamespace(firstArgs), firstOut);
    ASSERT_TRUE(clock.advances()) << readFile(firstOut);
    const pid_t firstHost = test_support::unsharedProgram(first.pid());
    ASSERT_GT(firstHost, 0) << readFile(firstOut);
    ASSERT_EQ(0, ::kill(firstHost, SIGSTOP));

    const std::string nextOut = dir.path() + "/next" + std::to_string(ownName) + ".out";
    ChildProcess next({ SIM_HOST }, nextOut);
    ASSERT_TRUE(clock.advances()) << readFile(nextOut);
    ASSERT_EQ(0, ::kill(firstHost, SIGCONT));
    ASSERT_TRUE(first.wait(30.0)) << readFile(firstOut);
    const std::string firstLog = readFile(firstOut);
    EXPECT_EQ(1, exitCode(first.status())) << firstLog;
    const bool claimTaken =
        firstLog.find(
            "Another simulator took this core's simulator claim over while this one did not renew it "
            "(stopped for 3 s or more). Stopping the simulation.") != std::string::npos;
    // Under the new host's name, the master may have told it first.
    const bool nodeTaken =
        firstLog.find("sim_host: ROS shut the node /gazebo down: another node registered under its name") !=
        std::string::npos;
    EXPECT_TRUE(claimTaken || (!ownName && nodeTaken)) << firstLog;

    // The new host's node is still the master's /gazebo and answers.
    std::vector<std::string> nodes;
    ASSERT_TRUE(ros::master::getNodes(nodes));
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), "/gazebo"), nodes.end()) << readFile(nextOut);
    EXPECT_EQ("", test_support::useLoggerServices("/gazebo")) << readFile(nextOut);
    EXPECT_TRUE(clock.advances()) << "the new host steps on: " << readFile(nextOut);
    EXPECT_EQ(0, exitCode(next.stop(SIGTERM, 30.0))) << readFile(nextOut);
  }
}

// An arm whose description has a slip in a moment (the elbow's 0.00244317
// kg·m² written 000244317) diverges under gravity with the model plug-in
// playing its drivers: the host stops by name with status 1, and no joint
// state in shared memory is ever beyond what a robot reaches or not finite
// (read while it runs and once it ended; each gear turns its motor twice
// the joint's angle). The physics engine aborted a few hundred steps after
// the plug-in had written such states.
TEST_F(SimHostProcess, ADivergingSimulationStopsByNameAndNoWildStateReachesSharedMemory)
{
  std::ifstream in(ROBOTS_DIR "/arm7.urdf");
  std::stringstream text;
  text << in.rdbuf();
  std::string arm = test_support::slipped(text.str(), "elbow_link", "izz", test_support::Slip::DroppedPoint);
  std::string drives = "<gazebo><plugin name=\"shared_memory_sim_interface\" filename=\"libtamo_gazebo.so\"/></gazebo>";
  QLX::QLXClient client(core.uri());
  std::vector<std::string> nodes;
  for (int j = 1; j <= 7; ++j)
  {
    const std::string joint = "joint_" + std::to_string(j), node = "/arm/" + joint;
    drives += "<transmission name=\"" + joint + "_drive\"><type>tamo_hw_test/GearTransmission</type><joint name=\"" +
              joint + "\"><hardwareInterface>EffortJointInterface</hardwareInterface></joint><actuator name=\"" +
              joint + "_motor\"><node name=\"" + node +
              "\"/><api name=\"tamo_robot_interface/sample_strenda_rotary\"/></actuator></transmission>";
    test_support::makeStrendaNode(client, node, test_support::StrendaNode::Rotary);
    nodes.push_back(node);
  }
  arm.insert(arm.rfind("</robot>"), drives);

  struct Field
  {
    std::string name;
    QLX::Resource resource;
    double bound;
  };
  std::vector<Field> fields;
  for (const auto& node : nodes)
  {
    for (const auto& [field, bound] :
         { std::make_pair("/JointAPS_Angle_Rad", 2 * 1e9), std::make_pair("/JointAPS_Vel_Radps", 2 * 1e6) })
      fields.push_back({ node + field, client.getResource(node + field), bound });
  }
  std::atomic<bool> ended{ false };
  std::vector<std::string> wild;
  const auto look = [&] {
    for (auto& f : fields)
    {
      const float v = robot_variable_qlx::big_endian::load<float>(f.resource.getPtr(QLX::Resource::READ));
      if (!(std::abs(v) <= f.bound) && wild.size() < 10)
        wild.push_back(f.name + " = " + std::to_string(v));
    }
  };
  std::thread reader([&] {
    while (!ended.load())
    {
      look();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const std::string out = dir.path() + "/arm.out";
  ChildProcess host({ SIM_HOST, "--fast", "--steps", "3000", "--file", test_support::writeFile(dir, "arm.urdf", arm) },
                    out);
  const bool done = host.wait(60.0);
  ended = true;
  reader.join();
  ASSERT_TRUE(done) << readFile(out);
  look();
  const std::string said = readFile(out);
  EXPECT_EQ(std::vector<std::string>{}, wild);
  ASSERT_TRUE(WIFEXITED(host.status())) << "ended by signal " << WTERMSIG(host.status()) << ": " << said;
  EXPECT_EQ(1, WEXITSTATUS(host.status())) << said;
  EXPECT_NE(std::string::npos, said.find("sim_host: the simulation diverged at step ")) << said;
  EXPECT_NE(std::string::npos, said.find("the most unusual first: link \"elbow_link\"")) << said;
}

// SIGINT or SIGTERM while the plug-in builds the robot (an actuator sets up),
// the core stopped first as a terminal's Ctrl-C stops it: a stop, with status
// 0 and no error line, though the robot then cannot be built.
TEST_F(SimHostProcess, AStopWhileThePluginBuildsTheRobotIsAStop)
{
  ros::param::set("/robot_description", hingeRobot("tamo_loop_test_plugins/holding_actuator"));
  for (const int sig : { SIGINT, SIGTERM })
  {
    SCOPED_TRACE(strsignal(sig));
    test_support::QlxCore caseCore;
    const std::string out = dir.path() + "/hold-" + std::to_string(sig) + ".out";
    ChildProcess host({ SIM_HOST }, out);
    ASSERT_TRUE(test_support::eventually(
        [&] { return readFile(out).find("holding /t/hinge_drive") != std::string::npos || !host.running(); }, 30.0))
        << readFile(out);
    ASSERT_TRUE(host.running()) << readFile(out);
    caseCore.stop(SIGINT);
    host.signal(sig);
    ASSERT_TRUE(host.wait(30.0)) << readFile(out);
    const std::string text = readFile(out);
    EXPECT_EQ(0, exitCode(host.status())) << text;
    EXPECT_EQ(std::vector<std::string>{}, test_support::errorLines(text)) << text;
    EXPECT_EQ(std::string::npos, text.find("Exception")) << text;
    EXPECT_NE(std::string::npos, text.find("sim_host: stopped by signal while loading\n")) << text;
  }
}

}  // namespace
}  // namespace tamo_gazebo_test
