// A robot with an ankle, the torso and a wrist on the test actuator plug-ins
// (the ankle's on load cells, the torso's and wrist's on encoders),
// built by the robot interface through real pluginlib: one read takes the
// pushrod actuators' values to the joints, one write takes joint commands to
// the actuators. Expected values come from the linkages' reference tables.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableFactory.h>
#include <ros/package.h>
#include "cycle_robot.h"
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>
#include <test_support/sample_robot_fields.h>

namespace
{
using robot_hardware_interface::JointInterface;

using PushrodRobot = tamo_test::CycleRobot;

std::string joint(const std::string& name, const std::string& role)
{
  return "<joint name=\"" + name + "\"><role>" + role +
         "</role><hardwareInterface>EffortJointInterface</hardwareInterface></joint>";
}

std::string actuator(const std::string& name, const std::string& role, const std::string& api)
{
  return "<actuator name=\"" + name + "\"><role>" + role + "</role><node name=\"/" + name + "\"/><api name=\"" + api +
         "\"/></actuator>";
}

std::string transmission(const std::string& name, const std::string& loader, const std::string& body)
{
  return "<transmission name=\"" + name + "\"><type>robot_transmission_interface/" + loader + "</type>" + body +
         "</transmission>";
}

const std::string kFutek = "tamo_robot_interface/test_vorsa_futek";
const std::string kRenishaw = "tamo_robot_interface/test_vorsa_renishaw";

// The ankle lists roll before pitch and its right actuator first; the wrist
// is a left one.
const std::string kDescription =
    "<?xml version=\"1.0\"?><robot name=\"pushrods\">" +
    transmission("left_ankle_transmission", "AnklePushrodTransmissionLoader",
                 joint("ankle_roll", "roll") + joint("ankle_pitch", "pitch") +
                     actuator("ankle_right_rod", "right", kFutek) + actuator("ankle_left_rod", "left", kFutek)) +
    transmission("torso_transmission", "TorsoPushrodTransmissionLoader",
                 joint("torso_roll", "roll") + joint("torso_pitch", "pitch") +
                     actuator("torso_left_rod", "left", kRenishaw) + actuator("torso_right_rod", "right", kRenishaw)) +
    transmission("left_wrist_transmission", "WristPushrodTransmissionLoader",
                 joint("wrist_roll", "roll") + joint("wrist_pitch", "pitch") +
                     actuator("wrist_bottom_rod", "bottom", kRenishaw) + actuator("wrist_top_rod", "top", kRenishaw)) +
    "</robot>";

class PushrodRobotTest : public ::testing::Test
{
protected:
  PushrodRobotTest() : client(core.uri()) {}

  JointInterface& jointNamed(const std::string& name)
  {
    auto j = robot->findJointByName(name);
    if (!j)
      throw std::runtime_error("no joint " + name);
    return *j;
  }
  robot_hardware_interface::ActuatorInterface& actuatorNamed(const std::string& name)
  {
    auto a = robot->findActuatorByName(name);
    if (!a)
      throw std::runtime_error("no actuator " + name);
    return *a;
  }
  void setState(const std::string& name, double position, double velocity, double effort)
  {
    auto& a = actuatorNamed(name);
    a.position = position;
    a.velocity = velocity;
    a.effort = effort;
  }

  test_support::QlxCore core;
  QLX::QLXClient client;
  robot_variable::RobotVariableFactory factory;
  test_support::LogCapture log;
  std::unique_ptr<PushrodRobot> robot = std::make_unique<PushrodRobot>(&client, &factory);
};

}  // namespace

