// The robot interface's mode interfaces: a mode handle and a read-only mode
// handle for every actuator and force-torque sensor.
#include <tamo_robot_interface/RobotInterface.h>

#include <memory>
#include <string>

namespace robot_hardware_interface
{
namespace
{
// Both handles of one owner's mode, read-only one first.
template <typename Owner>
void makeModeHandles(Owner& owner, const std::string& handleName, JointStateModeInterface& stateInterface,
                     JointModeInterface& modeInterface)
{
  auto fill = [&]() {
    ModeData data;
    data.name = handleName;
    data.mode = &owner.mode;
    data.commandNames = owner.modeCommandNames;
    data.commands = &owner.modeCommands;
    data.states = &owner.modeStates;
    return data;
  };
  owner.modeStateHandle = std::make_shared<ModeStateHandle>(fill());
  stateInterface.registerHandle(*owner.modeStateHandle);
  owner.modeHandle = std::make_shared<ModeHandle>(fill());
  modeInterface.registerHandle(*owner.modeHandle);
}
}  // namespace

void RobotInterface::registerModeInterfaces()
{
  for (const auto& actuator : actuators)
    makeModeHandles(*actuator, actuator->name + "_mode", jointStateModeInterface, jointModeInterface);
  for (const auto& entry : forceTorqueSensors)
    makeModeHandles(*entry.second, entry.second->name, jointStateModeInterface, jointModeInterface);
  for (const auto& actuator : talvexActuators)
    makeModeHandles(*actuator, actuator->name + "_mode", jointStateModeInterface, jointModeInterface);
  registerInterface(&jointModeInterface);
  registerInterface(&jointStateModeInterface);
}

}  // namespace robot_hardware_interface
