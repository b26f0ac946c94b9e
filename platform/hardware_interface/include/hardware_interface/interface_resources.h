#ifndef HARDWARE_INTERFACE_INTERFACE_RESOURCES_H
#define HARDWARE_INTERFACE_INTERFACE_RESOURCES_H

#include <set>
#include <string>

namespace hardware_interface
{
// The resources a controller claims through one hardware interface.
struct InterfaceResources
{
  InterfaceResources() = default;
  InterfaceResources(const std::string& hw_iface, const std::set<std::string>& res)
    : hardware_interface(hw_iface), resources(res)
  {
  }

  std::string hardware_interface;   // type name of the interface
  std::set<std::string> resources;  // names of the claimed resources
};

}  // namespace hardware_interface

#endif
