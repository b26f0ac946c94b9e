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
#include <test_support/strenda_driver_node.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
using tamo_gazebo::SharedMemorySimInterfacePlugin;
using tamo_gazebo_test::link;
using tamo_gazebo_test::robotXml;

const char* const kLoadCategory = "orvane.SharedMemorySimInterfacePlugin.Load";
const char* const kUpdateCategory = "orvane.SharedMemorySimInterfacePlugin.Update";
const std::vector<std::string>& kImuFields = tamo_gazebo_test::kImuFieldSuffixes;
const std::vector<std::string>& kForceTorqueFields = tamo_gazebo_test::kForceTorqueFieldSuffixes;
const double kQuarterTurn = 1.5707963267948966;

// Opens the plug-in's state to the tests.
class ProbePlugin : public SharedMemorySimInterfacePlugin
{
public:
  using SharedMemorySimInterfacePlugin::adoptedSensors;
  using SharedMemorySimInterfacePlugin::imuOffsets;
  using SharedMemorySimInterfacePlugin::imuSensors;
  using SharedMemorySimInterfacePlugin::forceTorqueSensors;
  using SharedMemorySimInterfacePlugin::period;
  using SharedMemorySimInterfacePlugin::startTime;
  using SharedMemorySimInterfacePlugin::stepCounter;
  using SharedMemorySimInterfacePlugin::stepsPerHandshake;
  using SharedMemorySimInterfacePlugin::waitForTrigger;
};

