#ifndef TAMO_ROBOT_INTERFACE_ACTUATOR_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_ACTUATOR_INTERFACE_H

#include <tamo_robot_interface/BaseJointActuator.h>

#include <boost/shared_ptr.hpp>
#include <pluginlib/class_loader.hpp>
#include <ros/time.h>

#include <string>

namespace QLX
{
class QLXClient;
}

namespace robot_hardware_interface
{
// Base of the actuator plug-ins of the joint motor drivers. The robot
// interface fills name, node and api, then calls initialize once; the robot
// build calls updateStateData and updateModeData on read and
// updateStateCommand on write, the simulation bridge setStateData on read and
// getStateCommand on write. Every operation does nothing here.
class ActuatorInterface : public BaseJointActuator
{
public:
  ~ActuatorInterface() override {}
  virtual void initialize(const std::string& node, QLX::QLXClient* client)
  {
    (void)node;
    (void)client;
  }
  virtual void updateStateData(const ros::Time& time) { (void)time; }
  virtual void updateStateCommand(const ros::Time& time) { (void)time; }
  virtual void updateModeData() {}
  virtual void setStateData(const ros::Time& time) { (void)time; }
  virtual void getStateCommand(const ros::Time& time) { (void)time; }
};

typedef boost::shared_ptr<ActuatorInterface> ActuatorPtr;

// pluginlib loader of actuator plug-ins ("tamo_robot_interface",
// "robot_hardware_interface::ActuatorInterface").
class ActuatorPluginLoader : public pluginlib::ClassLoader<ActuatorInterface>
{
public:
  ActuatorPluginLoader();

  // A new plug-in of that lookup name, or an empty pointer (logged) when
  // pluginlib cannot make one.
  ActuatorPtr create(const std::string& type);
};

}  // namespace robot_hardware_interface

#endif
