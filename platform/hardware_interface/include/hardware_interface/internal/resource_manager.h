#ifndef HARDWARE_INTERFACE_INTERNAL_RESOURCE_MANAGER_H
#define HARDWARE_INTERFACE_INTERNAL_RESOURCE_MANAGER_H

#include <map>
#include <string>
#include <vector>

#include <ros/console.h>

#include <hardware_interface/hardware_interface_exception.h>
#include <hardware_interface/internal/demangle_symbol.h>

namespace hardware_interface
{
// Polymorphic root of all resource managers, so that their dynamic type can be named.
class ResourceManagerBase
{
public:
  virtual ~ResourceManagerBase() = default;
};

// Keeps copies of handles by name, in ascending name order.
template <class ResourceHandle>
class ResourceManager : public ResourceManagerBase
{
public:
  // Names of all registered handles, in ascending order.
  std::vector<std::string> getNames() const
  {
    std::vector<std::string> out;
    out.reserve(resource_map_.size());
    for (const auto& entry : resource_map_)
    {
      out.push_back(entry.first);
    }
    return out;
  }

  // Stores a copy of the handle under its name. A handle of an existing name
  // replaces the earlier one, with a warning.
  void registerHandle(const ResourceHandle& handle)
  {
    const std::string name = handle.getName();
    auto it = resource_map_.find(name);
    if (it == resource_map_.end())
    {
      resource_map_.insert(std::make_pair(name, handle));
      return;
    }
    ROS_WARN_STREAM("Replacing previously registered handle '" << name << "' in '" << internal::demangledTypeName(*this)
                                                               << "'.");
    it->second = handle;
  }

  // A copy of the handle registered under name; throws HardwareInterfaceException when there is none.
  ResourceHandle getHandle(const std::string& name)
  {
    auto it = resource_map_.find(name);
    if (it == resource_map_.end())
    {
      throw HardwareInterfaceException("Could not find resource '" + name + "' in '" +
                                       internal::demangledTypeName(*this) + "'.");
    }
    return it->second;
  }

protected:
  typedef std::map<std::string, ResourceHandle> ResourceMap;
  ResourceMap resource_map_;
};

}  // namespace hardware_interface

#endif
