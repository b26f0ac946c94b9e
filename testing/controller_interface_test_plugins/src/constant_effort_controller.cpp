/*
 * Implements the constant-effort test controller. init reads the joint list and the effort from
 * the controller's namespace, looks up the joint handles and advertises the "updates" topic.
 * update then writes that one effort to every handle and publishes one sample per call. update
 * relies on the handles and publisher that a successful init fills in.
 */
#include <controller_interface_test_plugins/constant_effort_controller.h>
#include <controller_interface_test_plugins/joint_handles.h>

#include <cmath>

#include <pluginlib/class_list_macros.hpp>
#include <ros/console.h>
#include <std_msgs/Float64MultiArray.h>

namespace controller_interface_test_plugins
{
bool ConstantEffortController::init(hardware_interface::EffortJointInterface* hw, ros::NodeHandle& controller_nh)
{
  const std::string ns = controller_nh.getNamespace();
  std::vector<std::string> names;
  if (!controller_nh.getParam("joints", names) || names.empty())
  {
    ROS_ERROR("ConstantEffortController: parameter %s/joints must be a non-empty list of joint names.", ns.c_str());
    return false;
  }
  if (!controller_nh.getParam("effort", effort_) || !std::isfinite(effort_))
  {
    ROS_ERROR("ConstantEffortController: parameter %s/effort must be a finite number.", ns.c_str());
    return false;
  }
  if (!jointHandles(hw, names, "ConstantEffortController", joints_))
    return false;
  // The queue of 10000 lets a subscriber fall many cycles behind before the publisher starts
  // dropping the oldest samples.
  updates_ = controller_nh.advertise<std_msgs::Float64MultiArray>("updates", 10000);
  return true;
}

void ConstantEffortController::update(const ros::Time& time, const ros::Duration& period)
{
  for (auto& joint : joints_)
    joint.setCommand(effort_);
  std_msgs::Float64MultiArray sample;
  // The count is incremented before it is used, so the first sample carries 1. The time and the
  // period are sent as seconds.
  sample.data = { static_cast<double>(++updateCount_), time.toSec(), period.toSec() };
  updates_.publish(sample);
}

}  // namespace controller_interface_test_plugins

PLUGINLIB_EXPORT_CLASS(controller_interface_test_plugins::ConstantEffortController,
                       controller_interface::ControllerBase)
