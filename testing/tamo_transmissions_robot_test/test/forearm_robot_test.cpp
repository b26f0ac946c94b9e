// A robot with a left and a right forearm and the left hand's fingers, each
// on a four-value forearm-controller test actuator, built by the robot
// interface through real pluginlib: one read takes each record's four values
// to the joints, one write takes the joint commands to the records. Expected
// values come from the forearm's and the fingers' reference tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableFactory.h>
#include "cycle_robot.h"
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>

namespace
{
using robot_hardware_interface::JointInterface;
using robot_hardware_interface::TalvexActuatorsInterface;
using robot_hardware_interface::TalvexJointsInterface;

class ForearmRobot : public tamo_test::CycleRobot
{
public:
  using CycleRobot::CycleRobot;

  std::size_t ordinaryCount() const { return joints.size() + actuators.size(); }
  hardware_interface::PositionJointInterface& positionCommands() { return positionJointInterface; }
  hardware_interface::VelocityJointInterface& velocityCommands() { return velocityJointInterface; }
  hardware_interface::EffortJointInterface& effortCommands() { return effortJointInterface; }
  hardware_interface::JointStateInterface& states() { return jointStateInterface; }
};

const char* const kAllCommands =
    "<hardwareInterface>PositionJointInterface</hardwareInterface>"
    "<hardwareInterface>VelocityJointInterface</hardwareInterface>"
    "<hardwareInterface>EffortJointInterface</hardwareInterface>";

std::string forearmJoint(const std::string& name, const std::string& role)
{
  return "<joint name=\"" + name + "\"><role>" + role + "</role>" + kAllCommands + "</joint>";
}

std::string forearmTransmission(const std::string& name, const std::string& type, const std::string& body)
{
  return "<transmission name=\"" + name + "\"><type>robot_transmission_interface/" + type + "</type>" + body +
         "<actuator name=\"" + name + "_controller\"><node name=\"/" + name +
         "\"/><api name=\"tamo_test/four_value_talvex_actuator\"/></actuator></transmission>";
}

// The left forearm lists its joints thumb first (value 0 lands on the
// fourth listed joint), the right one in value order; the fingers thumb,
// pinky, middle, index.
const std::string kForearmDescription =
    "<?xml version=\"1.0\"?><robot name=\"forearms\">" +
    forearmTransmission("left_forearm", "TalvexForearmTransmission",
                        forearmJoint("l_thumb_pitch1", "thumbPitch1") + forearmJoint("l_thumb_roll", "thumbRoll") +
                            forearmJoint("l_wrist_pitch", "wristPitch") + forearmJoint("l_wrist_roll", "wristRoll")) +
    forearmTransmission("right_forearm", "TalvexForearmTransmission",
                        forearmJoint("r_wrist_roll", "wristRoll") + forearmJoint("r_wrist_pitch", "wristPitch") +
                            forearmJoint("r_thumb_roll", "thumbRoll") + forearmJoint("r_thumb_pitch1", "thumbPitch1")) +
    forearmTransmission("left_fingers", "TalvexFingerTransmission",
                        forearmJoint("l_thumb_pitch2", "thumbPitch2") + forearmJoint("l_pinky", "pinkyPitch1") +
                            forearmJoint("l_middle", "middleFingerPitch1") +
                            forearmJoint("l_index", "indexFingerPitch1")) +
    "</robot>";

using Four = std::array<double, 4>;

class ForearmRobotTest : public ::testing::Test
{
protected:
  ForearmRobotTest() : client(core.uri()) {}

  void SetUp() override
  {
    ASSERT_TRUE(robot->initializeFromURDF(kForearmDescription));
    ASSERT_EQ(3u, robot->transmissionCount());
    ASSERT_EQ(0u, robot->ordinaryCount());
  }

  TalvexActuatorsInterface& record(const std::string& name)
  {
    auto a = robot->findTalvexActuatorByName(name);
    if (!a)
      throw std::runtime_error("no forearm controller " + name);
    return *a;
  }
  TalvexJointsInterface& jointNamed(const std::string& name)
  {
    auto j = robot->findTalvexJointByName(name);
    if (!j)
      throw std::runtime_error("no joint " + name);
    return *j;
  }
  static void set(std::vector<double>& values, const Four& four)
  {
    ASSERT_GE(values.size(), 4u);
    std::copy(four.begin(), four.end(), values.begin());
  }
  static Four first4(const std::vector<double>& values)
  {
    return { values.at(0), values.at(1), values.at(2), values.at(3) };
  }

  test_support::QlxCore core;
  QLX::QLXClient client;
  robot_variable::RobotVariableFactory factory;
  test_support::LogCapture log;
  std::unique_ptr<ForearmRobot> robot = std::make_unique<ForearmRobot>(&client, &factory);
};

}  // namespace

