// loop_exec running the robot: its rate, the controllers it serves, the
// step trigger it arms in simulation, and how it stops.
#include "loop_exec_run_fixture.h"

#include <test_support/free_port.h>
#include <test_support/nested_elements.h>

#include <sensor_msgs/JointState.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace loop_exec_test
{
namespace
{
double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// At the given rate "rtt_rate" carries periods of 1/rate; the spawned sine
// controller moves the joint commands; SIGINT, and SIGTERM alike, end the
// program cleanly with status 0.
TEST_F(LoopExecRun, RunsAtTheRateUntilInterrupted)
{
  struct Case
  {
    std::vector<std::string> args;
    double period;
    int stopSignal;
  };
  const Case cases[] = { { {}, 0.002, SIGINT }, { { "--rate", "1000" }, 0.001, SIGTERM } };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.period);
    RateListener rate;
    std::mutex mutex;
    std::vector<double> commands;
    ros::NodeHandle nh;
    ros::Subscriber sub = nh.subscribe<sensor_msgs::JointState>("/hardware_joint_commands", 100,
                                                                [&](const sensor_msgs::JointState::ConstPtr& m) {
                                                                  std::lock_guard<std::mutex> lock(mutex);
                                                                  if (!m->position.empty())
                                                                    commands.push_back(m->position[0]);
                                                                });
    auto loop = start(c.args);
    ASSERT_TRUE(eventually([&] { return rate.values().size() >= 200; })) << readFile(output());
    EXPECT_NEAR(c.period, median(rate.values()), c.period / 4);

    ros::param::set("/sine/type", "controller_interface_test_plugins/SinePositionController");
    ros::param::set("/sine/joints", std::vector<std::string>{ "joint_0", "joint_1", "joint_2", "joint_3" });
    ros::param::set("/sine/amplitude", 0.2);
    ros::param::set("/sine/frequency", 2.0);
    auto spawned = test_support::run({ SPAWNER, "--timeout", "10", "sine" }, 30.0);
    EXPECT_EQ(0, spawned.exitCode) << spawned.err;
    EXPECT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      auto [lo, hi] = std::minmax_element(commands.begin(), commands.end());
      return lo != commands.end() && *hi - *lo > 0.1;
    })) << "the sine controller moves the first joint's command";
    ros::param::del("/sine");

    loop.signal(c.stopSignal);
    ASSERT_TRUE(loop.wait(10.0));
    EXPECT_TRUE(WIFEXITED(loop.status()));
    EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
    const std::string log = readFile(output());
    EXPECT_NE(std::string::npos, log.find(logLine("Controller manager has stopped running! Stopping loop exec.")));
    EXPECT_EQ(std::string::npos, log.find("left the Running state")) << log;
    std::remove(output().c_str());
  }
}

// SIGINT or SIGTERM while the robot is being built (an actuator plug-in
// sets up) is a stop: status 0 and no error line, also when the failures it
// brings follow (a terminal's Ctrl-C stops the core too).
TEST_F(LoopExecRun, AStopWhileDeployingEndsItWithStatusZeroAndNoErrorLine)
{
  ros::param::set("/robot_description", loop_test::reducerRobot(2, "tamo_loop_test_plugins/holding_actuator"));
  struct Case
  {
    int signal;
    bool coreStopped;  // first, as a Ctrl-C to the whole process group does
  };
  const Case cases[] = { { SIGINT, true }, { SIGTERM, true }, { SIGINT, false } };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.coreStopped ? ", core stopped" : ""));
    test_support::QlxCore core;
    auto loop = start({});
    ASSERT_TRUE(
        eventually([&] { return readFile(output()).find("holding /test/actuator_0") != std::string::npos; }, 30.0))
        << readFile(output());
    if (c.coreStopped)
      core.stop(SIGINT);
    loop.signal(c.signal);
    ASSERT_TRUE(loop.wait(30.0)) << readFile(output());
    const std::string log = readFile(output());
    ASSERT_TRUE(WIFEXITED(loop.status())) << log;
    EXPECT_EQ(0, WEXITSTATUS(loop.status())) << log;
    EXPECT_EQ(std::vector<std::string>{}, test_support::errorLines(log)) << log;
    std::remove(output().c_str());
  }
}

// In simulation the step trigger is armed on every heart beat.
TEST_F(LoopExecRun, SimulationArmsTheStepTrigger)
{
  auto loop = start({ "--sim", "--rate", "200" });
  QLX::QLXClient client(core_.uri());
  std::unique_ptr<QLX::Resource> trigger;
  ASSERT_TRUE(eventually([&] {
    try
    {
      trigger = std::make_unique<QLX::Resource>(client.getResource("/sim/trigger/update_trigger"));
      return true;
    }
    catch (const QLX::QLXException&)
    {
      return false;
    }
  })) << readFile(output());
  auto* bytes = static_cast<volatile unsigned char*>(trigger->getPtr(QLX::Resource::WRITE));
  for (int step = 0; step < 5; ++step)
  {
    ASSERT_TRUE(eventually([&] { return bytes[0] == 0 && bytes[1] == 1; })) << readFile(output());
    bytes[1] = 0;  // the simulator took its step
  }
  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0));
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
}