TEST_F(PushrodRobotTest, OneReadMapsPushrodActuatorValuesToJointValues)
{
  ASSERT_TRUE(robot->initializeFromURDF(kDescription));
  ASSERT_EQ(3u, robot->transmissionCount());
  EXPECT_TRUE(log.contains("orvane.AnklePushrodTransmissionLoader.load", 600,
                           "Using futek for force control on actuator: ankle_left_rod"));
  EXPECT_TRUE(log.contains("orvane.TorsoPushrodTransmissionLoader.load", 600,
                           "Using renishaw for force control on actuator: torso_right_rod"));

  // Ankle at (pitch, roll) = (0.3, -0.1): pitch rides on the right actuator,
  // roll on the left. Pushrod velocities of a unit pitch rate (the first
  // column of the table's Jacobian there) and 100 N on each rod.
  setState("ankle_right_rod", 0.3, -0.0278900, 100);
  setState("ankle_left_rod", -0.1, -0.0309520, 100);
  // Torso at zero: velocities through the inverse Jacobian, 100 N on each rod.
  setState("torso_left_rod", 0.0, 0.01, 100);
  setState("torso_right_rod", 0.0, 0.02, 100);
  // Left wrist at (roll, pitch) = (0.2, 0): roll rides on the top actuator,
  // pitch on the bottom one; a left wrist's pushrod values are mirrored, so
  // these are the negated right-wrist velocities of a unit roll rate.
  setState("wrist_top_rod", 0.2, -0.0235922744, -1);
  setState("wrist_bottom_rod", 0.0, 0.0261838433, 1);

  robot->read(ros::Time(0));

  const struct
  {
    std::string joint;
    double position, velocity, effort;
    double tolerance;  // of velocity and effort; positions pass exactly
  } expected[] = {
    { "ankle_pitch", 0.3, 1.0, -5.88297, 2e-5 },    { "ankle_roll", -0.1, 0.0, -0.42427, 2e-5 },
    { "torso_roll", 0.0, -0.108149, 0.0, 1e-4 },    { "torso_pitch", 0.0, 0.2314347, 12.6738, 1e-4 },
    { "wrist_roll", 0.2, 1.0, 0.0481634357, 1e-8 }, { "wrist_pitch", 0.0, 0.0, -0.0027769852, 1e-8 },
  };
  for (const auto& e : expected)
  {
    SCOPED_TRACE(e.joint);
    const JointInterface& j = jointNamed(e.joint);
    EXPECT_EQ(e.position, j.position);
    EXPECT_NEAR(e.velocity, j.velocity, e.tolerance);
    EXPECT_NEAR(e.effort, j.effort, e.tolerance);
  }
}

TEST_F(PushrodRobotTest, OneWriteMapsJointCommandsToPushrodCommands)
{
  ASSERT_TRUE(robot->initializeFromURDF(kDescription));
  // An ankle pitch of 0.2 puts both rods at -0.00703937 m. At zero angles a
  // unit wrist roll rate takes the rods to -/+0.0253931298 m/s on a right
  // wrist, the other way round on this left one. 10 Nm of pitch on the ankle
  // (load cells) and of roll on the torso (encoders) give rod forces of each
  // actuator's force path: -134.027 N (-133.732 N along the actuator axes)
  // and +/-108.149 N (+/-110.614 N along the rods).
  jointNamed("ankle_pitch").positionCommand = 0.2;
  jointNamed("wrist_roll").velocityCommand = 1.0;
  jointNamed("ankle_pitch").effortCommand = 10.0;
  jointNamed("torso_roll").effortCommand = 10.0;

  robot->write(ros::Time(0));

  EXPECT_NEAR(-0.00703937, actuatorNamed("ankle_left_rod").positionCommand, 5e-9);
  EXPECT_NEAR(-0.00703937, actuatorNamed("ankle_right_rod").positionCommand, 5e-9);
  EXPECT_NEAR(-134.027, actuatorNamed("ankle_left_rod").effortCommand, 5e-4);
  EXPECT_NEAR(-134.027, actuatorNamed("ankle_right_rod").effortCommand, 5e-4);
  EXPECT_NEAR(108.149, actuatorNamed("torso_left_rod").effortCommand, 5e-4);
  EXPECT_NEAR(-108.149, actuatorNamed("torso_right_rod").effortCommand, 5e-4);
  EXPECT_NEAR(0.0253931298, actuatorNamed("wrist_bottom_rod").velocityCommand, 5e-11);
  EXPECT_NEAR(-0.0253931298, actuatorNamed("wrist_top_rod").velocityCommand, 5e-11);
}

// The sample robot description names the loaders by the lookup names they
// are registered under.
TEST_F(PushrodRobotTest, SampleDescriptionBuildsEveryPushrodTransmission)
{
  const std::string path = ros::package::getPath("tamo_config_files") + "/urdf/tamo.urdf";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  // Its sensors and its ankle and torso actuators attach to fields that the
  // topic maker makes on the robot.
  test_support::makeSampleRobotFields(client);

  ASSERT_TRUE(robot->initializeFromURDF(text.str()));
  EXPECT_EQ(5u, robot->transmissionCount());
  for (const char* name :
       { "left_ankle_pitch", "right_ankle_roll", "torso_pitch", "left_wrist_roll", "right_wrist_pitch" })
  {
    EXPECT_TRUE(robot->findJointByName(name)) << name;
  }
}
