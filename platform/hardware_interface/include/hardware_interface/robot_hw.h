#ifndef HARDWARE_INTERFACE_ROBOT_HW_H
#define HARDWARE_INTERFACE_ROBOT_HW_H

#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <ros/console.h>

#include <hardware_interface/controller_info.h>
#include <hardware_interface/hardware_interface.h>
#include <hardware_interface/internal/interface_manager.h>

namespace hardware_interface
{
// A robot as controllers see it: the interfaces it registered, and hooks the
// controller manager calls around a switch of controllers.
class RobotHW : public InterfaceManager
{
public:
  // True when the controllers in info cannot run together: some resource is
  // claimed by two or more of them (whatever the interfaces). Each conflict is
  // logged as a warning.
  virtual bool checkForConflict(const std::list<ControllerInfo>& info) const
  {
    // resource name -> names of the controllers claiming it, one entry per controller
    std::map<std::string, std::list<std::string>> claimants;
    for (const ControllerInfo& controller : info)
    {
      std::set<std::string> claimed;
      for (const InterfaceResources& iface : controller.claimed_resources)
      {
        claimed.insert(iface.resources.begin(), iface.resources.end());
      }
      for (const std::string& resource : claimed)
      {
        claimants[resource].push_back(controller.name);
      }
    }

    bool in_conflict = false;
    for (const auto& entry : claimants)
    {
      if (entry.second.size() > 1)
      {
        std::ostringstream names;
        for (const std::string& name : entry.second)
        {
          names << " " << name;
        }
        ROS_WARN_STREAM("Resource conflict on [" << entry.first << "]. Controllers = [" << names.str() << " ]");
        in_conflict = true;
      }
    }
    return in_conflict;
  }

  // Whether the robot can take the given switch; the default accepts every switch.
  virtual bool canSwitch(const std::list<ControllerInfo>& /*start_list*/,
                         const std::list<ControllerInfo>& /*stop_list*/) const
  {
    return true;
  }

  // Prepares a switch outside the control loop; the default answers canSwitch().
  virtual bool prepareSwitch(const std::list<ControllerInfo>& start_list, const std::list<ControllerInfo>& stop_list)
  {
    return canSwitch(start_list, stop_list);
  }

  // Performs a prepared switch in the control loop; the default does nothing.
  virtual void doSwitch(const std::list<ControllerInfo>& /*start_list*/, const std::list<ControllerInfo>& /*stop_list*/)
  {
  }

  virtual ~RobotHW() = default;
};

}  // namespace hardware_interface

#endif
