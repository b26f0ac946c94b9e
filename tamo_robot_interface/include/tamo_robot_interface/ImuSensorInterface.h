#ifndef TAMO_ROBOT_INTERFACE_IMU_SENSOR_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_IMU_SENSOR_INTERFACE_H

#include <hardware_interface/imu_sensor_interface.h>

#include <memory>
#include <string>

namespace QLX
{
class QLXClient;
}

namespace robot_variable
{
template <typename T>
class RobotVariable;
class RobotVariableFactory;
}  // namespace robot_variable

namespace imu_sensor_interface
{
// Base of the IMU plug-ins (pluginlib base "imu_sensor_interface::ImuSensorInterface"
// of package "tamo_robot_interface"). The robot interface lends the factory
// and the client; the plug-in never deletes them. Quaternions are stored
// x, y, z, w.
class ImuSensorInterface
{
public:
  virtual ~ImuSensorInterface() {}

  virtual void getData() = 0;
  virtual void setImuFrameToZUpFrameQuaternion() = 0;
  virtual void stop() = 0;
  virtual void disconnect() = 0;
  // getData, then the z-up orientation (mounting quaternion times the raw
  // orientation), then the fourteen values into shared memory.
  virtual void update();
  // Handle over the z-up orientation, angular velocity and linear
  // acceleration; empty frame id.
  virtual void makeHandle(std::string name);
  virtual hardware_interface::ImuSensorHandle* getHandle();
  virtual void initialize(const std::string& name, const std::string& node, const std::string& port) = 0;

  // Stores the lent factory and client; throws HardwareInterfaceException
  // (after logging) when either is null, the factory checked first.
  void initialize(robot_variable::RobotVariableFactory* variableFactory, QLX::QLXClient* client);

  // Creates (or attaches to) the fourteen shared-memory values under node.
  // A QLX::QLXException is logged and thrown again as a new one.
  void createRobotVariables(const std::string& name, const std::string& node);

  hardware_interface::ImuSensorHandle::Data handleData;
  std::shared_ptr<hardware_interface::ImuSensorHandle> handle;
  robot_variable::RobotVariableFactory* variableFactory = nullptr;
  QLX::QLXClient* client = nullptr;

  double orientation[4] = {};
  double zUpOrientation[4] = {};
  double mountingQuaternion[4] = {};
  double orientationCovariance[9] = {};
  double angularVelocity[3] = {};
  double linearAcceleration[3] = {};
  double angularVelocityCovariance[9] = {};
  double linearAccelerationCovariance[9] = {};

  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionW;
  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionX;
  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionY;
  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionZ;
  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionZUpFrameW;
  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionZUpFrameX;
  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionZUpFrameY;
  std::shared_ptr<robot_variable::RobotVariable<float>> quaternionZUpFrameZ;
  std::shared_ptr<robot_variable::RobotVariable<float>> angularVelocityX;
  std::shared_ptr<robot_variable::RobotVariable<float>> angularVelocityY;
  std::shared_ptr<robot_variable::RobotVariable<float>> angularVelocityZ;
  std::shared_ptr<robot_variable::RobotVariable<float>> linearAccelerationX;
  std::shared_ptr<robot_variable::RobotVariable<float>> linearAccelerationY;
  std::shared_ptr<robot_variable::RobotVariable<float>> linearAccelerationZ;
};

}  // namespace imu_sensor_interface

#endif
