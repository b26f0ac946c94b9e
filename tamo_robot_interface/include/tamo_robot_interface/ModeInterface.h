#ifndef TAMO_ROBOT_INTERFACE_MODE_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_MODE_INTERFACE_H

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

// Read-only view of an actuator's or sensor's mode.
class ModeStateHandle
{
public:
  ModeStateHandle() = default;
  explicit ModeStateHandle(const ModeData& data)
    : name(data.name), mode(data.mode), commandNames(data.commandNames), commands(data.commands), states(data.states)
  {
  }
  std::string getName() const { return name; }

  std::string name;
  int* mode = nullptr;
  std::vector<std::string> commandNames;
  std::map<std::string, std::function<void()>>* commands = nullptr;
  std::map<int, std::string>* states = nullptr;
};

// The handle a controller claims to command an actuator's or sensor's mode.
class ModeHandle
{
public:
  ModeHandle() = default;
  explicit ModeHandle(const ModeData& data)
    : name(data.name), mode(data.mode), commandNames(data.commandNames), commands(data.commands), states(data.states)
  {
  }
  std::string getName() const { return name; }

  std::string name;
  int* mode = nullptr;
  std::vector<std::string> commandNames;
  std::map<std::string, std::function<void()>>* commands = nullptr;
  std::map<int, std::string>* states = nullptr;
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
