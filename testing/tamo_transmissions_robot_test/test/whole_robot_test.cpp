// One description with every kind of part the robot interface builds: a
// pushrod ankle on ordinary actuators, a forearm on a four-value
// forearm-controller actuator, an IMU and a force-torque sensor. It
// initialises, values go round a few write/read cycles, and destruction
// releases everything (this test also runs under AddressSanitizer).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <quillex/QLXClient.h>
#include <robot_variables/QlxVariableFactory.h>
#include "cycle_robot.h"
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>

namespace
{
class WholeRobot : public tamo_test::CycleRobot
{
public:
  using CycleRobot::CycleRobot;
  using RobotInterface::forceTorqueSensorInterface;
  using RobotInterface::forceTorqueSensors;
  using RobotInterface::imuSensorInterface;
  using RobotInterface::imuSensors;
  using RobotInterface::jointModeInterface;
  using RobotInterface::jointStateInterface;
  using RobotInterface::positionJointInterface;

  // One control cycle as the controller hardware interface runs it.
  void cycle(const ros::Time& time)
  {
    // write() comes first so that the joint commands set through the handles reach the actuators
    // before they take their state commands; read() comes last so that the joint states come from
    // the data and sensor values updated in this same cycle.
    write(time);
    for (auto& actuator : actuators)
      actuator->updateStateCommand(time);
    for (auto& actuator : talvexActuators)
      actuator->updateStateCommand(time);
    for (auto& actuator : actuators)
      actuator->updateStateData(time);
    for (auto& actuator : talvexActuators)
      actuator->updateStateData(time);
    // imuSensors and forceTorqueSensors are keyed containers, so each sensor object is reached
    // through .second.
    for (auto& imu : imuSensors)
      imu.second->update();
    for (auto& sensor : forceTorqueSensors)
      sensor.second->update();
    read(time);
  }
};

// Every joint of both transmissions declares this hardware interface, which is what puts it on
// positionJointInterface.
const char* const kPosition = "<hardwareInterface>PositionJointInterface</hardwareInterface>";

// For example, wholeJoint("ankle_roll", "roll") gives <joint name="ankle_roll"><role>roll</role>
// followed by the position interface element and </joint>.
std::string wholeJoint(const std::string& name, const std::string& role)
{
  return "<joint name=\"" + name + "\"><role>" + role + "</role>" + kPosition + "</joint>";
}

// The ankle transmission holds two plain actuators, told apart by the roles right and left. The
// forearm transmission maps four joints onto one actuator. The pelvis IMU and the left-foot
// force-torque sensor come from gazebo elements.
const std::string kWholeDescription =
    "<?xml version=\"1.0\"?><robot name=\"whole\">"
    "<transmission name=\"left_ankle_transmission\">"
    "<type>robot_transmission_interface/AnklePushrodTransmissionLoader</type>" +
    wholeJoint("ankle_roll", "roll") + wholeJoint("ankle_pitch", "pitch") +
    "<actuator name=\"ankle_right_rod\"><role>right</role><node name=\"/ankle_right_rod\"/>"
    "<api name=\"tamo_robot_interface/test_vorsa_futek\"/></actuator>"
    "<actuator name=\"ankle_left_rod\"><role>left</role><node name=\"/ankle_left_rod\"/>"
    "<api name=\"tamo_robot_interface/test_vorsa_futek\"/></actuator>"
    "</transmission>"
    "<transmission name=\"left_forearm\">"
    "<type>robot_transmission_interface/TalvexForearmTransmission</type>" +
    wholeJoint("l_wrist_roll", "wristRoll") + wholeJoint("l_wrist_pitch", "wristPitch") +
    wholeJoint("l_thumb_roll", "thumbRoll") + wholeJoint("l_thumb_pitch1", "thumbPitch1") +
    "<actuator name=\"left_forearm_controller\"><node name=\"/left_forearm\"/>"
    "<api name=\"tamo_test/four_value_talvex_actuator\"/></actuator>"
    "</transmission>"
    "<gazebo reference=\"pelvis\"><sensor type=\"imu\" name=\"pelvis_imu\">"
    "<api name=\"tamo_test/test_imu\"/><node name=\"/pelvis_imu\"/><port name=\"/dev/ttyACM0\"/></sensor></gazebo>"
    "<gazebo reference=\"left_foot\"><sensor type=\"force_torque\" name=\"left_foot_ft\">"
    "<api name=\"tamo_test/test_force_torque\"/><node id=\"/left_foot_ft\"/><sensor_number id=\"7\"/>"
    "</sensor></gazebo>"
    "</robot>";

TEST(WholeRobotTest, OneDescriptionBuildsEveryKindOfPartCyclesAndIsReleased)
{
  // The capture is set up before the robot exists, so that every log record from construction
  // through destruction is collected.
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  robot_variable_qlx::QlxVariableFactory factory(&client);
  test_support::LogCapture log;
  // The robot is held in a unique_ptr so that the test can destroy it at a chosen point while the
  // log capture still lives.
  auto robot = std::make_unique<WholeRobot>(&client, &factory);

  // ASSERT stops the test here, because nothing after this line can run on a robot that failed to
  // initialise.
  ASSERT_TRUE(robot->initializeFromURDF(kWholeDescription));
  EXPECT_EQ(2u, robot->transmissionCount());
  ASSERT_EQ(1u, robot->imuSensors.size());
  ASSERT_EQ(1u, robot->forceTorqueSensors.size());
  // Mode handles of the ankle's rods, the forearm controller and the sensor.
  for (const char* name :
       { "ankle_left_rod_mode", "ankle_right_rod_mode", "left_forearm_controller_mode", "left_foot_ft" })
    EXPECT_NO_THROW(robot->jointModeInterface.getHandle(name)) << name;

  // Ankle pitch 0.2 puts both rods at -0.00703937 m; the forearm's thumb roll
  // goes to the record's third value unchanged.
  robot->positionJointInterface.getHandle("ankle_pitch").setCommand(0.2);
  // Every joint of both transmissions gets an explicit command, so none of them holds an unset
  // value when write() runs.
  robot->positionJointInterface.getHandle("ankle_roll").setCommand(0.0);
  for (const char* name : { "l_wrist_roll", "l_wrist_pitch", "l_thumb_pitch1" })
    robot->positionJointInterface.getHandle(name).setCommand(0.0);
  robot->positionJointInterface.getHandle("l_thumb_roll").setCommand(0.5);
  // Five cycles, at times 1.000, 1.002, 1.004, 1.006 and 1.008 s.
  for (int i = 0; i < 5; ++i)
    robot->cycle(ros::Time(1.0 + 0.002 * i));

  // With roll at 0, both rods are expected at the same position, within 5e-9 m.
  EXPECT_NEAR(-0.00703937, robot->findActuatorByName("ankle_left_rod")->positionCommand, 5e-9);
  EXPECT_NEAR(-0.00703937, robot->findActuatorByName("ankle_right_rod")->positionCommand, 5e-9);
  // An exact comparison, because the value is expected to pass through without any arithmetic.
  EXPECT_EQ(0.5, robot->findTalvexActuatorByName("left_forearm_controller")->positionCommand.at(2));

  // The forearm record's state reaches its joints on read.
  robot->findTalvexActuatorByName("left_forearm_controller")->position.at(2) = 0.25;
  // Only read() is called, not cycle(), so no updateStateData can overwrite the value that was
  // just planted.
  robot->read(ros::Time(2.0));
  EXPECT_EQ(0.25, robot->jointStateInterface.getHandle("l_thumb_roll").getPosition());
  // The test IMU is expected to report 1.0 in the fourth orientation component.
  EXPECT_EQ(1.0, robot->imuSensorInterface.getHandle("pelvis_imu").getOrientation()[3]);
  EXPECT_NO_THROW(robot->forceTorqueSensorInterface.getHandle("left_foot_ft"));

  // The robot is destroyed while the capture still lives, so that records logged during release
  // are checked as well.
  robot.reset();
  // The records are checked after destruction. The category and message are printed with any
  // record that fails.
  for (const auto& record : log.records())
    EXPECT_GT(record.priority, 300) << record.category << ": " << record.message;
}

}  // namespace
