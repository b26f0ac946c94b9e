#ifndef CONTROLLER_INTERFACE_TEST_PLUGINS_JOINT_HANDLES_H
#define CONTROLLER_INTERFACE_TEST_PLUGINS_JOINT_HANDLES_H

#include <string>
#include <vector>

#include <hardware_interface/hardware_interface_exception.h>
#include <hardware_interface/joint_command_interface.h>
#include <ros/console.h>

namespace controller_interface_test_plugins
{
// The handles of the named joints in hw, in order; false, after logging the
// reason under the controller's name, when one is not there.
inline bool jointHandles(hardware_interface::JointCommandInterface* hw, const std::vector<std::string>& names,
                         const char* controller, std::vector<hardware_interface::JointHandle>& handles)
{
  handles.clear();
  for (const std::string& name : names)
  {
    try
    {
      handles.push_back(hw->getHandle(name));
    }
    catch (const hardware_interface::HardwareInterfaceException& e)
    {
      ROS_ERROR("%s: %s", controller, e.what());
      return false;
    }
  }
  return true;
}

}  // namespace controller_interface_test_plugins

#endif
