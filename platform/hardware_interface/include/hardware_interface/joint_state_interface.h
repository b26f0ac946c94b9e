#ifndef HARDWARE_INTERFACE_JOINT_STATE_INTERFACE_H
#define HARDWARE_INTERFACE_JOINT_STATE_INTERFACE_H

#include <string>

#include <hardware_interface/hardware_interface_exception.h>
#include <hardware_interface/internal/hardware_resource_manager.h>

namespace hardware_interface
{
// Read-only view of one joint's position, velocity and effort. The values are
// not copied: a handle, and every copy of it, reads them where they live.
class JointStateHandle
{
public:
  JointStateHandle() = default;

  // Throws HardwareInterfaceException when any pointer is null.
  JointStateHandle(const std::string& name, const double* pos, const double* vel, const double* eff)
    : name_(name), pos_(pos), vel_(vel), eff_(eff)
  {
    if (!pos)
    {
      throw HardwareInterfaceException("Cannot create handle '" + name + "': position pointer is null.");
    }
    if (!vel)
    {
      throw HardwareInterfaceException("Cannot create handle '" + name + "': velocity pointer is null.");
    }
    if (!eff)
    {
      throw HardwareInterfaceException("Cannot create handle '" + name + "': effort pointer is null.");
    }
  }

  std::string getName() const { return name_; }
  double getPosition() const { return *pos_; }
  double getVelocity() const { return *vel_; }
  double getEffort() const { return *eff_; }

private:
  std::string name_;
  const double* pos_ = nullptr;
  const double* vel_ = nullptr;
  const double* eff_ = nullptr;
};

// State handles of all joints; reading them claims nothing.
class JointStateInterface : public HardwareResourceManager<JointStateHandle>
{
};

}  // namespace hardware_interface

#endif
