// The plug-in's handshake with the control loop: steps per handshake, the
// trigger wait, the sensors' freshness, and the commands a due step applies.
#include "sim_interface_plugin_fixture.h"

#include <test_support/strenda_driver_node.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tamo_gazebo_test
{
namespace
{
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
  // clang-format off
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
  // clang-format on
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

// A due step applies the commands of the control cycle that set the trigger,
// not those of the cycle before: the step reads the commands only after its
// trigger wait. The loop's part is played here: while the step waits, the
// hinge's driver gets a new torque set point, then the trigger.
TEST_F(PluginTest, ADueStepAppliesTheCommandsWrittenBeforeItsTrigger)
{
  test_support::makeStrendaNode(client, "/t/hinge_drive", test_support::StrendaNode::Rotary);
  RobotOptions options;
  options.pluginInside = "<updateRateHz>1000</updateRateHz>";  // every settled step is due
  options.more =
      "<transmission name=\"hinge_drive\"><type>tamo_hw_test/GearTransmission</type>"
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

}  // namespace
}  // namespace tamo_gazebo_test
