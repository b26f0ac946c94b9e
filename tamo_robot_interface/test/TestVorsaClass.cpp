// The two actuator plug-ins of the robot interface library: actuators that
// keep whatever is written into their values and talk to no driver.
#include <tamo_robot_interface/ActuatorInterface.h>

#include <pluginlib/class_list_macros.hpp>

namespace robot_hardware_interface
{
class TestVorsaInterface : public ActuatorInterface
{
};

class TestVorsaInterface_renishaw : public ActuatorInterface
{
};

}  // namespace robot_hardware_interface

PLUGINLIB_EXPORT_CLASS(robot_hardware_interface::TestVorsaInterface, robot_hardware_interface::ActuatorInterface)
PLUGINLIB_EXPORT_CLASS(robot_hardware_interface::TestVorsaInterface_renishaw,
                       robot_hardware_interface::ActuatorInterface)