// A cycle that throws takes the controller manager out of Running: the
// launcher ends soon after with a failure status of its own.
TEST_F(LoopExecRun, FailingCycleEndsTheLauncherWithAFailureStatus)
{
  ros::param::set("/robot_description", loop_test::reducerRobot(4, "tamo_loop_test_plugins/throwing_actuator"));
  ros::param::set("/throwing_actuator/cycles", 500);
  RateListener rate;
  auto loop = start({});
  ASSERT_TRUE(loop.wait(30.0)) << readFile(output());
  const auto ended = Clock::now();
  ASSERT_TRUE(WIFEXITED(loop.status()));
  EXPECT_EQ(2, WEXITSTATUS(loop.status()));
  const std::string log = readFile(output());
  EXPECT_NE(std::string::npos, log.find("failing after 500 cycles")) << log;
  EXPECT_NE(std::string::npos, log.find(logLine("Controller manager has stopped running! Stopping loop exec."))) << log;
  EXPECT_NE(std::string::npos,
            log.find(logLine("The controller manager left the Running state (now Exception): exiting with status 2.")))
      << log;
  ASSERT_FALSE(rate.values().empty()) << "the loop ran before it failed";
  EXPECT_LT(std::chrono::duration<double>(ended - rate.last()).count(), 1.0)
      << "the launcher ends within a second of the last cycle";
}

// A robot that cannot be configured stops the launcher before timer 0 starts;
// without a core to claim, nothing is deployed.
TEST_F(LoopExecRun, ConfigurationFailuresStopTheLauncher)
{
  struct Case
  {
    const char* what;
    std::optional<std::string> description;  // none: no parameter
    bool coreRunning;
    std::string reason;  // a part of what the launcher writes, when given
  };
  const std::string deep = "<robot name='deep'>" + test_support::nestedElements(50000);
  const std::string configureFailed = "Error encountered during configure hook for controller_manager component!";
  // The test robot with one more joint, on the line of its own before "</robot>".
  const auto withJoint = [](const std::string& parent, const std::string& child) {
    std::string urdf = loop_test::reducerRobot(2);
    return urdf.insert(urdf.rfind("</robot>"), "<joint name=\"extra\" type=\"fixed\"><parent link=\"" + parent +
                                                   "\"/><child link=\"" + child + "\"/></joint>\n");
  };
  const Case cases[] = {
    { "no robot description", std::nullopt, true, "" },
    { "a description nested 50,000 elements deep", deep + "</robot>", true, "" },
    { "an unreadable robot description", "<robot name='broken'><transmission", true, "" },
    { "an actuator plug-in that does not exist", loop_test::reducerRobot(2, "no_such_package/no_such_actuator"), true,
      "" },
    { "a joint from a link to itself", withJoint("link_0", "link_0"), true,
      "Invalid robot description: the robot description's joint extra (line 18) has link link_0 as both its parent "
      "and its child; a robot's joints must form a tree." },
    { "a joint that closes a loop", withJoint("link_0", "link_1"), true,
      "Invalid robot description: the robot description's joint extra (line 18) gives link link_1 a second parent "
      "(joint joint_1 (line 7) is its parent joint already); a robot's joints must form a tree." },
    { "no QLXCore", "<robot name='empty'/>", false, "" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    if (c.description)
      ros::param::set("/robot_description", *c.description);
    else
      ros::param::del("/robot_description");
    std::unique_ptr<loop_exec_test::ScopedEnvironment> env;
    if (!c.coreRunning)
      env = std::make_unique<loop_exec_test::ScopedEnvironment>(std::map<std::string, std::string>{
          { "QLX_CORE_URI", "http://127.0.0.1:" + std::to_string(test_support::freePort()) } });
    RateListener rate;
    auto r = test_support::run({ program() }, 60.0);
    EXPECT_EQ(1, r.exitCode) << r.err;
    if (c.coreRunning)
      EXPECT_NE(std::string::npos, r.err.find(logLine(configureFailed))) << r.err;
    else
      EXPECT_NE(std::string::npos, r.err.find("Unable to claim the QLXCore at " + QLX::localCoreUri())) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Controller manager has stopped running!")) << r.err;
    EXPECT_TRUE(rate.values().empty());
  }
}

// A force-torque sensor whose calibration file is a FIFO (no writer ever
// comes): the launcher names the file and ends by itself.
TEST_F(LoopExecRun, ACalibrationFileThatIsNoRegularFileEndsTheLauncher)
{
  test_support::TempDir packages("loop-exec-config");
  const std::string config = packages.path() + "/tamo_config_files";
  ASSERT_EQ(0, ::mkdir(config.c_str(), 0700));
  test_support::writeFile(packages, "tamo_config_files/package.xml",
                          "<package format=\"2\"><name>tamo_config_files</name><version>0.0.1</version>"
                          "<description>test</description><maintainer email=\"t@t.invalid\">t</maintainer>"
                          "<license>none</license></package>\n");
  ASSERT_EQ(0, ::mkdir((config + "/ati_config").c_str(), 0700));
  ASSERT_EQ(0, ::mkfifo((config + "/ati_config/7.cal").c_str(), 0600));
  const char* packagePath = std::getenv("ROS_PACKAGE_PATH");
  ScopedEnvironment env(
      { { "ROS_PACKAGE_PATH", packages.path() + (packagePath ? std::string(":") + packagePath : "") } });
  std::string description = loop_test::reducerRobot(1);
  description.insert(description.rfind("</robot>"),
                     "<gazebo reference=\"link_0\"><sensor type=\"force_torque\" name=\"l_foot\">"
                     "<api name=\"ati_ft_interface/ATIFtInterface\"/><node id=\"/l_leg/ft\"/>"
                     "<sensor_number id=\"7\"/></sensor></gazebo>\n");
  ros::param::set("/robot_description", description);

  auto r = test_support::run({ program() }, 30.0);
  EXPECT_EQ(1, r.exitCode) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("ATI config file " + config + "/ati_config/7.cal cannot be read: not a regular file!"))
      << r.err;
}

}  // namespace
}  // namespace loop_exec_test
