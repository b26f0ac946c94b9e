#ifndef HARDWARE_INTERFACE_INTERNAL_HARDWARE_RESOURCE_MANAGER_H
#define HARDWARE_INTERFACE_INTERNAL_HARDWARE_RESOURCE_MANAGER_H

#include <string>

#include <hardware_interface/hardware_interface.h>
#include <hardware_interface/internal/resource_manager.h>

namespace hardware_interface
{
// Claim policy: taking a handle claims its resource.
class ClaimResources
{
public:
  static void claim(HardwareInterface* hw, const std::string& name) { hw->claim(name); }
};

// Claim policy: taking a handle claims nothing (read-only resources).
class DontClaimResources
{
public:
  static void claim(HardwareInterface*, const std::string&) {}
};

// A hardware interface whose resources are handles kept by name.
template <class ResourceHandle, class ClaimPolicy = DontClaimResources>
class HardwareResourceManager : public HardwareInterface, public ResourceManager<ResourceHandle>
{
public:
  // The handle of that name, claimed according to the policy. An unknown name
  // throws HardwareInterfaceException and claims nothing.
  ResourceHandle getHandle(const std::string& name)
  {
    ResourceHandle out = ResourceManager<ResourceHandle>::getHandle(name);
    ClaimPolicy::claim(this, name);
    return out;
  }
};

}  // namespace hardware_interface

#endif