// Values of different channels that no swap of two of them could hide.
void expectDistinct(const std::vector<std::pair<std::string, double>>& channels)
{
  for (std::size_t i = 0; i < channels.size(); ++i)
    for (std::size_t j = i + 1; j < channels.size(); ++j)
      EXPECT_GT(std::abs(channels[i].second - channels[j].second), 1e-3)
          << channels[i].first << " " << channels[i].second << " and " << channels[j].first << " "
          << channels[j].second << " are too close to tell apart";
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
std::string robot(const RobotOptions& o)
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
    for (const auto& field : kImuFields)
      client.createResource("/t/imu" + field, "float32", 0, 4, "big", "");
    for (const auto& field : kForceTorqueFields)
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

void expectQuaternionNear(const gazebo::math::Quaternion& expected, const gazebo::math::Quaternion& actual,
                          double tolerance = 1e-6)
{
  EXPECT_NEAR(expected.w, actual.w, tolerance) << "expected " << expected << ", got " << actual;
  EXPECT_NEAR(expected.x, actual.x, tolerance) << "expected " << expected << ", got " << actual;
  EXPECT_NEAR(expected.y, actual.y, tolerance) << "expected " << expected << ", got " << actual;
  EXPECT_NEAR(expected.z, actual.z, tolerance) << "expected " << expected << ", got " << actual;
}

// The steps per handshake and the messages, for the rates the description
// and the physics engine may give.
TEST_F(PluginTest, StepsPerHandshakeFollowTheRatesAndRefuseUnusableOnes)
{
  struct Case
  {
    std::string inside;
    double realTimeRate;
    std::string periodText;
    unsigned int steps;
    std::string warning;  // text of the expected warning; empty: none
  };
  const std::vector<Case> cases = {
    { "", 1000.0, "0.000000", 0, "" },
    { "<updateRateHz>500</updateRateHz>", 1000.0, "0.002000", 2, "" },
    { "<updateRateHz>250</updateRateHz>", 1000.0, "0.004000", 4, "" },
    { "<updateRateHz>300</updateRateHz>", 1000.0, "0.003333", 3, "" },
    { "<updateRateHz>1000</updateRateHz>", 1000.0, "0.001000", 1, "" },
    // Refused rates: no handshake.
    { "<updateRateHz>0</updateRateHz>", 1000.0, "0.000000", 0, "updateRateHz 0 is not a finite positive rate" },
    { "<updateRateHz>-500</updateRateHz>", 1000.0, "0.000000", 0, "updateRateHz -500 is not a finite positive rate" },
    { "<updateRateHz>inf</updateRateHz>", 1000.0, "0.000000", 0, "updateRateHz inf is not a finite positive rate" },
    { "<updateRateHz>nan</updateRateHz>", 1000.0, "0.000000", 0, "updateRateHz nan is not a finite positive rate" },
    // Less than one step per handshake: every step waits.
    { "<updateRateHz>2000</updateRateHz>", 1000.0, "0.000500", 1,
      "the real-time update rate of 1000 Hz gives less than one step per handshake" },
    // A real-time update rate of 0 (as fast as possible): the steps of one
    // period of simulated time, at the step size of 1 ms.
    { "<updateRateHz>500</updateRateHz>", 0.0, "0.002000", 2, "" },
    { "<updateRateHz>300</updateRateHz>", 0.0, "0.003333", 3, "" },
    { "<updateRateHz>1000</updateRateHz>", 0.0, "0.001000", 1, "" },
    { "<updateRateHz>2000</updateRateHz>", 0.0, "0.000500", 1,
      "the step size of 0.001 s gives less than one step per handshake" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE("plug-in element \"" + c.inside + "\", real-time update rate " + std::to_string(c.realTimeRate));
    logs.clear();
    RobotOptions options;
    options.pluginInside = c.inside;
    plugin.reset();
    load(robot(options), c.realTimeRate);
    EXPECT_EQ(c.steps, plugin->stepsPerHandshake);
    EXPECT_TRUE(logs.contains(kLoadCategory, 600,
                              "SharedMemorySimInterfacePlugin update rate set to " + c.periodText + " seconds."));
    EXPECT_EQ(c.realTimeRate == 0.0 && c.inside.find("updateRateHz") != std::string::npos,
              logs.contains(kLoadCategory, 600,
                            "SharedMemorySimInterfacePlugin: the real-time update rate is 0 (as fast as possible); "
                            "the steps per handshake come from the step size of 0.001 s."));
    const auto warnings = logs.matching(c.warning.empty() ? "SharedMemorySimInterfacePlugin: " : c.warning);
    if (c.warning.empty())
    {
      for (const auto& w : warnings)
        EXPECT_NE(400, w.priority) << w;
    }
    else
    {
      ASSERT_EQ(1u, warnings.size());
      EXPECT_EQ(kLoadCategory, warnings[0].category);
      EXPECT_EQ(400, warnings[0].priority);
    }

    // Past the settling time, stepping must neither divide by zero nor wait
    // where no handshake is set.
    plugin->Init();
    nextStepAt(plugin->startTime + 31.0);
    trigger()->set(1, false);
    sim->world->Step(3);
    EXPECT_EQ(c.steps == 0 ? 1 : 0, trigger()->get()) << "a trigger consumed without a handshake, or kept with one";
  }
}

// The handshake's rhythm: nothing waits while settling (30.0 s after Init
// included); past it the first step and every N-th one after it consume the
// trigger.
TEST_F(PluginTest, SettledStepsConsumeTheTriggerEveryNthStep)
{
  RobotOptions options;
  options.pluginInside = "<updateRateHz>250</updateRateHz>";
  load(robot(options));
  nextStepAt(5.0);
  sim->world->Step();
  plugin->Init();
  ASSERT_DOUBLE_EQ(5.0, plugin->startTime);
  ASSERT_EQ(4u, plugin->stepsPerHandshake);

  std::vector<int> consumed;
  auto step = [&]() {
    trigger()->set(1, false);
    sim->world->Step();
    consumed.push_back(trigger()->get() == 0 ? 1 : 0);
  };

  for (int i = 0; i < 5; ++i)
    step();
  nextStepAt(34.999);
  step();
  step();  // exactly 30.0 s after Init: still settling
  EXPECT_EQ(std::vector<int>(7, 0), consumed);
  EXPECT_EQ(0u, plugin->stepCounter);

  consumed.clear();
  for (int i = 0; i < 9; ++i)
    step();
  EXPECT_EQ((std::vector<int>{ 1, 0, 0, 0, 1, 0, 0, 0, 1 }), consumed);
  EXPECT_EQ(9u, plugin->stepCounter);
  EXPECT_EQ(0u, plugin->handshakeTimeouts());
  EXPECT_EQ(0u, plugin->sensorWaitTimeouts());
}

TEST_F(PluginTest, TriggerWaitConsumesATriggerAlreadySetWithoutSleeping)
{
  loadAndInit();
  EXPECT_EQ(0, trigger()->get()) << "Init sets the trigger to 0";
  trigger()->set(1, false);
  EXPECT_EQ(0, plugin->waitForTrigger());
  EXPECT_EQ(0, trigger()->get());
  EXPECT_EQ(0u, plugin->handshakeTimeouts());
}

TEST_F(PluginTest, TriggerWaitEndsWhenAnotherThreadSetsTheTrigger)
{
  loadAndInit();
  std::thread loop([this]() {
    robot_variable_qlx::QlxVariableFactory other(&client);
    auto heartBeat = other.makeVariable<short>(SharedMemorySimInterfacePlugin::kTriggerName);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    heartBeat->set(1, true);
  });
  const auto start = std::chrono::steady_clock::now();
  const int sleeps = plugin->waitForTrigger();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  loop.join();
  EXPECT_GT(sleeps, 0);
  EXPECT_LT(waited, 0.2) << "the trigger ended the wait before its bound";
  EXPECT_EQ(0, trigger()->get());
  EXPECT_EQ(0u, plugin->handshakeTimeouts());
}

// A trigger that stays at 0 (or below) is given up once the time the message
// states, 200000 microseconds, has passed on the monotonic clock (not after
// 20000 sleeps of nominally 10 microseconds, which last far longer);
// consumed anyway, counted and logged with the count at most once a second.
TEST_F(PluginTest, TriggerWaitTimesOutCountsAndLogsRateLimited)
{
  loadAndInit();
  trigger()->set(-1, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_GT(plugin->waitForTrigger(), 0);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.2) << "the wait lasts the time it states";
  EXPECT_LT(waited, 1.0) << "and not much longer";
  EXPECT_EQ(0, trigger()->get()) << "a negative trigger is set to 0 after the wait";
  EXPECT_EQ(1u, plugin->handshakeTimeouts());
  const auto first = logs.matching("did not set the step trigger within 200000 microseconds");
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ(kUpdateCategory, first[0].category);
  EXPECT_EQ(400, first[0].priority);
  EXPECT_NE(std::string::npos, first[0].message.find("(1 so far)")) << first[0];

  EXPECT_GT(plugin->waitForTrigger(), 0);
  EXPECT_EQ(2u, plugin->handshakeTimeouts());
  const auto second = logs.matching("did not set the step trigger within 200000 microseconds");
  if (second.size() == 2)  // more than a second went by
    EXPECT_NE(std::string::npos, second[1].message.find("(2 so far)")) << second[1];
  else
    EXPECT_EQ(1u, second.size());
}

// A sensor that updates more seldom than the handshake period makes every
// due step wait 100 polls; each such wait is counted and logged.
TEST_F(PluginTest, SensorWaitThatRunsOutIsCountedAndLogged)
{
  RobotOptions options;
  options.imuInside = "<update_rate>1</update_rate>";
  load(robot(options));
  plugin->Init();
  // Due steps at 30.500 s (the sensor last updated at load), 30.502 s (fresh:
  // it updated at 30.500 s) and 30.504 s (stale again).
  nextStepAt(plugin->startTime + 30.5);
  stepsWithTriggerSet(5);
  EXPECT_EQ(2u, plugin->sensorWaitTimeouts());
  const auto lines = logs.matching("did not all update within the last period");
  ASSERT_EQ(1u, lines.size()) << "rate-limited to one line a second";
  EXPECT_EQ(kUpdateCategory, lines[0].category);
  EXPECT_EQ(400, lines[0].priority);
  EXPECT_NE(std::string::npos, lines[0].message.find("(1 so far)")) << lines[0];
}

// At a handshake rate equal to the physics rate every step is due, and the
// sensors, updated at the end of the step before, are exactly one period old:
// fresh, so no step waits.
TEST_F(PluginTest, SensorsOnePeriodOldAreFresh)
{
  RobotOptions options;
  options.pluginInside = "<updateRateHz>1000</updateRateHz>";
  load(robot(options));
  plugin->Init();
  nextStepAt(plugin->startTime + 30.0);
  sim->world->Step();  // the last settling step updates the sensors
  stepsWithTriggerSet(300);
  EXPECT_EQ(300u, plugin->stepCounter);
  EXPECT_EQ(0u, plugin->sensorWaitTimeouts());
}

// The copied orientation is offset × reading, the offset being the parent
// link's world rotation times the mounting rotation.
TEST_F(PluginTest, ImuOffsetIsLinkRotationTimesMountingRotationAppliedOnTheLeft)
{
  struct Case
  {
    std::string armRpy;
    std::string imuTransform;
    gazebo::math::Quaternion offset;
  };
  const double h = std::sqrt(0.5);
  const std::vector<Case> cases = {
    { "0 0 0", "", gazebo::math::Quaternion(1, 0, 0, 0) },
    { "0 0 " + std::to_string(kQuarterTurn), "", gazebo::math::Quaternion(h, 0, 0, h) },
    { "0 0 " + std::to_string(kQuarterTurn), "<imuTransform>0 0 0 0 0 0</imuTransform>",
      gazebo::math::Quaternion(h, 0, 0, h) },
    { "0 0 0", "<imuTransform>1 2 3 " + std::to_string(kQuarterTurn) + " 0 0</imuTransform>",
      gazebo::math::Quaternion(h, h, 0, 0) },
    // Lz(90°) × Mx(90°); the other order would give (0.5, 0.5, -0.5, 0.5).
    { "0 0 " + std::to_string(kQuarterTurn), "<imuTransform>0 0 0 " + std::to_string(kQuarterTurn) + " 0 0</imuTransform>",
      gazebo::math::Quaternion(0.5, 0.5, 0.5, 0.5) },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE("arm rpy \"" + c.armRpy + "\", " + (c.imuTransform.empty() ? "no imuTransform" : c.imuTransform));
    RobotOptions options;
    options.armRpy = c.armRpy;
    options.imuTransform = c.imuTransform;
    plugin.reset();
    sim.reset();
    load(robot(options));
    plugin->Init();
    expectQuaternionNear(c.offset, plugin->imuOffsets.at("arm_imu"));

    // At rest the reading is the identity: the field holds the offset.
    sim->world->Step(2);
    expectQuaternionNear(c.offset, imuQuaternion(), 1e-5);
    EXPECT_NEAR(9.81, field("/t/imu/LinearAccelerationZ"), 1e-3) << "accelerations are copied unrotated";

    // Turned about the hinge, the reading no longer commutes with the offset.
    auto hinge = sim->model->GetJoint("hinge");
    for (int i = 0; i < 50; ++i)
    {
      hinge->SetForce(0, 2.0);
      sim->world->Step();
    }
    auto imu = plugin->imuSensors.at("arm_imu");
    const gazebo::math::Quaternion reading(imu->Orientation());
    ASSERT_LT(reading.w, 0.9999) << "the arm did not turn";
    sim->world->Step();
    expectQuaternionNear(c.offset * reading, imuQuaternion(), 1e-5);
  }
}

TEST_F(PluginTest, AdoptsTheDescribedSensorsAndWritesTheirValues)
{
  RobotOptions options;
  // A second IMU without a node: logged and not adopted.
  options.more = link("tip") +
                 "<joint name=\"tip_joint\" type=\"fixed\"><parent link=\"arm\"/><child link=\"tip\"/></joint>"
                 "<gazebo reference=\"tip\"><sensor name=\"tip_imu\" type=\"imu\"/></gazebo>";
  loadAndInit(options);
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "Adding IMU Sensor: arm_imu"));
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "Adding force_torque sensor: hinge_ft"));
  EXPECT_TRUE(logs.contains(kLoadCategory, 600,
                            "Imu sensor tip_imu found in URDF but doesn't have a node tag. Therefore a sim IMU will "
                            "not be added into shared memory for this sensor."));
  ASSERT_EQ(2u, plugin->adoptedSensors.size());
  EXPECT_EQ("arm_imu", plugin->adoptedSensors[0]->Name());
  EXPECT_EQ("hinge_ft", plugin->adoptedSensors[1]->Name());
  EXPECT_EQ(1u, plugin->imuSensors.count("arm_imu"));
  EXPECT_EQ(0u, plugin->imuSensors.count("tip_imu"));
  EXPECT_TRUE(plugin->imuSensors.at("arm_imu")->IsActive());
  EXPECT_TRUE(plugin->forceTorqueSensors.at("hinge_ft")->IsActive());

  sim->world->Step(3);
  // The hinge carries the arm and the tip (2 kg) along its axis.
  EXPECT_NEAR(2 * 9.81, field("/t/ft/Six_Axis_03"), 1e-2);
  EXPECT_NEAR(1.0, field("/t/imu/QuaternionW"), 1e-6);
}

