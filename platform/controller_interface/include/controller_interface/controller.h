#ifndef CONTROLLER_INTERFACE_CONTROLLER_H
#define CONTROLLER_INTERFACE_CONTROLLER_H

#include <string>

#include <controller_interface/controller_base.h>
#include <hardware_interface/internal/demangle_symbol.h>
#include <hardware_interface/robot_hw.h>
#include <ros/console.h>
#include <ros/node_handle.h>

namespace controller_interface
{
// A controller that works through one hardware interface of type T, which
// the robot must have registered. Derived controllers override one of the
// two init() overloads (both are called; the defaults succeed).
template <class T>
class Controller : public ControllerBase
{
public:
  // controller_nh is in the controller's own namespace (<root>/<name>).
  virtual bool init(T* /*hw*/, ros::NodeHandle& /*controller_nh*/) { return true; }

  virtual bool init(T* /*hw*/, ros::NodeHandle& /*root_nh*/, ros::NodeHandle& /*controller_nh*/) { return true; }

  // The C++ type name of T, as claims are reported under.
  static std::string getHardwareInterfaceType() { return hardware_interface::internal::demangledTypeName<T>(); }

  // Gets T from the robot, runs init() and records every resource that init()
  // claimed through T. Claims made through T before are not counted.
  bool initRequest(hardware_interface::RobotHW* robot_hw, ros::NodeHandle& root_nh, ros::NodeHandle& controller_nh,
                   ClaimedResources& claimed_resources) override
  {
    if (state() != CONSTRUCTED)
    {
      ROS_ERROR("Cannot initialize a controller twice.");
      return false;
    }
    T* hw = robot_hw ? robot_hw->get<T>() : nullptr;
    if (!hw)
    {
      ROS_ERROR(
          "This controller requires a hardware interface of type '%s'. "
          "Make sure the robot registers it.",
          getHardwareInterfaceType().c_str());
      return false;
    }

    hw->clearClaims();
    if (!init(hw, controller_nh) || !init(hw, root_nh, controller_nh))
    {
      hw->clearClaims();
      ROS_ERROR("Failed to initialize the controller.");
      return false;
    }
    claimed_resources.assign(1, hardware_interface::InterfaceResources(getHardwareInterfaceType(), hw->getClaims()));
    hw->clearClaims();

    setState(INITIALIZED);
    return true;
  }
};

}  // namespace controller_interface

#endif
