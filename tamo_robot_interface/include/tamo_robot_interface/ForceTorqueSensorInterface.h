#ifndef TAMO_ROBOT_INTERFACE_FORCE_TORQUE_SENSOR_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_FORCE_TORQUE_SENSOR_INTERFACE_H

#include <tamo_robot_interface/ModeInterface.h>

#include <boost/shared_ptr.hpp>
#include <hardware_interface/force_torque_sensor_interface.h>
#include <pluginlib/class_loader.hpp>

#include <cstdint>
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
template <typename T>
class RobotVariable;
class RobotVariableFactory;
}  // namespace robot_variable

namespace robot_hardware_interface
{
// Base of the force-torque plug-ins (pluginlib base
// "robot_hardware_interface::ForceTorqueSensorInterface" of package
// "tamo_robot_interface"). The robot interface sets name before makeHandle
// and builds the sensor's mode handles from the mode members. A plug-in's
// makeHandle calls createHandles, its initialize calls setUpModes, and its
// update calls average once the new force and torque are in place.
class ForceTorqueSensorInterface
{
public:
  static constexpr std::uint32_t defaultWindowSize = 300;

  ForceTorqueSensorInterface();

  virtual void makeHandle(const std::string& name, const std::string& calibrationFile) = 0;
  virtual void update() = 0;
  virtual void initialize(const std::string& node, QLX::QLXClient* client,
                          robot_variable::RobotVariableFactory* variableFactory) = 0;
  virtual hardware_interface::ForceTorqueSensorHandle* getSensorHandle() = 0;
  virtual hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() = 0;
  virtual ~ForceTorqueSensorInterface() {}

  // Offsets := current means; mode 1.
  void Tare();
  // Offsets := 0; mode 2.
  void UnTare();

  // Sensor handle over force and torque, offset handle (name + "Offset")
  // over the offsets; both with frame id "frame".
  void createHandles(const std::string& handleName);
  // Commands "Tare" and "UnTare" and the state names.
  void setUpModes();
  // Puts force and torque into the window, updates the means (the mean of
  // the samples in the window, counting the not yet filled slots as 0) and
  // subtracts the offsets from force and torque.
  void average();

  std::string name;
  std::vector<double> force;
  std::vector<double> torque;
  std::vector<double> forceMean;
  std::vector<double> torqueMean;
  std::vector<double> forceOffset;
  std::vector<double> torqueOffset;
  std::vector<std::vector<double>> forceHistory;
  std::vector<std::vector<double>> torqueHistory;
  std::uint32_t historyIndex = 0;
  std::uint32_t windowSize = defaultWindowSize;

  std::shared_ptr<ModeHandle> modeHandle;
  std::shared_ptr<ModeStateHandle> modeStateHandle;
  std::map<std::string, std::function<void()>> modeCommands;
  std::map<int, std::string> modeStates;
  std::vector<std::string> modeCommandNames;
  int mode = 2;

  std::vector<double> rawValues;
  std::shared_ptr<hardware_interface::ForceTorqueSensorHandle> sensorHandle;
  std::shared_ptr<hardware_interface::ForceTorqueSensorHandle> offsetHandle;
  std::vector<std::shared_ptr<robot_variable::RobotVariable<double>>> forceTorqueVariables;

  // What one axis' window holds: the sum of its finite samples and the
  // number of each non-finite value, so that a step costs the same whatever
  // the window's length.
  struct AxisTally
  {
    double finiteSum = 0.0;
    std::int32_t nan = 0;
    std::int32_t positiveInfinite = 0;
    std::int32_t negativeInfinite = 0;
  };

private:
  AxisTally forceTally[3];
  AxisTally torqueTally[3];
};

// pluginlib loader of force-torque plug-ins.
class ForceTorqueSensorPluginLoader : public pluginlib::ClassLoader<ForceTorqueSensorInterface>
{
public:
  ForceTorqueSensorPluginLoader();

  // A new plug-in of that lookup name, or an empty pointer (logged) when
  // pluginlib cannot load its library or create it; other exceptions pass.
  boost::shared_ptr<ForceTorqueSensorInterface> create(const std::string& type);
};

}  // namespace robot_hardware_interface

#endif
