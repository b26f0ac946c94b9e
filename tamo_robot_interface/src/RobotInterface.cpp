// The robot interface's construction, initialisation from a description and
// look-ups; the steps live beside it: joints, actuators and transmissions in
// RobotInterfaceJoints.cpp, sensors in RobotInterfaceSensors.cpp, mode
// interfaces in RobotInterfaceModes.cpp.
#include <tamo_robot_interface/RobotInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>

#include <string>

namespace robot_hardware_interface
{
namespace
{
const char* const kInitializeCategory = "orvane.RobotInterface.initializeFromRosRobotDescription";

// The first record of that exact name, or an empty pointer.
template <typename Records>
typename Records::value_type firstNamed(const Records& records, const std::string& name)
{
  for (const auto& record : records)
    if (record->name == name)
      return record;
  return typename Records::value_type();
}
}  // namespace

RobotInterface::RobotInterface(QLX::QLXClient* client, robot_variable::RobotVariableFactory* factory)
  : imuLoader("tamo_robot_interface", "imu_sensor_interface::ImuSensorInterface", "plugin", std::vector<std::string>())
{
  if (!client)
    throw HardwareInterfaceException("QLXClient is nullptr!");
  if (!factory)
    throw HardwareInterfaceException("RobotVariableFactory is nullptr!");
  this->client = client;
  this->variableFactory = factory;
  if (!client->alive())
    throw QLX::QLXException("QLXClient is not alive! Start QLXCore then restart. (No QLXCore answers at " +
                            client->uri() + ".)");
}

RobotInterface::~RobotInterface()
{
  // Every plug-in object (and every transmission a loader plug-in made) goes
  // before the class loaders that made it: their deleters and code live in
  // the loaded libraries.
  for (auto& actuator : actuators)
    actuator.reset();
  for (auto& actuator : talvexActuators)
    actuator.reset();
  for (auto& joint : talvexJoints)
    joint.reset();
  for (auto& transmission : transmissions)
    transmission.reset();
  for (auto& joint : joints)
    joint.reset();
  for (auto& entry : imuSensors)
    entry.second.reset();
  for (auto& entry : forceTorqueSensors)
    entry.second.reset();
}

bool RobotInterface::initializeFromRosRobotDescription(const std::string& parameter, const ros::NodeHandle& node)
{
  std::string urdf;
  const bool given = node.getParam(parameter, urdf);
  // The description's own checks below cannot name where it came from.
  if (!given || urdf.empty())
    KelvoCommonLogging::Logger::log(kInitializeCategory, KelvoCommonLogging::ERROR,
                                    "Invalid robot description: the ROS parameter " + node.resolveName(parameter) +
                                        (given ? " holds an empty text" : " is not set") +
                                        "; load the robot description (URDF) into it.");
  return initializeFromURDF(urdf);
}

bool RobotInterface::initializeFromURDF(const std::string& urdf)
{
  if (!addJointsAndActuators(urdf))
    return false;
  if (!addSensors(urdf))
    return false;
  registerModeInterfaces();
  return true;
}

std::shared_ptr<JointInterface> RobotInterface::findJointByName(std::string name) { return firstNamed(joints, name); }

ActuatorPtr RobotInterface::findActuatorByName(std::string name) { return firstNamed(actuators, name); }

std::shared_ptr<TalvexJointsInterface> RobotInterface::findTalvexJointByName(std::string name)
{
  return firstNamed(talvexJoints, name);
}

TalvexActuatorsPtr RobotInterface::findTalvexActuatorByName(std::string name)
{
  return firstNamed(talvexActuators, name);
}

}  // namespace robot_hardware_interface
