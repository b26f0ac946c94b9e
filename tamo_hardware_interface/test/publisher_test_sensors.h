#ifndef TAMO_HARDWARE_INTERFACE_TEST_PUBLISHER_TEST_SENSORS_H
#define TAMO_HARDWARE_INTERFACE_TEST_PUBLISHER_TEST_SENSORS_H

// The sensor plug-ins of the publishers' tests: each owns the values behind
// its handles.
#include <tamo_hardware_interface/RtAtiSensorPublisher.h>
#include <tamo_hardware_interface/RtImuSensorPublisher.h>

#include <memory>
#include <string>

namespace publishers_test
{
// A force-torque plug-in whose handles show its own force, torque and tare
// offsets, as the real plug-ins' handles do.
class TestForceTorqueSensor : public robot_hardware_interface::ForceTorqueSensorInterface
{
public:
  void makeHandle(const std::string& sensorName, const std::string&) override
  {
    sensorHandle = std::make_shared<hardware_interface::ForceTorqueSensorHandle>(sensorName, "frame", force, torque);
    offsetHandle = std::make_shared<hardware_interface::ForceTorqueSensorHandle>(sensorName + "Offset", "frame",
                                                                                 forceOffset, torqueOffset);
  }
  void update() override {}
  void initialize(const std::string&, QLX::QLXClient*, robot_variable::RobotVariableFactory*) override {}
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override { return sensorHandle.get(); }
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override { return offsetHandle.get(); }

  double force[3] = {};
  double torque[3] = {};
  double forceOffset[3] = {};
  double torqueOffset[3] = {};
  std::shared_ptr<hardware_interface::ForceTorqueSensorHandle> sensorHandle;
  std::shared_ptr<hardware_interface::ForceTorqueSensorHandle> offsetHandle;
};

// An IMU plug-in whose handle, named after the IMU with an empty frame as the
// real ones, shows its own orientation (x, y, z, w), angular velocity and
// linear acceleration.
class TestImuSensor : public imu_sensor_interface::ImuSensorInterface
{
public:
  using imu_sensor_interface::ImuSensorInterface::initialize;

  void getData() override {}
  void setImuFrameToZUpFrameQuaternion() override {}
  void stop() override {}
  void disconnect() override {}
  void update() override {}
  void makeHandle(std::string sensorName) override
  {
    hardware_interface::ImuSensorHandle::Data data;
    data.name = sensorName;
    data.orientation = orientation;
    data.orientation_covariance = covariance;
    data.angular_velocity = angularVelocity;
    data.angular_velocity_covariance = covariance;
    data.linear_acceleration = linearAcceleration;
    data.linear_acceleration_covariance = covariance;
    handle = std::make_shared<hardware_interface::ImuSensorHandle>(data);
  }
  hardware_interface::ImuSensorHandle* getHandle() override { return handle.get(); }
  void initialize(const std::string&, const std::string&, const std::string&) override {}

  double orientation[4] = {};
  double angularVelocity[3] = {};
  double linearAcceleration[3] = {};
  double covariance[9] = {};
  std::shared_ptr<hardware_interface::ImuSensorHandle> handle;
};

}  // namespace publishers_test

#endif
