#ifndef TAMO_ROBOT_INTERFACE_TALVEX_ACTUATORS_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_TALVEX_ACTUATORS_INTERFACE_H

#include <tamo_robot_interface/BaseTalvexJointActuator.h>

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
// Base of the forearm-controller actuator plug-ins, called as
// ActuatorInterface is. A plug-in must hold four values in each vector, with
// the state pointers on element 0, before its transmission is built.
class TalvexActuatorsInterface : public BaseTalvexJointActuator
{
public:
  ~TalvexActuatorsInterface() override {}
  virtual void initialize(const std::string& node, QLX::QLXClient* client)
  {
    (void)node;
    (void)client;
  }
  virtual void updateStateData(const ros::Time& time) { (void)time; }
  virtual void updateStateCommand(const ros::Time& time) { (void)time; }
  virtual void updateModeData() {}
};

typedef boost::shared_ptr<TalvexActuatorsInterface> TalvexActuatorsPtr;

// pluginlib loader of forearm-controller actuator plug-ins.
class TalvexActuatorPluginLoader : public pluginlib::ClassLoader<TalvexActuatorsInterface>
{
public:
  TalvexActuatorPluginLoader();

  // A new plug-in of that lookup name, or an empty pointer (logged).
  TalvexActuatorsPtr create(const std::string& type);
};

}  // namespace robot_hardware_interface

#endif