// An IMU of the description whose Gazebo sensor is carried by a link of
// another model has no link to take its offset from: it is not adopted.
TEST_F(PluginTest, ImuWhoseParentLinkIsNotInTheModelIsNotAdopted)
{
  const std::string stray = robotXml(link("stray_base") + link("stray_arm") +
                                     "<joint name=\"stray_hinge\" type=\"fixed\"><parent link=\"stray_base\"/>"
                                     "<child link=\"stray_arm\"/></joint>"
                                     "<gazebo reference=\"stray_arm\"><sensor name=\"stray_imu\" type=\"imu\"/>"
                                     "</gazebo>");
  std::string other = stray;
  other.replace(other.find("sim_test"), 8, "other");
  RobotOptions options;
  const std::string modelUrdf = robot(options);
  RobotOptions described;
  described.more = "<gazebo><sensor name=\"stray_imu\" type=\"imu\"><node name=\"/t/imu\"/></sensor></gazebo>";
  ros::param::set("/robot_description", robot(described));
  sim = std::make_unique<tamo_gazebo_test::SimWorld>(modelUrdf);
  sim->world->InsertModelUrdf(other);
  plugin = std::make_unique<ProbePlugin>();
  plugin->Load(sim->model, sim->model->GetPluginEntries().at(0).sdf);

  EXPECT_TRUE(logs.contains(kLoadCategory, 300,
                            "Imu sensor stray_imu is carried by other::stray_arm, which is not a link of this model. "
                            "Therefore a sim IMU will not be added into shared memory for this sensor."));
  EXPECT_EQ(0u, plugin->imuSensors.count("stray_imu"));
  ASSERT_EQ(2u, plugin->adoptedSensors.size());
  plugin->Init();
  sim->world->Step(2);
}

