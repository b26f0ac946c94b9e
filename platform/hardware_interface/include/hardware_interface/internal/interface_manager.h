#ifndef HARDWARE_INTERFACE_INTERNAL_INTERFACE_MANAGER_H
#define HARDWARE_INTERFACE_INTERNAL_INTERFACE_MANAGER_H

#include <map>
#include <string>

#include <ros/console.h>

#include <hardware_interface/internal/demangle_symbol.h>

namespace hardware_interface
{
// Holds one interface per C++ type, lent by the robot. The interfaces are not
// owned: they must outlive the manager's use of them.
class InterfaceManager
{
public:
  // Makes iface the interface returned by get<T>(); an earlier one of the same
  // type is replaced, with a warning.
  template <class T>
  void registerInterface(T* iface)
  {
    const std::string type_name = internal::demangledTypeName<T>();
    auto it = interfaces_.find(type_name);
    if (it != interfaces_.end())
    {
      ROS_WARN_STREAM("Replacing previously registered interface '" << type_name << "'.");
      it->second = iface;
      return;
    }
    interfaces_[type_name] = iface;
  }

  // The interface registered for T, or nullptr.
  template <class T>
  T* get()
  {
    auto it = interfaces_.find(internal::demangledTypeName<T>());
    if (it == interfaces_.end())
    {
      return nullptr;
    }
    return static_cast<T*>(it->second);
  }

private:
  std::map<std::string, void*> interfaces_;
};

}  // namespace hardware_interface

#endif
