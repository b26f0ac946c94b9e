// One read and one write of the controller hardware interface: the order in
// which they drive actuators, forearm controllers, sensors and transmissions,
// the ROS time each actuator is commanded with, what the monitoring topics
// carry, initialisation, stop and destruction.
#include "hardware_robot.h"

#include <sensor_msgs/JointState.h>
#include <tamo_hardware_msgs/tamoAtiSensor.h>
#include <tamo_hardware_msgs/tamoImuSensor.h>

namespace tamo_hw_test
{
namespace
{
using Events = std::vector<std::string>;
using namespace std::chrono_literals;

// Two gear transmissions whose document order (t_b, then t_a) differs from
// their name order, two forearm controllers, and two IMUs and two
// force-torque sensors added in reverse name order.
class CycleTest : public HardwareTest
{
protected:
  void SetUp() override
  {
    // Forearm controllers, IMUs and force-torque sensors are added before initialisation; imu_b
    // and ft_b come first so the expected orders show sorting by name rather than by addition.
    hardware = makeHardware();
    hardware->addTalvexActuator("f1");
    hardware->addTalvexActuator("f2");
    imuB = hardware->addImu("imu_b");
    imuA = hardware->addImu("imu_a");
    ftB = hardware->addForceTorque("ft_b");
    ftA = hardware->addForceTorque("ft_a");
    // The description lists t_b (j_z to a1) before t_a (j_a to a2), and each joint gets every
    // interface so all three quantities are mapped.
    ASSERT_TRUE(initialize(*hardware, robotXml(gearXml("t_b", "j_z", kAllInterfaces, "a1") +
                                               gearXml("t_a", "j_a", kAllInterfaces, "a2"))));
    // Cleared after initialisation so each test's journal holds only what the test calls.
    tamo_test::Journal::instance().clear();
  }

