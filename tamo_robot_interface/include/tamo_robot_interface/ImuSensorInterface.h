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
// and the client; the plug-in never deletes them.
class ImuSensorInterface
{
public:
  virtual ~ImuSensorInterface() {}

  virtual void getData() = 0;
  virtual void setImuFrameToZUpFrameQuaternion() = 0;
  virtual void stop() = 0;
  virtual void disconnect() = 0;
  virtual void update() = 0;
  virtual void makeHandle(std::string name) = 0;
  virtual hardware_interface::ImuSensorHandle* getHandle() = 0;
  virtual void initialize(const std::string& name, const std::string& node, const std::string& port) = 0;

  // Stores the lent factory and client; throws HardwareInterfaceException
  // (after logging) when either is null, the factory checked first.
  void initialize(robot_variable::RobotVariableFactory* variableFactory, QLX::QLXClient* client);

  // Creates the fourteen shared-memory values under node.
  void createRobotVariables(const std::string& name, const std::string& node);

  robot_variable::RobotVariableFactory* variableFactory = nullptr;
  QLX::QLXClient* client = nullptr;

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
