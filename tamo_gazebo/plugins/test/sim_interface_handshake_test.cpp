// The plug-in's handshake with the control loop: steps per handshake, the
// trigger wait, the sensors' freshness, and the commands a due step applies.
#include "sim_interface_plugin_fixture.h"

#include <gazebo/common/Events.hh>
#include <tamo_supervision/CoreClaim.h>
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
// and the physics engine may give. The steps of a period are those of its
// simulated time, whatever the real-time update rate.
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
    { "<updateRateHz>1e-10</updateRateHz>", 1000.0, "10000000000.000000", 0,
      "updateRateHz 1e-10 gives a period longer than 1e9 s" },
    // Less than one step per handshake: every step waits.
    { "<updateRateHz>2000</updateRateHz>", 1000.0, "0.000500", 1,
      "the step size of 0.001 s gives less than one step per handshake" },
    // Paced faster or slower than real time, or not at all: the period's
    // simulated time still holds the same steps.
    { "<updateRateHz>500</updateRateHz>", 2000.0, "0.002000", 2, "" },
    { "<updateRateHz>500</updateRateHz>", 250.0, "0.002000", 2, "" },
    { "<updateRateHz>500</updateRateHz>", 0.0, "0.002000", 2, "" },
    { "<updateRateHz>300</updateRateHz>", 0.0, "0.003333", 3, "" },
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
    bool consumed = false;
    for (int i = 0; i < 3; ++i)
    {
      trigger()->set(1, false);
      sim->world->Step();
      consumed = consumed || trigger()->get() == 0;
    }
    EXPECT_EQ(c.steps != 0, consumed) << "a trigger consumed without a handshake, or kept with one";
  }
}

// The handshake's rhythm: nothing waits while settling (30.0 s after Init
// included), and only its last step takes the beats there are; past it the
// steps at which the loop's cycles fall due consume the trigger: the first
// steps at or past the multiples of the period in simulated time, wherever
// Init left the start.
TEST_F(PluginTest, SettledStepsConsumeTheTriggerWhereTheLoopsCyclesFallDue)
{
  struct Case
  {
    std::string rate;           // updateRateHz
    double init;                // simulated time of Init, s
    std::vector<int> consumed;  // steps from the first settled one on
  };
  // clang-format off
  const std::vector<Case> cases = {
    // 4 ms: at 35.004 and 35.008, not on the first settled step.
    { "250", 5.0, { 0, 0, 0, 1, 0, 0, 0, 1, 0 } },
    { "500", 0.0, { 0, 1, 0, 1, 0, 1 } },
    // Init in the middle of a period: 30.101 is the first settled step.
    { "500", 0.1, { 0, 1, 0, 1, 0, 1 } },
    { "1000", 0.0, { 1, 1, 1, 1 } },
    // 3.333333 ms: the steps at or past 30.003333, 30.006667, 30.01 and
    // 30.013333 s; cycles of 3 and 4 steps.
    { "300", 0.0, { 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1 } },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE("updateRateHz " + c.rate + ", Init at " + std::to_string(c.init) + " s");
    RobotOptions options;
    options.pluginInside = "<updateRateHz>" + c.rate + "</updateRateHz>";
    load(robot(options));
    if (c.init > 0.0)
    {
      nextStepAt(c.init);
      sim->world->Step();
    }
    plugin->Init();
    ASSERT_DOUBLE_EQ(c.init, plugin->startTime);

    std::vector<int> consumed;
    auto step = [&]() {
      trigger()->set(1, false);
      sim->world->Step();
      consumed.push_back(trigger()->get() == 0 ? 1 : 0);
    };
    nextStepAt(c.init + 29.998);
    step();
    step();
    // Exactly 30.0 s after Init: still settling, and its last step, which
    // takes the beats of the loop's cycles until the loop is quiet.
    step();
    EXPECT_EQ((std::vector<int>{ 0, 0, 1 }), consumed);
    EXPECT_EQ(0u, plugin->stepCounter);

    consumed.clear();
    for (std::size_t i = 0; i < c.consumed.size(); ++i)
      step();
    EXPECT_EQ(c.consumed, consumed);
    EXPECT_EQ(c.consumed.size(), plugin->stepCounter);
    EXPECT_EQ(0u, plugin->handshakeTimeouts());
    EXPECT_EQ(0u, plugin->sensorWaitTimeouts());
  }
}

// Cycles that began before a wait took its beat may beat after it: the
// settling's last ones when the lock step begins, or one that a time-out let
// go by. Their beats are taken by the step that begins the lock step, not by
// the next step's wait, which then meets the cycle of its own step.
TEST_F(PluginTest, ALateBeatIsTakenByTheStepThatBeginsTheLockStep)
{
  struct Case
  {
    std::string what;
    bool timeOutFirst;
  };
  const std::vector<Case> cases = { { "the settling's last cycle", false },
                                    { "a cycle that a time-out let go by", true } };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    RobotOptions options;
    options.pluginInside = "<updateRateHz>1000</updateRateHz>";  // every settled step is due
    load(robot(options));
    plugin->Init();
    nextStepAt(plugin->startTime + 31.0);
    if (c.timeOutFirst)
    {
      stepsWithTriggerSet(2);  // in step
      trigger()->set(0, false);
      sim->world->Step();  // no beat: the wait runs out
      ASSERT_EQ(1u, plugin->handshakeTimeouts());
    }
    // This step takes a beat; the late cycle beats 20 ms later.
    QLX::QLXClient own(core.uri());
    robot_variable_qlx::QlxVariableFactory other(&own);
    auto heartBeat = other.makeVariable<short>(SharedMemorySimInterfacePlugin::kTriggerName);
    trigger()->set(1, false);
    std::thread lateBeat([&heartBeat]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      heartBeat->set(1, true);
    });
    sim->world->Step();
    lateBeat.join();
    EXPECT_EQ(0, trigger()->get()) << "the late beat waits for the next step, which would take it for its own";
  }
}