  std::unique_ptr<TestHardware> hardware;
  boost::shared_ptr<RecordingImu> imuA, imuB;
  boost::shared_ptr<RecordingForceTorque> ftA, ftB;
};

TEST_F(CycleTest, ReadUpdatesActuatorsThenForearmControllersThenImusThenForceTorqueThenMapsEachTransmissionWhole)
{
  // Expected: actuators in description order, each as state then mode; then forearm controllers;
  // then IMUs and force-torque sensors in name order; then each transmission, in name order, maps
  // position, velocity and effort before the next one begins.
  hardware->read(ros::Time(1.0));
  EXPECT_EQ(journal(), (Events{
                           "updateStateData a1",
                           "updateModeData a1",
                           "updateStateData a2",
                           "updateModeData a2",
                           "talvex updateStateData f1",
                           "talvex updateModeData f1",
                           "talvex updateStateData f2",
                           "talvex updateModeData f2",
                           "update imu imu_a",
                           "update imu imu_b",
                           "update force-torque ft_a",
                           "update force-torque ft_b",
                           "actuatorToJointPosition t_a",
                           "actuatorToJointVelocity t_a",
                           "actuatorToJointEffort t_a",
                           "actuatorToJointPosition t_b",
                           "actuatorToJointVelocity t_b",
                           "actuatorToJointEffort t_b",
                       }));
}

TEST_F(CycleTest, WriteMapsEachQuantityThroughEveryTransmissionThenCommandsActuatorsThenForearmControllers)
{
  // Unlike read, write maps one quantity through every transmission before the next quantity, then
  // commands the actuators and only then the forearm controllers.
  hardware->write(ros::Time(1.0));
  EXPECT_EQ(journal(), (Events{
                           "jointToActuatorPosition t_a",
                           "jointToActuatorPosition t_b",
                           "jointToActuatorVelocity t_a",
                           "jointToActuatorVelocity t_b",
                           "jointToActuatorEffort t_a",
                           "jointToActuatorEffort t_b",
                           "updateStateCommand a1",
                           "updateStateCommand a2",
                           "talvex updateStateCommand f1",
                           "talvex updateStateCommand f2",
                       }));
}

TEST_F(CycleTest, ValuesPassThroughTheTransmissionsBothWays)
{
  auto& a1 = *hardware->actuators[0];
  // a1 sits behind t_b, so j_z reads 0.8 / 2 = 0.4 in position, -1.0 / 2 = -0.5 in velocity and
  // 3.0 * 2 = 6.0 in effort.
  a1.position = 0.8;
  a1.velocity = -1.0;
  a1.effort = 3.0;
  hardware->read(ros::Time(1.0));
  auto state = hardware->positionJointInterface.getHandle("j_z");
  EXPECT_DOUBLE_EQ(state.getPosition(), 0.4);
  EXPECT_DOUBLE_EQ(state.getVelocity(), -0.5);
  EXPECT_DOUBLE_EQ(state.getEffort(), 6.0);

  // j_a sits behind t_a, so a2 is commanded 0.25 * 2 = 0.5, -0.5 * 2 = -1.0 and 4.0 / 2 = 2.0.
  hardware->positionJointInterface.getHandle("j_a").setCommand(0.25);
  hardware->velocityJointInterface.getHandle("j_a").setCommand(-0.5);
  hardware->effortJointInterface.getHandle("j_a").setCommand(4.0);
  hardware->write(ros::Time(1.0));
  const auto& a2 = *hardware->actuators[1];
  EXPECT_DOUBLE_EQ(a2.positionCommand, 0.5);
  EXPECT_DOUBLE_EQ(a2.velocityCommand, -1.0);
  EXPECT_DOUBLE_EQ(a2.effortCommand, 2.0);
}

TEST_F(CycleTest, StopHardwareStopsTheImusOnly)
{
  // Only the IMUs are stopped, in name order; actuators, forearm controllers and force-torque
  // sensors get no stop call.
  hardware->stopHardware();
  EXPECT_EQ(journal(), (Events{ "stop imu imu_a", "stop imu imu_b" }));
}

TEST_F(CycleTest, DestructionLogsAndReleasesThePluginsWithoutStoppingTheImus)
{
  // The plug-ins go before their class loaders, which the interface holds.
  imuA.reset();
  imuB.reset();
  ftA.reset();
  ftB.reset();
  hardware.reset();
  // Destruction logs once at level 600 and calls no stop, while each actuator is destroyed in
  // description order; journal events are picked by their prefix.
  EXPECT_EQ(log.count("orvane.Robot_Hardware_Interface.destructor", 600, "Stopping hardware interface!"), 1u);
  EXPECT_EQ(tamo_test::Journal::instance().events("stop"), Events{});
  EXPECT_EQ(tamo_test::Journal::instance().events("destroy actuator"),
            (Events{ "destroy actuator a1", "destroy actuator a2" }));
}

// The samples carry what the read and the write were given: ordinary joints in
// creation order, sensors in name order, the cycle's stamp.
TEST_F(CycleTest, TopicsCarryTheCycleInTheLaidOutSamples)
{
  // The subscribers exist and are spinning before any cycle, and the test waits until each is
  // connected, so samples are not published before anyone listens.
  LatestMessage<sensor_msgs::JointState> states("/hardware_joint_states");
  LatestMessage<sensor_msgs::JointState> commands("/hardware_joint_commands");
  LatestMessage<tamo_hardware_msgs::tamoAtiSensor> forceTorque("/force_torque_states");
  LatestMessage<tamo_hardware_msgs::tamoImuSensor> imus("/imu_states");
  ros::AsyncSpinner spinner(1);
  spinner.start();
  ASSERT_TRUE(eventually(
      [&] { return states.connected() && commands.connected() && forceTorque.connected() && imus.connected(); }));

  // a1's 0.8 becomes j_z's 0.4 in the state sample; j_a's command 0.25 shows in the command
  // sample, with j_z at 0.0.
  hardware->actuators[0]->position = 0.8;
  hardware->positionJointInterface.getHandle("j_a").setCommand(0.25);
  // ft_a's force and torque offset and ft_b's force land at indices 0, 1 and 2 of the force-torque
  // sample below.
  ftA->force[0] = 11.0;
  ftA->torqueOffset[2] = 13.0;
  ftB->force[1] = 21.0;
  // imu_b is second by name, so its values are at index 1.
  imuB->zUpOrientation[0] = 0.1;
  imuB->linearAcceleration[2] = 9.81;
  // A cycle skips a sample while a publisher's thread holds the last one (on
  // a busy machine, the first too): cycles until each topic has one.
  ASSERT_TRUE(eventually([&] {
    hardware->read(ros::Time(10.0));
    hardware->write(ros::Time(10.0));
    return states.count() && commands.count() && forceTorque.count() && imus.count();
  }));

  const auto s = states.latest();
  EXPECT_EQ(s->header.stamp, ros::Time(10.0));
  // j_z precedes j_a although it sorts after it by name.
  EXPECT_EQ(s->name, (Events{ "j_z", "j_a" }));
  EXPECT_EQ(s->position, (std::vector<double>{ 0.4, 0.0 }));

  const auto c = commands.latest();
  EXPECT_EQ(c->header.stamp, ros::Time(10.0));
  EXPECT_EQ(c->name, (Events{ "j_z", "j_a" }));
  EXPECT_EQ(c->position, (std::vector<double>{ 0.0, 0.25 }));

  const auto f = forceTorque.latest();
  EXPECT_EQ(f->header.stamp, ros::Time(10.0));
  // Each sensor is followed by its offset entry, which is why ft_b's force is at index 2.
  EXPECT_EQ(f->name, (Events{ "ft_a", "ft_aOffset", "ft_b", "ft_bOffset" }));
  ASSERT_EQ(f->forceTorque.size(), 4u);
  EXPECT_EQ(f->forceTorque[0].force.x, 11.0);
  EXPECT_EQ(f->forceTorque[1].torque.z, 13.0);
  EXPECT_EQ(f->forceTorque[2].force.y, 21.0);

  const auto i = imus.latest();
  EXPECT_EQ(i->header.stamp, ros::Time(10.0));
  EXPECT_EQ(i->name, (Events{ "imu_a", "imu_b" }));
  ASSERT_EQ(i->orientation.size(), 2u);
  // imu_a is untouched and keeps the w of 1.0 that RecordingImu's constructor sets.
  EXPECT_EQ(i->orientation[0].w, 1.0);
  EXPECT_EQ(i->orientation[1].x, 0.1);
  EXPECT_EQ(i->linearAcceleration[1].z, 9.81);
}

// The joint command sample carries the cycle's stamp; each actuator gets the
// ROS time read just before its own call.
TEST_F(HardwareTest, EachActuatorIsCommandedWithTheRosTimeOfItsOwnCall)
{
  auto hardware = makeHardware();
  ASSERT_TRUE(
      initialize(*hardware, robotXml(gearXml("t1", "j1", kAllInterfaces, "c1", "tamo_hw_test/clock_actuator") +
                                     gearXml("t2", "j2", kAllInterfaces, "c2", "tamo_hw_test/clock_actuator"))));
  LatestMessage<sensor_msgs::JointState> commands("/hardware_joint_commands");
  ros::AsyncSpinner spinner(1);
  spinner.start();
  ASSERT_TRUE(eventually([&] { return commands.connected(); }));

  // A 5 ms sleep in each call spreads the two command times; delay is static, so it is set back to
  // zero right after the write.
  ClockActuator::delay = 5ms;
  const ros::Time stamp(5.0);
  // The ROS times around the write bound the times the actuators receive.
  const ros::Time before = ros::Time::now();
  hardware->write(stamp);
  const ros::Time after = ros::Time::now();
  ClockActuator::delay = 0ms;

  std::vector<ros::Time> times;
  for (const auto& actuator : hardware->actuators)
  {
    const auto& clock = dynamic_cast<const ClockActuator&>(*actuator);
    ASSERT_EQ(clock.commandTimes.size(), 1u);
    times.push_back(clock.commandTimes[0]);
  }
  EXPECT_GE(times[0], before);
  EXPECT_LE(times[1], after);
  // The second actuator's time is at least the first's plus the first call's sleep, so the time is
  // read anew for each call rather than once per write.
  EXPECT_GE(times[1] - times[0], ros::Duration(0.005)) << "one reading per actuator, after the previous call";

  ASSERT_TRUE(eventually([&] { return commands.count() > 0; }));
  // The topic carries the stamp given to write, not the actuators' times.
  EXPECT_EQ(commands.latest()->header.stamp, stamp);
}

// What initialisation reports, and that a failed one leaves read and write
// without effect.
TEST_F(HardwareTest, InitializationReportsItsOutcome)
{
  const std::string category = "orvane.HardwareInterface.initializeRobotHardware";
  struct Case
  {
    const char* what;
    std::string description;  // empty: no parameter at all
    const char* failingActuator;
    bool initialized;
  };
  // A success, a missing description and a failing actuator; each case makes a new interface.
  const Case cases[] = {
    { "a description of two transmissions",
      robotXml(gearXml("t1", "j1", kAllInterfaces, "a1") + gearXml("t2", "j2", kAllInterfaces, "a2")), "", true },
    { "no robot description parameter", "", "", false },
    { "an actuator that fails to initialise",
      robotXml(gearXml("t1", "j1", kAllInterfaces, "a1") + gearXml("t2", "j2", kAllInterfaces, "a2")), "a2", false },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    tamo_test::Journal::instance().clear();
    // Names the actuator that is to fail initialisation in this case.
    tamo_test::Journal::instance().failOn(c.failingActuator);
    log.clear();
    // Deleted each time so no description from an earlier case is left over.
    ros::param::del("/robot_description");
    auto hardware = makeHardware();
    // With no description, initializeRobotHardware is called directly, so nothing sets the
    // parameter it reads.
    const bool initialized = c.description.empty() ? hardware->initializeRobotHardware("robot_description") :
                                                     initialize(*hardware, c.description);
    EXPECT_EQ(initialized, c.initialized);
    // Exactly one outcome message is expected: level 500 on success, 300 on failure.
    EXPECT_EQ(log.count(category, 500, "Robot Hardware has Initialized. Ready to start loading Controllers. \n"),
              c.initialized ? 1u : 0u);
    EXPECT_EQ(log.count(category, 300, "Robot Hardware has failed to Initialized properly. \n"),
              c.initialized ? 0u : 1u);

    tamo_test::Journal::instance().clear();
    // After a failed initialisation a cycle reaches no plug-in, so the journal stays empty.
    hardware->read(ros::Time(1.0));
    hardware->write(ros::Time(1.0));
    EXPECT_EQ(journal().empty(), !c.initialized) << "a cycle runs after a successful initialisation only";
  }
}

TEST_F(HardwareTest, FailedInitializationPutsNothingOnTheTopics)
{
  LatestMessage<sensor_msgs::JointState> states("/hardware_joint_states");
  ros::AsyncSpinner spinner(1);
  spinner.start();
  auto hardware = makeHardware();
  tamo_test::Journal::instance().failOn("a2");
  ASSERT_FALSE(initialize(
      *hardware, robotXml(gearXml("t1", "j1", kAllInterfaces, "a1") + gearXml("t2", "j2", kAllInterfaces, "a2"))));
  ASSERT_TRUE(eventually([&] { return states.connected(); }));
  // Five cycles after the failed initialisation must publish no joint state.
  for (int cycle = 0; cycle < 5; ++cycle)
  {
    hardware->read(ros::Time(1.0));
    hardware->write(ros::Time(1.0));
  }
  // Time for any sample to arrive before the count is checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(states.count(), 0);
}

TEST_F(HardwareTest, AnInterfaceNeverInitializedStillLogsItsDestruction)
{
  // Created and destroyed without initialisation; the destructor still logs its one record.
  makeHardware().reset();
  EXPECT_EQ(log.records(), (std::vector<test_support::LogRecord>{ { "orvane.Robot_Hardware_Interface.destructor", 600,
                                                                    "Stopping hardware interface!" } }));
}

TEST_F(HardwareTest, ConstructionRefusesANullClientOrFactory)
{
  EXPECT_THROW(TestHardware(nullptr, &factory), HardwareInterfaceException);
  EXPECT_THROW(TestHardware(&client, nullptr), HardwareInterfaceException);
  // A constructor that throws leaves no object, so its destructor never runs and logs nothing.
  EXPECT_TRUE(log.records().empty()) << "nothing is logged, not even the destructor's message";
}

}  // namespace
}  // namespace tamo_hw_test
