// How the plug-in is loaded and what its Init reports when the robot
// interface cannot be initialised.
#include "sim_interface_plugin_fixture.h"

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace tamo_gazebo_test
{
namespace
{
// Init's errors, by what the robot interface's initialisation raises.
TEST_F(PluginTest, InitTranslatesTheRobotInterfaceErrors)
{
  // Builds one transmission element whose actuator uses the recording actuator api; each case
  // varies only the transmission type, the joint and the hardware-interface children.
  auto transmission = [](const std::string& type, const std::string& joint, const std::string& interfaces) {
    return "<transmission name=\"t1\"><type>" + type + "</type><joint name=\"" + joint + "\">" + interfaces +
           "</joint><actuator name=\"a1\"><node name=\"/t/a1\"/><api name=\"tamo_test/recording_actuator\"/>"
           "</actuator></transmission>";
  };
  // The third case repeats this element so that the hinge has two hardware interfaces.
  const std::string effort = "<hardwareInterface>EffortJointInterface</hardwareInterface>";
  struct Case
  {
    std::string what;
    std::string more;
    std::string qlxText;     // whole text of the QLX::QLXException; empty: another exception
    std::string textPrefix;  // beginning of the text of any exception
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "initialisation that fails", transmission("tamo_test/RecordingTransmission", "ghost", effort),
      "Fatal QLXException encountered while initializing the RobotInterface for sim: RobotSimInterface failed to "
      "initialize, exiting",
      "" },
    { "HardwareInterfaceException", transmission("tamo_test/NoSuchTransmission", "hinge", effort), "",
      "Fatal HardwareInterfaceException encountered while initailizing the RobotInterface for sim: Failed to "
      "create transmission loader of type tamo_test/NoSuchTransmission" },
    { "std::runtime_error", transmission("tamo_test/RecordingTransmission", "hinge", effort + effort), "",
      "Joint hingehas multiple hardware interfaces, the sim interface only allows 1 currently!" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    RobotOptions options;
    options.more = c.more;
    // Each case starts from a fresh plug-in and world, so a case whose Init threw leaves nothing
    // behind for the next.
    plugin.reset();
    sim.reset();
    load(robot(options));
    std::string text;
    bool qlx = false;
    try
    {
      // Every case must throw, so reaching the next line is itself a failure.
      plugin->Init();
      ADD_FAILURE() << "Init did not throw";
    }
    catch (const QLX::QLXException& e)
    {
      qlx = true;
      text = e.what();
    }
    catch (const std::runtime_error& e)
    {
      // Requires exactly std::runtime_error: an exception of a derived type that was not caught
      // above fails here.
      EXPECT_EQ(typeid(std::runtime_error), typeid(e));
      text = e.what();
    }
    // The first case compares the whole QLX text. The HardwareInterfaceException case arrives as a
    // QLXException whose text only has to begin with textPrefix. The last case must not be a
    // QLXException and must match exactly.
    if (!c.qlxText.empty())
    {
      EXPECT_TRUE(qlx);
      EXPECT_EQ(c.qlxText, text);
    }
    else if (c.what == "HardwareInterfaceException")
    {
      EXPECT_TRUE(qlx);
      // rfind from position 0 can only match at index 0, so a result of 0 means the text begins
      // with the prefix.
      EXPECT_EQ(0u, text.rfind(c.textPrefix, 0)) << text;
    }
    else
    {
      EXPECT_FALSE(qlx);
      EXPECT_EQ(c.textPrefix, text);
    }
  }
}

// Gazebo's way in: the library's RegisterPlugin, found by file name.
TEST_F(PluginTest, SimulatorLoadsThePluginThroughRegisterPlugin)
{
  ros::param::set("/robot_description", robot(RobotOptions()));
  sim = std::make_unique<tamo_gazebo_test::SimWorld>(robot(RobotOptions()));
  // Here the plug-in comes from the library named in the description, not from ProbePlugin, so the
  // fixture's plugin stays empty.
  sim->model->LoadPlugins();
  ASSERT_EQ(1u, sim->model->GetPluginCount());
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "Adding IMU Sensor: arm_imu"));
  // The default 500 Hz gives a period of 0.002 s.
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "SharedMemorySimInterfacePlugin update rate set to 0.002000 seconds."));
  // The trigger is set to 1 before the world's Init and must read 0 afterwards, showing that the
  // plug-in's Init ran.
  trigger()->set(1, false);
  sim->world->Init();
  EXPECT_EQ(0, trigger()->get());
  sim->world->Step(5);
  // The IMU at rest reads gravity on its Z axis.
  EXPECT_NEAR(9.81, field("/t/imu/LinearAccelerationZ"), 1e-3);
  sim->world->Fini();
}

}  // namespace
}  // namespace tamo_gazebo_test