// A loop that announces another rate than updateRateHz (sim_host and
// loop_exec started by hand) is warned of once, naming both, when the lock
// step begins; a loop at the handshake's rate, or one that announced none,
// draws no warning.
TEST_F(PluginTest, ALoopAtAnotherRateIsWarnedOfOnceNamingBoth)
{
  struct Case
  {
    double loopRate;
    std::string warning;  // empty: none
  };
  // clang-format off
  const std::vector<Case> cases = {
    { 250.0, "the real-time loop runs at 250 Hz, but updateRateHz is 500 Hz" },
    { 1000.0, "the real-time loop runs at 1000 Hz, but updateRateHz is 500 Hz" },
    { 500.0, "" },
    { 0.0, "" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE("a loop at " + std::to_string(c.loopRate) + " Hz");
    logs.clear();
    loadAndInit();
    robot_variable_qlx::big_endian::store<double>(
        client.getResource(SharedMemorySimInterfacePlugin::kLoopRateName).getPtr(QLX::Resource::WRITE), c.loopRate);
    nextStepAt(plugin->startTime + 31.0);
    stepsWithTriggerSet(6);
    const auto warnings = logs.matching("but updateRateHz is");
    if (c.warning.empty())
    {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(400, warnings[0].priority);
    EXPECT_NE(std::string::npos, warnings[0].message.find(c.warning)) << warnings[0];
  }
}

// The loop ends while the simulation waits for it (rosnode kill of
// loop_exec, or its failure): it takes back the rate it announced as soon as
// its stop begins, and its core claim is free once it ended. When the host's
// stop follows within the grace (roslaunch stops the others), nothing is
// warned of; otherwise one warning says the loop has stopped, and the waits
// that follow draw no warning of their own.
TEST_F(PluginTest, ALoopThatEndedIsNoHandshakeTimeOut)
{
  struct Case
  {
    std::string how;
    bool rateTakenBack;  // otherwise: the claim given up
    bool stopFollows;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "claim given up, the host's stop follows", false, true },
    { "claim given up, the host steps on",       false, false },
    { "rate taken back, the host's stop follows", true, true },
    { "rate taken back, the host steps on",       true, false },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.how);
    logs.clear();
    RobotOptions options;
    options.pluginInside = "<updateRateHz>1000</updateRateHz>";
    load(robot(options));
    plugin->Init();
    nextStepAt(plugin->startTime + 31.0);
    QLX::Resource rate = client.getResource(SharedMemorySimInterfacePlugin::kLoopRateName);
    robot_variable_qlx::big_endian::store<double>(rate.getPtr(QLX::Resource::WRITE), 1000.0);
    auto loop = std::make_unique<tamo_supervision::CoreClaim>(client, "loop");
    stepsWithTriggerSet(3);
    if (c.rateTakenBack)
      robot_variable_qlx::big_endian::store<double>(rate.getPtr(QLX::Resource::WRITE), 0.0);
    else
      loop.reset();
    std::thread stop;
    if (c.stopFollows)
      stop = std::thread([]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gazebo::event::Events::sigInt();
      });
    sim->world->Step();
    if (stop.joinable())
      stop.join();
    if (!c.stopFollows)
      sim->world->Step();
    EXPECT_TRUE(logs.matching("did not set the step trigger").empty()) << logs.matching("did not set").front();
    const auto stopped = logs.matching(
        "SharedMemorySimInterfacePlugin: the real-time loop has stopped; each step that waits for it goes on");
    EXPECT_EQ(c.stopFollows ? 0u : 1u, stopped.size());
  }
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

// The simulated robot reads and writes at the step's simulated time, not
// at this process's ROS time: in a host whose ROS node follows "/clock", a
// tick it published earlier can set ROS time back, which would hold the
// position controllers still (a step of no length) or stretch their steps.
// ROS time held at one moment here: the hinge's position controller still
// moves it towards its command.
TEST_F(PluginTest, TheRobotStepsOnTheWorldsTimeWhateverRosTimeSays)
{
  test_support::makeStrendaNode(client, "/t/hinge_drive", test_support::StrendaNode::Rotary);
  const std::string urdf = robotXml(
      link("base") + link("arm") +
      revolute("hinge", "base", "arm", "50", "<controller_gains Kp=\"20\" Kd=\"1\" Ki=\"0\"/>") +
      "<transmission name=\"hinge_drive\"><type>tamo_hw_test/GearTransmission</type>"
      "<joint name=\"hinge\"><hardwareInterface>PositionJointInterface</hardwareInterface></joint>"
      "<actuator name=\"hinge_motor\"><node name=\"/t/hinge_drive\"/>"
      "<api name=\"tamo_robot_interface/sample_strenda_rotary\"/></actuator></transmission>"
      "<gazebo><plugin name=\"shared_memory_sim_interface\" filename=\"libtamo_gazebo.so\"></plugin></gazebo>");
  load(urdf);
  plugin->Init();
  QLX::Resource command = client.getResource("/t/hinge_drive/Position_Des_Rad");
  ros::Time::setNow(ros::Time(1000, 0));
  sim->world->Step(5);
  robot_variable_qlx::big_endian::store<float>(command.getPtr(QLX::Resource::WRITE), 0.5f);
  sim->world->Step(300);
  const double moved = sim->model->GetJoint("hinge")->GetAngle(0).Radian();
  ros::Time::useSystemTime();
  EXPECT_GT(moved, 0.05) << "the hinge's position controller did not run";
}

}  // namespace
}  // namespace tamo_gazebo_test
