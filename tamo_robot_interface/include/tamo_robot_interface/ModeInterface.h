#ifndef TAMO_ROBOT_INTERFACE_MODE_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_MODE_INTERFACE_H

#include <hardware_interface/hardware_interface_exception.h>
#include <hardware_interface/internal/hardware_resource_manager.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace robot_hardware_interface
{
// What a mode handle is made from: the owner's mode number, command map and
// state names by address, and a copy of its command names.
struct ModeData
{
  std::string name;
  int* mode = nullptr;
  std::vector<std::string> commandNames;
  std::map<std::string, std::function<void()>>* commands = nullptr;
  std::map<int, std::string>* states = nullptr;
};

// What both mode handles show of their owner. The mode number, the command
// map and the state names are the owner's own (later changes are seen); the
// command names are the list as it was when the handle was made.
class ModeView
{
public:
  ModeView() = default;
  explicit ModeView(const ModeData& data)
    : name(data.name), mode(data.mode), commandNames(data.commandNames), commands(data.commands), states(data.states)
  {
  }

  std::string getName() const { return name; }
  // The owner's current mode number; -1 for a handle made from nothing.
  int getMode() const { return mode ? *mode : -1; }
  // The name of the current mode number, or "" when it has none.
  std::string getModeName() const
  {
    if (!states)
      return std::string();
    auto it = states->find(getMode());
    return it == states->end() ? std::string() : it->second;
  }
  const std::vector<std::string>& getCommandNames() const { return commandNames; }

  std::string name;
  int* mode = nullptr;
  std::vector<std::string> commandNames;
  std::map<std::string, std::function<void()>>* commands = nullptr;
  std::map<int, std::string>* states = nullptr;
};

// Read-only view of an actuator's or sensor's mode.
class ModeStateHandle : public ModeView
{
public:
  ModeStateHandle() = default;
  explicit ModeStateHandle(const ModeData& data) : ModeView(data) {}
};

// The handle a controller claims to command an actuator's or sensor's mode.
class ModeHandle : public ModeView
{
public:
  ModeHandle() = default;
  explicit ModeHandle(const ModeData& data) : ModeView(data) {}

  // Runs the owner's mode command of that name (looked up in the owner's
  // command map now, so commands the owner added later are reachable).
  // Throws hardware_interface::HardwareInterfaceException for a name the
  // owner has no command of.
  void command(const std::string& commandName) const
  {
    if (commands)
    {
      auto it = commands->find(commandName);
      if (it != commands->end() && it->second)
      {
        it->second();
        return;
      }
    }
    throw hardware_interface::HardwareInterfaceException("Mode command '" + commandName + "' is not known to '" + name +
                                                         "'.");
  }
};

class JointModeInterface
  : public hardware_interface::HardwareResourceManager<ModeHandle, hardware_interface::ClaimResources>
{
};

class JointStateModeInterface
  : public hardware_interface::HardwareResourceManager<ModeStateHandle, hardware_interface::DontClaimResources>
{
};

}  // namespace robot_hardware_interface

#endif
