#ifndef TAMO_ROBOT_INTERFACE_BASE_TALVEX_JOINT_ACTUATOR_H
#define TAMO_ROBOT_INTERFACE_BASE_TALVEX_JOINT_ACTUATOR_H

#include <tamo_robot_interface/ModeInterface.h>

#include <ros/time.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace robot_hardware_interface
{
// The record of forearm-controller joints and actuators. Values are vectors
// so that one actuator can lend several consecutive values; the pointers
// start at element 0 and must be pointed there again after a resize.
class BaseTalvexJointActuator
{
public:
  BaseTalvexJointActuator();
  virtual ~BaseTalvexJointActuator() {}

  BaseTalvexJointActuator(const BaseTalvexJointActuator&) = delete;
  BaseTalvexJointActuator& operator=(const BaseTalvexJointActuator&) = delete;

  // As BaseJointActuator::getAttribute, over element 0 of each vector.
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

  std::vector<double> position;
  std::vector<double> velocity;
  std::vector<double> effort;
  std::vector<double> effortCommand;
  std::vector<double> velocityCommand;
  std::vector<double> positionCommand;

  std::shared_ptr<ModeHandle> modeHandle;
  std::shared_ptr<ModeStateHandle> modeStateHandle;
  std::map<std::string, std::function<void()>> modeCommands;
  std::map<int, std::string> modeStates;
  std::vector<std::string> modeCommandNames;
  int mode = -1;

  // For the actuator plug-ins' own use; the robot interface never reads them.
  std::shared_ptr<ModeHandle> auxModeHandle;
  std::shared_ptr<ModeStateHandle> auxModeStateHandle;
  std::map<std::string, std::function<void()>> auxModeCommands;
  std::map<int, std::string> auxModeStates;
  std::vector<std::string> auxModeCommandNames;
  int auxMode = -1;

  bool flag1 = false;
  bool flag2 = true;
  bool flag3 = false;
};

// A forearm-controller joint.
class TalvexJointsInterface : public BaseTalvexJointActuator
{
public:
  ~TalvexJointsInterface() override {}
  virtual void initialize(const std::string&) {}
  virtual void updateStateData(const ros::Time&) {}
  virtual void updateStateCommand(const ros::Time&) {}
  virtual void updateModeData() {}
};

}  // namespace robot_hardware_interface

#endif
