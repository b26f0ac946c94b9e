/*
 * Checks two things about a robot built from a generated URDF description and its plug-in loaders.
 * First, destroying the robot releases every plug-in it holds in a fixed order before the loaders
 * that made them. Second, the test actuators keep the commands the transmissions write to them
 * while their own state stays blank. Each test builds the robot through makeRobot and
 * initializeFromURDF. It then adds or drives parts and compares the Journal's events or the
 * actuators' fields.
 */
#include "test_robot.h"

namespace tamo_test
{
namespace
{
TEST_F(RobotTest, DestructionReleasesEveryPluginInOrderBeforeTheLoaders)
{
  auto robot = makeRobot();
  // t1 maps j1 and j2 onto a1 and a2, and t2 maps j3 onto a3, which is made from the renishaw test
  // actuator; a3 has no entry in the expected destroy list below.
  ASSERT_TRUE(robot->initializeFromURDF(
      robotXml(transmissionXml("t1", "tamo_test/RecordingTransmission",
                               { jointXml("j1", { "PositionJointInterface" }), jointXml("j2", {}) },
                               { actuatorXml("a1", "/n1"), actuatorXml("a2", "/n2") }) +
               transmissionXml("t2", "tamo_test/RecordingTransmission", { jointXml("j3", {}) },
                               { actuatorXml("a3", "/n3", "tamo_robot_interface/test_vorsa_renishaw") }))));

  // The kinds the description cannot make yet, through the robot's own loaders.
  robot->talvexActuators.push_back(robot->talvexActuatorLoader.create("tamo_test/recording_talvex_actuator"));
  ASSERT_TRUE(robot->talvexActuators.back());
  robot->talvexActuators.back()->name = "hand";
  robot->talvexJoints.push_back(std::make_shared<RecordingTalvexJoint>());
  robot->talvexJoints.back()->name = "finger";
  // Sensors are inserted as ft_b then ft_a, but the expected list destroys ft_a first, so
  // force-torque sensors are released in key order, not insertion order.
  for (const std::string name : { "ft_b", "ft_a" })
  {
    auto sensor = robot->forceTorqueLoader.createInstance("tamo_test/recording_force_torque");
    sensor->name = name;
    robot->forceTorqueSensors[name] = sensor;
  }

  // Clearing first leaves only events caused by the reset, and events("destroy") keeps just the
  // destroy entries.
  Journal::instance().clear();
  robot.reset();
  // Expected order is actuators in vector order, then talvex actuators, talvex joints,
  // transmissions, joints, and finally force-torque sensors.
  EXPECT_EQ(Journal::instance().events("destroy"), (std::vector<std::string>{
                                                       "destroy actuator a1",
                                                       "destroy actuator a2",
                                                       "destroy talvex actuator hand",
                                                       "destroy talvex joint finger",
                                                       "destroy transmission t1",
                                                       "destroy transmission t2",
                                                       "destroy joint j1",
                                                       "destroy joint j2",
                                                       "destroy joint j3",
                                                       "destroy force-torque ft_a",
                                                       "destroy force-torque ft_b",
                                                   }));
}

TEST_F(RobotTest, TestActuatorsKeepWhatTheTransmissionsWrite)
{
  auto robot = makeRobot();
  ASSERT_TRUE(robot->initializeFromURDF(robotXml(
      transmissionXml("t", "tamo_test/RecordingTransmission",
                      { jointXml("j1", { "PositionJointInterface", "VelocityJointInterface" }),
                        jointXml("j2", { "EffortJointInterface" }) },
                      { actuatorXml("futek", "/left_leg/ankle", "tamo_robot_interface/test_vorsa_futek"),
                        actuatorXml("renishaw", "/right_leg/ankle", "tamo_robot_interface/test_vorsa_renishaw") }))));
  // Actuators keep description order, so index 0 is futek and index 1 is renishaw.
  ASSERT_EQ(robot->actuators.size(), 2u);
  EXPECT_EQ(robot->actuators[0]->api, "tamo_robot_interface/test_vorsa_futek");
  EXPECT_EQ(robot->actuators[1]->node, "/right_leg/ankle");

  robot->positionJointInterface.getHandle("j1").setCommand(0.3);
  robot->velocityJointInterface.getHandle("j1").setCommand(0.4);
  robot->effortJointInterface.getHandle("j2").setCommand(5.0);
  // Two cycles make the second pass run updateStateCommand on actuators that already hold the
  // commands propagated in the first, so the checks show that call does not overwrite them.
  for (int cycle = 0; cycle < 2; ++cycle)
  {
    for (auto& actuator : robot->actuators)
      actuator->updateStateCommand(ros::Time(1.0));
    robot->jointToActuatorPositionInterface.propagate();
    robot->jointToActuatorVelocityInterface.propagate();
    robot->jointToActuatorEffortInterface.propagate();
    for (auto& actuator : robot->actuators)
    {
      actuator->updateStateData(ros::Time(1.0));
      actuator->updateModeData();
    }
    robot->actuatorToJointStateInterface.propagate();
  }
  // j1's position and velocity commands reach actuator 0 and j2's effort reaches actuator 1, so
  // joint i maps to actuator i.
  EXPECT_EQ(robot->actuators[0]->positionCommand, 0.3);
  EXPECT_EQ(robot->actuators[0]->velocityCommand, 0.4);
  EXPECT_EQ(robot->actuators[1]->effortCommand, 5.0);
  for (const auto& actuator : robot->actuators)
  {
    SCOPED_TRACE(actuator->name);
    // Even after updateStateData and updateModeData, the test actuators report zero state, mode -1
    // and no mode commands.
    EXPECT_EQ(actuator->position, 0.0);
    EXPECT_EQ(actuator->velocity, 0.0);
    EXPECT_EQ(actuator->effort, 0.0);
    EXPECT_EQ(actuator->mode, -1);
    EXPECT_TRUE(actuator->modeCommands.empty() && actuator->modeCommandNames.empty());
  }
}

}  // namespace
}  // namespace tamo_test