// Init's errors, by what the robot interface's initialisation raises.
TEST_F(PluginTest, InitTranslatesTheRobotInterfaceErrors)
{
  auto transmission = [](const std::string& type, const std::string& joint, const std::string& interfaces) {
    return "<transmission name=\"t1\"><type>" + type + "</type><joint name=\"" + joint + "\">" + interfaces +
           "</joint><actuator name=\"a1\"><node name=\"/t/a1\"/><api name=\"tamo_test/recording_actuator\"/>"
           "</actuator></transmission>";
  };
  const std::string effort = "<hardwareInterface>EffortJointInterface</hardwareInterface>";
  struct Case
  {
    std::string what;
    std::string more;
    std::string qlxText;      // whole text of the QLX::QLXException; empty: another exception
    std::string textPrefix;   // beginning of the text of any exception
  };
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
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    RobotOptions options;
    options.more = c.more;
    plugin.reset();
    sim.reset();
    load(robot(options));
    std::string text;
    bool qlx = false;
    try
    {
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
      EXPECT_EQ(typeid(std::runtime_error), typeid(e));
      text = e.what();
    }
    if (!c.qlxText.empty())
    {
      EXPECT_TRUE(qlx);
      EXPECT_EQ(c.qlxText, text);
    }
    else if (c.what == "HardwareInterfaceException")
    {
      EXPECT_TRUE(qlx);
      EXPECT_EQ(0u, text.rfind(c.textPrefix, 0)) << text;
    }
    else
    {
      EXPECT_FALSE(qlx);
      EXPECT_EQ(c.textPrefix, text);
    }
  }
}

