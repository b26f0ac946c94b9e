#ifndef TAMO_HARDWARE_INTERFACE_TEST_PLUGINS_RECORDING_H
#define TAMO_HARDWARE_INTERFACE_TEST_PLUGINS_RECORDING_H

// Plug-ins for the controller hardware interface's tests. They write what
// they are called for into the robot interface tests' journal
// (tamo_test::Journal), so that one journal shows the order of a whole cycle
// across actuators, sensors and transmissions. Journaling allocates: the
// tests that measure the real-time path switch it off.

#include <tamo_robot_interface/ActuatorInterface.h>
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>
#include <tamo_robot_interface/ImuSensorInterface.h>
#include <tamo_robot_interface/TalvexActuatorsInterface.h>

#include <hardware_interface/force_torque_sensor_interface.h>
#include <hardware_interface/imu_sensor_interface.h>
#include <ros/time.h>
#include <transmission_interface/transmission.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tamo_hw_test
{
// On by default.
void setJournaling(bool on);
bool journaling();

// "update imu <name>" and "stop imu <name>"; its handle (the base's) shows
// the values the test puts into the z-up orientation, angular velocity and
// linear acceleration.
class RecordingImu : public imu_sensor_interface::ImuSensorInterface
{
public:
  RecordingImu() { zUpOrientation[3] = 1.0; }
  void getData() override {}
  void setImuFrameToZUpFrameQuaternion() override {}
  void stop() override;
  void disconnect() override {}
  void update() override;
  void makeHandle(std::string name) override;
  void initialize(const std::string&, const std::string&, const std::string&) override {}

  std::string name;
};

// "update force-torque <name>"; its handles (the base's) show the force,
// torque and offsets the test puts in.
class RecordingForceTorque : public robot_hardware_interface::ForceTorqueSensorInterface
{
public:
  void makeHandle(const std::string& name, const std::string& calibrationFile) override;
  void update() override;
  void initialize(const std::string&, QLX::QLXClient*, robot_variable::RobotVariableFactory*) override {}
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override { return sensorHandle.get(); }
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override { return offsetHandle.get(); }
};

// Forearm-controller actuator: "talvex updateStateData <name>",
// "talvex updateModeData <name>", "talvex updateStateCommand <name>".
class RecordingTalvexActuator : public robot_hardware_interface::TalvexActuatorsInterface
{
public:
  void updateStateData(const ros::Time& time) override;
  void updateStateCommand(const ros::Time& time) override;
  void updateModeData() override;
};

// Actuator that keeps the time of each updateStateCommand call and sleeps
// for delay inside it (a driver that takes its time).
class ClockActuator : public robot_hardware_interface::ActuatorInterface
{
public:
  void updateStateCommand(const ros::Time& time) override;

  static std::chrono::microseconds delay;
  std::vector<ros::Time> commandTimes;
};

// Gear of ratio 2 between joint i and actuator i (actuator position and
// velocity twice the joint's, actuator effort half the joint's) that
// journals each mapping as "<operation> <transmission name>".
class GearTransmission : public transmission_interface::Transmission
{
public:
  GearTransmission(const std::string& name, std::size_t size) : name_(name), size_(size) {}

  void actuatorToJointEffort(const transmission_interface::ActuatorData& act,
                             transmission_interface::JointData& jnt) override;
  void actuatorToJointVelocity(const transmission_interface::ActuatorData& act,
                               transmission_interface::JointData& jnt) override;
  void actuatorToJointPosition(const transmission_interface::ActuatorData& act,
                               transmission_interface::JointData& jnt) override;
  void jointToActuatorEffort(const transmission_interface::JointData& jnt,
                             transmission_interface::ActuatorData& act) override;
  void jointToActuatorVelocity(const transmission_interface::JointData& jnt,
                               transmission_interface::ActuatorData& act) override;
  void jointToActuatorPosition(const transmission_interface::JointData& jnt,
                               transmission_interface::ActuatorData& act) override;
  std::size_t numActuators() const override { return size_; }
  std::size_t numJoints() const override { return size_; }

  static constexpr double kRatio = 2.0;

private:
  void note(const char* operation) const;

  std::string name_;
  std::size_t size_;
};

}  // namespace tamo_hw_test

#endif