TEST_F(ForearmRobotTest, OneReadMapsEachRecordsFourValuesToItsJoints)
{
  for (const char* forearm : { "left_forearm_controller", "right_forearm_controller" })
  {
    auto& r = record(forearm);
    set(r.position, { 0.3, 0.2, 0.1, -0.4 });
    set(r.velocity, { 0.3, 0.2, 0.1, -0.4 });
    set(r.effort, { 0.3, 0.2, 0.1, -0.4 });
  }
  auto& fingers = record("left_fingers_controller");
  set(fingers.position, { 1, 2, 3, 4 });
  set(fingers.velocity, { 5, 6, 7, 8 });
  set(fingers.effort, { 9, 10, 11, 12 });

  robot->read(ros::Time(0));

  // The wrist pitch's position and velocity change sign, its effort does not.
  const struct
  {
    std::string joint;
    double position, velocity, effort;
  } expected[] = {
    { "l_wrist_roll", 0.3, 0.3, 0.3 },
    { "l_wrist_pitch", -0.2, -0.2, 0.2 },
    { "l_thumb_roll", 0.1, 0.1, 0.1 },
    { "l_thumb_pitch1", -0.4, -0.4, -0.4 },
    { "r_wrist_roll", 0.3, 0.3, 0.3 },
    { "r_wrist_pitch", -0.2, -0.2, 0.2 },
    { "r_thumb_roll", 0.1, 0.1, 0.1 },
    { "r_thumb_pitch1", -0.4, -0.4, -0.4 },
    { "l_index", 1, 5, 9 },
    { "l_middle", 2, 6, 10 },
    { "l_pinky", 3, 7, 11 },
    { "l_thumb_pitch2", 4, 8, 12 },
  };
  for (const auto& e : expected)
  {
    SCOPED_TRACE(e.joint);
    // What controllers read through the joint state handles.
    const auto state = robot->states().getHandle(e.joint);
    EXPECT_EQ(e.position, state.getPosition());
    EXPECT_EQ(e.velocity, state.getVelocity());
    EXPECT_EQ(e.effort, state.getEffort());
  }
}

TEST_F(ForearmRobotTest, OneWriteMapsJointCommandsToEachRecordsFourValues)
{
  // Read first: both wrists stand at roll 0.2, pitch 0, the angles at which
  // the velocity and effort commands are mapped; the position command is
  // for roll 0, pitch 0.
  for (const char* forearm : { "left_forearm_controller", "right_forearm_controller" })
    set(record(forearm).position, { 0.2, 0.0, 0.0, 0.0 });
  robot->read(ros::Time(0));

  for (const std::string side : { "l_", "r_" })
  {
    robot->positionCommands().getHandle(side + "wrist_roll").setCommand(0.0);
    robot->positionCommands().getHandle(side + "wrist_pitch").setCommand(0.0);
    robot->positionCommands().getHandle(side + "thumb_roll").setCommand(0.5);
    robot->positionCommands().getHandle(side + "thumb_pitch1").setCommand(-0.6);
    robot->velocityCommands().getHandle(side + "wrist_roll").setCommand(1.0);
    robot->velocityCommands().getHandle(side + "thumb_roll").setCommand(0.7);
    robot->velocityCommands().getHandle(side + "thumb_pitch1").setCommand(-0.8);
    robot->effortCommands().getHandle(side + "wrist_roll").setCommand(1.0);
    robot->effortCommands().getHandle(side + "thumb_roll").setCommand(0.9);
    robot->effortCommands().getHandle(side + "thumb_pitch1").setCommand(-1.1);
  }
  const char* fingerJoints[] = { "l_index", "l_middle", "l_pinky", "l_thumb_pitch2" };
  const Four fingerPositions = { 0.1, 0.2, 0.3, 0.4 }, fingerVelocities = { -0.1, -0.2, -0.3, -0.4 },
             fingerEfforts = { 1, 2, 3, 4 };
  for (int k = 0; k < 4; ++k)
  {
    robot->positionCommands().getHandle(fingerJoints[k]).setCommand(fingerPositions[k]);
    robot->velocityCommands().getHandle(fingerJoints[k]).setCommand(fingerVelocities[k]);
    robot->effortCommands().getHandle(fingerJoints[k]).setCommand(fingerEfforts[k]);
  }

  robot->write(ros::Time(0));

  // Pushrod positions (bottom, top) of roll 0, pitch 0 are (-0.0000494772886,
  // -0.0000496772886); at roll 0.2 the forces of a unit roll effort are
  // (-19.7400161, 21.8975145): a left forearm sends them as they are, a right
  // one swapped and negated. The velocities of a unit roll rate at roll 0.2
  // (-0.0261838433, 0.0235922744) go out as they are on both sides.
  const struct
  {
    std::string record;
    Four position, velocity, effort;
    double tolerance;  // of the wrist values; thumb and finger values pass exactly
  } expected[] = {
    { "left_forearm_controller",
      { -0.0000494772886, -0.0000496772886, 0.5, -0.6 },
      { -0.0261838433, 0.0235922744, 0.7, -0.8 },
      { -19.7400161, 21.8975145, 0.9, -1.1 },
      1e-7 },
    { "right_forearm_controller",
      { 0.0000496772886, 0.0000494772886, 0.5, -0.6 },
      { -0.0261838433, 0.0235922744, 0.7, -0.8 },
      { -21.8975145, 19.7400161, 0.9, -1.1 },
      1e-7 },
    { "left_fingers_controller", fingerPositions, fingerVelocities, fingerEfforts, 0.0 },
  };
  for (const auto& e : expected)
  {
    SCOPED_TRACE(e.record);
    auto& r = record(e.record);
    const Four position = first4(r.positionCommand), velocity = first4(r.velocityCommand),
               effort = first4(r.effortCommand);
    for (int k = 0; k < 4; ++k)
    {
      SCOPED_TRACE(k);
      const double tolerance = k < 2 ? e.tolerance : 0.0;
      // Relative to the value: pushrod positions are millimetres, forces tens of newtons.
      EXPECT_NEAR(e.position[k], position[k], tolerance * std::abs(e.position[k]));
      EXPECT_NEAR(e.velocity[k], velocity[k], tolerance * std::abs(e.velocity[k]));
      EXPECT_NEAR(e.effort[k], effort[k], tolerance * std::abs(e.effort[k]));
    }
    // The write leaves the record's state as the read found it.
    EXPECT_EQ(first4(r.velocity), (Four{ 0, 0, 0, 0 }));
  }
}
