#ifndef TAMO_ROBOT_INTERFACE_FORCE_TORQUE_SENSOR_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_FORCE_TORQUE_SENSOR_INTERFACE_H

#include <tamo_robot_interface/ModeInterface.h>

#include <boost/shared_ptr.hpp>
#include <hardware_interface/force_torque_sensor_interface.h>
#include <pluginlib/class_loader.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QLX
{
class QLXClient;
}

namespace robot_variable
{
class RobotVariableFactory;
}

namespace robot_hardware_interface
{
// Base of the force-torque plug-ins (pluginlib base
// "robot_hardware_interface::ForceTorqueSensorInterface" of package
// "tamo_robot_interface"). The robot interface sets name before makeHandle
// and builds the sensor's mode handles from the mode members.
class ForceTorqueSensorInterface
{
public:
  virtual void makeHandle(const std::string& name, const std::string& calibrationFile) = 0;
  virtual void update() = 0;
  virtual void initialize(const std::string& node, QLX::QLXClient* client,
                          robot_variable::RobotVariableFactory* variableFactory) = 0;
  virtual hardware_interface::ForceTorqueSensorHandle* getSensorHandle() = 0;
  virtual hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() = 0;
  virtual ~ForceTorqueSensorInterface() {}

  std::string name;

  std::shared_ptr<ModeHandle> modeHandle;
  std::shared_ptr<ModeStateHandle> modeStateHandle;
  std::map<std::string, std::function<void()>> modeCommands;
  std::map<int, std::string> modeStates;
  std::vector<std::string> modeCommandNames;
  int mode = 2;
};

// pluginlib loader of force-torque plug-ins.
class ForceTorqueSensorPluginLoader : public pluginlib::ClassLoader<ForceTorqueSensorInterface>
{
public:
  ForceTorqueSensorPluginLoader();
};

}  // namespace robot_hardware_interface

#endif