// Every IMU and force-torque channel reaches its own field: an arm tilted on
// a slanted hinge, its centre of mass off the hinge and its IMU mounted off
// its origin at an angle, turning, gives each of the ten IMU and six
// force-torque channels a value of its own; each field holds what the
// sensors read at the end of the step before (converted to float).
TEST_F(PluginTest, EveryChannelOfEverySensorReachesItsOwnField)
{
  const std::string urdf = robotXml(
      link("base") +
      "<link name=\"arm\"><inertial><origin xyz=\"0.3 -0.2 0.1\"/><mass value=\"1.5\"/><inertia ixx=\"0.02\" "
      "ixy=\"0.001\" ixz=\"0.002\" iyy=\"0.03\" iyz=\"0.003\" izz=\"0.04\"/></inertial></link>"
      "<joint name=\"hinge\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/><origin xyz=\"0 0 0\" "
      "rpy=\"0.3 0.2 0.1\"/><axis xyz=\"0.2 0.3 0.9\"/><limit effort=\"50\" lower=\"-3\" upper=\"3\" "
      "velocity=\"10\"/></joint>"
      "<gazebo reference=\"arm\"><sensor name=\"arm_imu\" type=\"imu\"><pose>0.1 0.2 -0.1 0.4 -0.3 0.2</pose>"
      "<node name=\"/t/imu\"/><imuTransform>0 0 0 0.2 0.1 0.3</imuTransform></sensor></gazebo>"
      "<gazebo reference=\"hinge\"><sensor name=\"hinge_ft\" type=\"force_torque\"><node id=\"/t/ft\"/></sensor>"
      "</gazebo>"
      "<gazebo><plugin name=\"shared_memory_sim_interface\" filename=\"libtamo_gazebo.so\"/></gazebo>");
  load(urdf);
  plugin->Init();
  auto hinge = sim->model->GetJoint("hinge");
  for (int i = 0; i < 200; ++i)
  {
    hinge->SetForce(0, 3.0);
    sim->world->Step();
  }
  ASSERT_GT(std::abs(hinge->GetVelocity(0)), 1.0) << "the arm turns";

  // The readings that the next step copies.
  const auto& imu = *plugin->imuSensors.at("arm_imu");
  const auto& ft = *plugin->forceTorqueSensors.at("hinge_ft");
  const gazebo::math::Quaternion q = plugin->imuOffsets.at("arm_imu") * gazebo::math::Quaternion(imu.Orientation());
  const auto w = imu.AngularVelocity(false);
  const auto a = imu.LinearAcceleration(false);
  const auto f = ft.Force();
  const auto t = ft.Torque();
  const std::vector<std::pair<std::string, double>> imuChannels = {
    { "/t/imu/QuaternionW", q.w },          { "/t/imu/QuaternionX", q.x },          { "/t/imu/QuaternionY", q.y },
    { "/t/imu/QuaternionZ", q.z },          { "/t/imu/AngularVelocityX", w.X() },   { "/t/imu/AngularVelocityY", w.Y() },
    { "/t/imu/AngularVelocityZ", w.Z() },   { "/t/imu/LinearAccelerationX", a.X() },
    { "/t/imu/LinearAccelerationY", a.Y() }, { "/t/imu/LinearAccelerationZ", a.Z() },
  };
  const std::vector<std::pair<std::string, double>> forceTorqueChannels = {
    { "/t/ft/Six_Axis_01", f.X() }, { "/t/ft/Six_Axis_02", f.Y() }, { "/t/ft/Six_Axis_03", f.Z() },
    { "/t/ft/Six_Axis_04", t.X() }, { "/t/ft/Six_Axis_05", t.Y() }, { "/t/ft/Six_Axis_06", t.Z() },
  };
  expectDistinct(imuChannels);
  expectDistinct(forceTorqueChannels);

  hinge->SetForce(0, 3.0);
  sim->world->Step();
  for (const auto& channels : { imuChannels, forceTorqueChannels })
    for (const auto& [name, value] : channels)
      EXPECT_EQ(static_cast<float>(value), field(name)) << name;
}

