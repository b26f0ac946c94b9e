#ifndef TAMO_GAZEBO_TEST_SIM_INTERFACE_PLUGIN_FIXTURE_H
#define TAMO_GAZEBO_TEST_SIM_INTERFACE_PLUGIN_FIXTURE_H

// The shared-memory model plug-in on the stand-in's world, against a real
// core and a real ROS master: the robot it is tested on and the fixture.
#include "sim_world.h"

#include <tamo_gazebo/SharedMemorySimInterfacePlugin.h>

#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/PhysicsEngine.hh>
#include <gazebo/physics/World.hh>
#include <gazebo/sensors/ForceTorqueSensor.hh>
#include <gazebo/sensors/ImuSensor.hh>
#include <gazebo/sensors/SensorManager.hh>
#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/ros.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tamo_gazebo_test
{
using tamo_gazebo::SharedMemorySimInterfacePlugin;

inline const char* const kLoadCategory = "orvane.SharedMemorySimInterfacePlugin.Load";
inline const char* const kUpdateCategory = "orvane.SharedMemorySimInterfacePlugin.Update";
inline const double kQuarterTurn = 1.5707963267948966;

// Opens the plug-in's state to the tests.
class ProbePlugin : public SharedMemorySimInterfacePlugin
{
public:
  using SharedMemorySimInterfacePlugin::adoptedSensors;
  using SharedMemorySimInterfacePlugin::forceTorqueSensors;
  using SharedMemorySimInterfacePlugin::imuOffsets;
  using SharedMemorySimInterfacePlugin::imuSensors;
  using SharedMemorySimInterfacePlugin::period;
  using SharedMemorySimInterfacePlugin::startTime;
  using SharedMemorySimInterfacePlugin::stepCounter;
  using SharedMemorySimInterfacePlugin::stepsPerHandshake;
  using SharedMemorySimInterfacePlugin::waitForTrigger;
};

// Values of different channels that no swap of two of them could hide.
inline void expectDistinct(const std::vector<std::pair<std::string, double>>& channels)
{
  for (std::size_t i = 0; i < channels.size(); ++i)
    for (std::size_t j = i + 1; j < channels.size(); ++j)
      EXPECT_GT(std::abs(channels[i].second - channels[j].second), 1e-3)
          << channels[i].first << " " << channels[i].second << " and " << channels[j].first << " " << channels[j].second
          << " are too close to tell apart";
}

struct RobotOptions
{
  std::string pluginInside = "<updateRateHz>500</updateRateHz>";
  std::string armRpy = "0 0 0";
  std::string imuTransform = "<imuTransform>0 0 0 0 0 0</imuTransform>";
  std::string imuInside;  // more children of the IMU's sensor element
  std::string more;       // more elements of the robot
};

// A base with an arm on a vertical hinge: an IMU on the arm (node "/t/imu"),
// a force-torque sensor in the hinge (node "/t/ft") and the model plug-in.
inline std::string robot(const RobotOptions& o)
{
  return robotXml(
      link("base") + link("arm") +
      "<joint name=\"hinge\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/><origin xyz=\"0 0 0\" "
      "rpy=\"" +
      o.armRpy +
      "\"/><axis xyz=\"0 0 1\"/><limit effort=\"50\" lower=\"-3\" upper=\"3\" velocity=\"10\"/></joint>"
      "<gazebo reference=\"arm\"><sensor name=\"arm_imu\" type=\"imu\"><node name=\"/t/imu\"/>" +
      o.imuTransform + o.imuInside +
      "</sensor></gazebo>"
      "<gazebo reference=\"hinge\"><sensor name=\"hinge_ft\" type=\"force_torque\"><node id=\"/t/ft\"/></sensor>"
      "</gazebo>"
      "<gazebo><plugin name=\"shared_memory_sim_interface\" filename=\"libtamo_gazebo.so\">" +
      o.pluginInside + "</plugin></gazebo>" + o.more);
}

// A real ROS master, a real core (QLX_CORE_URI points at it), the sensors'
// fields as the topic maker would make them, the stand-in world and the
// plug-in made and loaded as the simulator does.
class PluginTest : public ::testing::Test
{
protected:
  PluginTest() : master(test_support::processRosMaster("tamo_gazebo_plugin_test")), client(core.uri()), factory(&client)
  {
    for (const auto& field : kImuFieldSuffixes)
      client.createResource("/t/imu" + field, "float32", 0, 4, "big", "");
    for (const auto& field : kForceTorqueFieldSuffixes)
      client.createResource("/t/ft" + field, "float32", 0, 4, "big", "");
  }
  ~PluginTest() override
  {
    plugin.reset();
    sim.reset();
  }

  // The world holds modelUrdf; "/robot_description" holds paramUrdf.
  ProbePlugin& load(const std::string& modelUrdf, double realTimeUpdateRate = 1000.0, std::string paramUrdf = "")
  {
    plugin.reset();
    sim.reset();
    ros::param::set("/robot_description", paramUrdf.empty() ? modelUrdf : paramUrdf);
    sim = std::make_unique<tamo_gazebo_test::SimWorld>(modelUrdf);
    sim->world->GetPhysicsEngine()->SetRealTimeUpdateRate(realTimeUpdateRate);
    plugin = std::make_unique<ProbePlugin>();
    plugin->Load(sim->model, sim->model->GetPluginEntries().at(0).sdf);
    return *plugin;
  }

  ProbePlugin& loadAndInit(const RobotOptions& options = RobotOptions())
  {
    load(robot(options));
    plugin->Init();
    return *plugin;
  }

  std::shared_ptr<robot_variable::RobotVariable<short>>& trigger()
  {
    if (!trigger_)
      trigger_ = factory.makeVariable<short>(SharedMemorySimInterfacePlugin::kTriggerName);
    return trigger_;
  }

  float field(const std::string& name)
  {
    return robot_variable_qlx::big_endian::load<float>(client.getResource(name).getPtr(QLX::Resource::READ));
  }

  gazebo::math::Quaternion imuQuaternion()
  {
    return gazebo::math::Quaternion(field("/t/imu/QuaternionW"), field("/t/imu/QuaternionX"),
                                    field("/t/imu/QuaternionY"), field("/t/imu/QuaternionZ"));
  }

  // Puts the simulated time so that the next step is at t.
  void nextStepAt(double t) { sim->world->SetSimTime(gazebo::common::Time(t - 0.001)); }

  // Steps n times, with the trigger set before each step as a loop that is
  // always ready would leave it.
  void stepsWithTriggerSet(int n)
  {
    for (int i = 0; i < n; ++i)
    {
      trigger()->set(1, false);
      sim->world->Step();
    }
  }

  test_support::QlxCore core;
  test_support::RosMaster& master;
  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  test_support::LogCapture logs;
  std::unique_ptr<tamo_gazebo_test::SimWorld> sim;
  std::unique_ptr<ProbePlugin> plugin;

private:
  std::shared_ptr<robot_variable::RobotVariable<short>> trigger_;
};

inline void expectQuaternionNear(const gazebo::math::Quaternion& expected, const gazebo::math::Quaternion& actual,
                                 double tolerance = 1e-6)
{
  EXPECT_NEAR(expected.w, actual.w, tolerance) << "expected " << expected << ", got " << actual;
  EXPECT_NEAR(expected.x, actual.x, tolerance) << "expected " << expected << ", got " << actual;
  EXPECT_NEAR(expected.y, actual.y, tolerance) << "expected " << expected << ", got " << actual;
  EXPECT_NEAR(expected.z, actual.z, tolerance) << "expected " << expected << ", got " << actual;
}

}  // namespace tamo_gazebo_test

#endif
