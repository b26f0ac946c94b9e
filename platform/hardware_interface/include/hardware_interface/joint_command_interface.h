#ifndef HARDWARE_INTERFACE_JOINT_COMMAND_INTERFACE_H
#define HARDWARE_INTERFACE_JOINT_COMMAND_INTERFACE_H

#include <string>

#include <hardware_interface/hardware_interface_exception.h>
#include <hardware_interface/internal/hardware_resource_manager.h>
#include <hardware_interface/joint_state_interface.h>

namespace hardware_interface
{
// A joint's state and one command value that a controller writes.
class JointHandle : public JointStateHandle
{
public:
  JointHandle() = default;

  // Throws HardwareInterfaceException when cmd is null.
  JointHandle(const JointStateHandle& js, double* cmd) : JointStateHandle(js), cmd_(cmd)
  {
    if (!cmd)
    {
      throw HardwareInterfaceException("Cannot create handle '" + js.getName() + "': command pointer is null.");
    }
  }

  void setCommand(double command) { *cmd_ = command; }
  double getCommand() const { return *cmd_; }

private:
  double* cmd_ = nullptr;
};

// Command handles of joints; taking a handle claims the joint.
class JointCommandInterface : public HardwareResourceManager<JointHandle, ClaimResources>
{
};

// Commands are positions.
class PositionJointInterface : public JointCommandInterface
{
};

// Commands are velocities.
class VelocityJointInterface : public JointCommandInterface
{
};

// Commands are efforts.
class EffortJointInterface : public JointCommandInterface
{
};

}  // namespace hardware_interface

#endif
