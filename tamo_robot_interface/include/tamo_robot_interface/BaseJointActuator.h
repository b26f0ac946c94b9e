#ifndef TAMO_ROBOT_INTERFACE_BASE_JOINT_ACTUATOR_H
#define TAMO_ROBOT_INTERFACE_BASE_JOINT_ACTUATOR_H

#include <tamo_robot_interface/ModeInterface.h>

#include <ros/time.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace robot_hardware_interface
{
// The record every ordinary joint and actuator is held in. Handles and
// transmissions are given the pointers; the values stay here.
class BaseJointActuator
{
public:
  BaseJointActuator();
  virtual ~BaseJointActuator() {}

  // The records are lent out by address: copying one would leave the copy's
  // pointers on the original's values.
  BaseJointActuator(const BaseJointActuator&) = delete;
  BaseJointActuator& operator=(const BaseJointActuator&) = delete;

  // Position, velocity and effort pointers for a transmission's data:
  // "stateData" gives the three state pointers, "positionCommand",
  // "velocityCommand" and "effortCommand" give that command's value with the
  // state values in the two other slots. Any other name throws
  // hardware_interface::HardwareInterfaceException.
  std::vector<double*> getAttribute(const std::string& attribute);

  std::string name;
  std::string node;
  std::string api;

  double* statePositionPtr;
  double* stateVelocityPtr;
  double* stateEffortPtr;
  double* positionCommandPtr;
  double* velocityCommandPtr;
  double* effortCommandPtr;

  double position = 0.0;
  double velocity = 0.0;
  double effort = 0.0;
  double effortCommand = 0.0;
  double velocityCommand = 0.0;
  double positionCommand = 0.0;

  std::shared_ptr<ModeHandle> modeHandle;
  std::shared_ptr<ModeStateHandle> modeStateHandle;
  int mode = -1;
  std::map<std::string, std::function<void()>> modeCommands;
  std::map<int, std::string> modeStates;
  std::vector<std::string> modeCommandNames;

  // A second mode group and three flags for the actuator plug-ins' own use;
  // the robot interface never reads or writes them.
  std::shared_ptr<ModeHandle> auxModeHandle;
  std::shared_ptr<ModeStateHandle> auxModeStateHandle;
  int auxMode = -1;
  std::map<std::string, std::function<void()>> auxModeCommands;
  std::map<int, std::string> auxModeStates;
  std::vector<std::string> auxModeCommandNames;

  bool flag1 = false;
  bool flag2 = true;
  bool flag3 = false;
};

// A joint of the robot. Its state is written by the transmissions, its
// commands by the controllers; the operations are hooks for derived joints.
class JointInterface : public BaseJointActuator
{
public:
  ~JointInterface() override {}
  virtual void initialize(const std::string&) {}
  virtual void updateStateData(const ros::Time&) {}
  virtual void updateStateCommand(const ros::Time&) {}
  virtual void updateModeData() {}
};

}  // namespace robot_hardware_interface

#endif