// A due step applies the commands of the control cycle that set the trigger,
// not those of the cycle before: the step reads the commands only after its
// trigger wait. The loop's part is played here: while the step waits, the
// hinge's driver gets a new torque set point, then the trigger.
TEST_F(PluginTest, ADueStepAppliesTheCommandsWrittenBeforeItsTrigger)
{
  test_support::makeStrendaNode(client, "/t/hinge_drive", test_support::StrendaNode::Rotary);
  RobotOptions options;
  options.pluginInside = "<updateRateHz>1000</updateRateHz>";  // every settled step is due
  options.more = "<transmission name=\"hinge_drive\"><type>tamo_hw_test/GearTransmission</type>"
                 "<joint name=\"hinge\"><hardwareInterface>EffortJointInterface</hardwareInterface></joint>"
                 "<actuator name=\"hinge_motor\"><node name=\"/t/hinge_drive\"/>"
                 "<api name=\"tamo_robot_interface/sample_strenda_rotary\"/></actuator></transmission>";
  load(robot(options));
  plugin->Init();
  ASSERT_EQ(1u, plugin->stepsPerHandshake);
  nextStepAt(plugin->startTime + 31.0);
  QLX::Resource torque = client.getResource("/t/hinge_drive/JointTorque_Des_Nm");
  QLX::Resource quaternionW = client.getResource("/t/imu/QuaternionW");
  robot_variable_qlx::big_endian::store<float>(torque.getPtr(QLX::Resource::WRITE), 0.0f);
  stepsWithTriggerSet(1);
  ASSERT_EQ(0, trigger()->get());
  ASSERT_EQ(0.0, sim->model->GetJoint("hinge")->GetVelocity(0));

  // The loop: once the step has begun (it copies the IMU first), a new set
  // point and then the trigger, while the step waits for it.
  robot_variable_qlx::big_endian::store<float>(quaternionW.getPtr(QLX::Resource::WRITE), 7.0f);
  std::atomic<bool> stepBegan{ false };
  std::thread loop([&]() {
    QLX::QLXClient own(core.uri());
    QLX::Resource w = own.getResource("/t/imu/QuaternionW");
    QLX::Resource setPoint = own.getResource("/t/hinge_drive/JointTorque_Des_Nm");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (robot_variable_qlx::big_endian::load<float>(w.getPtr(QLX::Resource::READ)) == 7.0f &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    stepBegan = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    robot_variable_qlx::big_endian::store<float>(setPoint.getPtr(QLX::Resource::WRITE), 5.0f);
    robot_variable_qlx::QlxVariableFactory other(&own);
    other.makeVariable<short>(SharedMemorySimInterfacePlugin::kTriggerName)->set(1, true);
  });
  sim->world->Step();
  loop.join();
  ASSERT_TRUE(stepBegan);
  EXPECT_EQ(0u, plugin->handshakeTimeouts());
  EXPECT_EQ(0, trigger()->get());
  // 5 N·m at the motor, twice that at the hinge, on the arm's 0.01 kg·m² for
  // one step of 1 ms: 1 rad/s; the cycle before's 0 N·m would leave it still.
  EXPECT_NEAR(1.0, sim->model->GetJoint("hinge")->GetVelocity(0), 0.1);
}

// Gazebo's way in: the library's RegisterPlugin, found by file name.
TEST_F(PluginTest, SimulatorLoadsThePluginThroughRegisterPlugin)
{
  ros::param::set("/robot_description", robot(RobotOptions()));
  sim = std::make_unique<tamo_gazebo_test::SimWorld>(robot(RobotOptions()));
  sim->model->LoadPlugins();
  ASSERT_EQ(1u, sim->model->GetPluginCount());
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "Adding IMU Sensor: arm_imu"));
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "SharedMemorySimInterfacePlugin update rate set to 0.002000 seconds."));
  trigger()->set(1, false);
  sim->world->Init();
  EXPECT_EQ(0, trigger()->get());
  sim->world->Step(5);
  EXPECT_NEAR(9.81, field("/t/imu/LinearAccelerationZ"), 1e-3);
  sim->world->Fini();
}

}  // namespace
