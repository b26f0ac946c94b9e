/*
 * Wraps an IMU plug-in's readings. initialize stores the variable factory and client, and
 * createRobotVariables makes one float shared-memory variable per published component, named after
 * the node. makeHandle builds the ROS IMU handle over the member arrays. update refreshes the
 * readings through getData, rotates the orientation by the mounting quaternion and publishes the
 * results. The handle reads the rotated orientation, while the Quaternion variables carry the
 * orientation as read.
 */
#include <tamo_robot_interface/HardwareInterfaceException.h>
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableFactory.h>

#include <utility>

namespace imu_sensor_interface
{
namespace
{
// Positions of the components in each array; a quaternion's w comes last.
enum Axis
{
  X = 0,
  Y = 1,
  Z = 2,
  W = 3
};

// A variable not yet made, as when update runs before createRobotVariables, is skipped; values are
// narrowed to float.
void setFloat(const std::shared_ptr<robot_variable::RobotVariable<float>>& variable, double value)
{
  if (variable)
  {
    variable->set(static_cast<float>(value), true);
  }
}
}  // namespace

void ImuSensorInterface::update()
{
  getData();

  const double* m = mountingQuaternion;
  const double* r = orientation;
  // Hamilton product of mounting and orientation, with components held as x, y, z, w. With an
  // identity mount (0, 0, 0, 1) each line reduces to the orientation's own component.
  zUpOrientation[W] = m[W] * r[W] - m[X] * r[X] - m[Y] * r[Y] - m[Z] * r[Z];
  zUpOrientation[X] = m[W] * r[X] + m[X] * r[W] + m[Y] * r[Z] - m[Z] * r[Y];
  zUpOrientation[Y] = m[W] * r[Y] - m[X] * r[Z] + m[Y] * r[W] + m[Z] * r[X];
  zUpOrientation[Z] = m[W] * r[Z] + m[X] * r[Y] - m[Y] * r[X] + m[Z] * r[W];

  setFloat(quaternionW, orientation[W]);
  setFloat(quaternionX, orientation[X]);
  setFloat(quaternionY, orientation[Y]);
  setFloat(quaternionZ, orientation[Z]);
  setFloat(quaternionZUpFrameW, zUpOrientation[W]);
  setFloat(quaternionZUpFrameX, zUpOrientation[X]);
  setFloat(quaternionZUpFrameY, zUpOrientation[Y]);
  setFloat(quaternionZUpFrameZ, zUpOrientation[Z]);
  setFloat(angularVelocityX, angularVelocity[X]);
  setFloat(angularVelocityY, angularVelocity[Y]);
  setFloat(angularVelocityZ, angularVelocity[Z]);
  setFloat(linearAccelerationX, linearAcceleration[X]);
  setFloat(linearAccelerationY, linearAcceleration[Y]);
  setFloat(linearAccelerationZ, linearAcceleration[Z]);
}

void ImuSensorInterface::makeHandle(std::string name)
{
  // The handle data holds pointers to the member arrays, so the handle reads what the latest
  // update left there without copying. Its orientation is the rotated one.
  handleData.orientation = zUpOrientation;
  handleData.orientation_covariance = orientationCovariance;
  handleData.angular_velocity = angularVelocity;
  handleData.angular_velocity_covariance = angularVelocityCovariance;
  handleData.linear_acceleration = linearAcceleration;
  handleData.linear_acceleration_covariance = linearAccelerationCovariance;
  handleData.name = std::move(name);
  handle = std::make_shared<hardware_interface::ImuSensorHandle>(handleData);
}

// Null until makeHandle runs; ownership stays with this object.
hardware_interface::ImuSensorHandle* ImuSensorInterface::getHandle() { return handle.get(); }

void ImuSensorInterface::initialize(robot_variable::RobotVariableFactory* factory, QLX::QLXClient* qlxClient)
{
  static const char* const category = "orvane.ImuSensorInterface.initialize";
  // Both pointers are checked before either is stored, so a failed call leaves the earlier ones in
  // place.
  if (factory == nullptr)
  {
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, "RobotVariableFactory is nullptr!");
    throw HardwareInterfaceException("RobotVariableFactory is nullptr!");
  }
  if (qlxClient == nullptr)
  {
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, "QLXClient is nullptr!");
    throw HardwareInterfaceException("QLXClient is nullptr!");
  }
  variableFactory = factory;
  client = qlxClient;
}

void ImuSensorInterface::createRobotVariables(const std::string& name, const std::string& node)
{
  const std::pair<const char*, std::shared_ptr<robot_variable::RobotVariable<float>>*> fields[] = {
    { "/QuaternionW", &quaternionW },
    { "/QuaternionX", &quaternionX },
    { "/QuaternionY", &quaternionY },
    { "/QuaternionZ", &quaternionZ },
    { "/QuaternionZUpFrameW", &quaternionZUpFrameW },
    { "/QuaternionZUpFrameX", &quaternionZUpFrameX },
    { "/QuaternionZUpFrameY", &quaternionZUpFrameY },
    { "/QuaternionZUpFrameZ", &quaternionZUpFrameZ },
    { "/AngularVelocityX", &angularVelocityX },
    { "/AngularVelocityY", &angularVelocityY },
    { "/AngularVelocityZ", &angularVelocityZ },
    { "/LinearAccelerationX", &linearAccelerationX },
    { "/LinearAccelerationY", &linearAccelerationY },
    { "/LinearAccelerationZ", &linearAccelerationZ },
  };
  // initialize must have run first; unlike there, this failure is thrown without logging.
  if (variableFactory == nullptr)
  {
    throw HardwareInterfaceException("RobotVariableFactory is nullptr!");
  }
  try
  {
    // Each name is the node followed by the suffix, so node imu1 gives imu1/QuaternionW.
    for (const auto& field : fields)
    {
      *field.second = variableFactory->makeVariable<float>(node + field.first);
    }
  }
  catch (const QLX::QLXException& e)
  {
    KelvoCommonLogging::Logger::log("orvane.ImuSensorInterface.createRobotVariables", KelvoCommonLogging::FATAL,
                                    "Exception encountered while creating shared memory variables for imu " + name);
    // Rethrown as a fresh exception carrying the same text; variables made before the failing one
    // stay assigned.
    throw QLX::QLXException(e.what());
  }
}

}  // namespace imu_sensor_interface
