/*
 * Implements the sine position controller. init validates the parameters and collects the joint
 * handles. starting records each joint's current position as its centre, along with the start
 * time. update commands each centre plus one offset, computed from the time since the latest
 * start. Because starting re-reads the positions on every start, a restart recentres the sine. The
 * two atomic counters let other threads watch progress.
 */
#include <controller_interface_test_plugins/sine_position_controller.h>
#include <controller_interface_test_plugins/joint_handles.h>

#include <cmath>

#include <pluginlib/class_list_macros.hpp>
#include <ros/console.h>

namespace controller_interface_test_plugins
{
bool SinePositionController::init(hardware_interface::PositionJointInterface* hw, ros::NodeHandle& controller_nh)
{
  const std::string ns = controller_nh.getNamespace();
  if (!controller_nh.getParam("joints", joint_names_) || joint_names_.empty())
  {
    ROS_ERROR("SinePositionController: parameter %s/joints must be a non-empty list of joint names.", ns.c_str());
    return false;
  }
  // When a parameter is absent, the member keeps its default. Only a present value that cannot be
  // read as a double fails here.
  for (const auto& [key, value] :
       { std::make_pair("amplitude", &amplitude_), std::make_pair("frequency", &frequency_) })
  {
    if (controller_nh.hasParam(key) && !controller_nh.getParam(key, *value))
    {
      ROS_ERROR("SinePositionController: parameter %s/%s must be a number.", ns.c_str(), key);
      return false;
    }
  }
  // The range checks run after reading, so defaults and given values pass through the same rules.
  if (!std::isfinite(amplitude_) || amplitude_ < 0.0)
  {
    ROS_ERROR("SinePositionController: parameter %s/amplitude must be a finite number >= 0, not %g.", ns.c_str(),
              amplitude_);
    return false;
  }
  if (!std::isfinite(frequency_) || frequency_ <= 0.0)
  {
    ROS_ERROR("SinePositionController: parameter %s/frequency must be a finite number > 0, not %g.", ns.c_str(),
              frequency_);
    return false;
  }

  if (!jointHandles(hw, joint_names_, "SinePositionController", joints_))
    return false;
  // There is one centre per handle, in handle order. Each stays 0 until starting fills it.
  centers_.assign(joints_.size(), 0.0);
  return true;
}

void SinePositionController::starting(const ros::Time& time)
{
  for (size_t i = 0; i < joints_.size(); ++i)
  {
    centers_[i] = joints_[i].getPosition();
  }
  start_time_ = time;
  start_count_.fetch_add(1);
}

void SinePositionController::update(const ros::Time& time, const ros::Duration& /*period*/)
{
  const double elapsed = (time - start_time_).toSec();
  // Every joint gets the same offset. For example, frequency 0.5 Hz and elapsed 0.5 s give
  // sin(pi/2) = 1, so the offset equals the amplitude.
  const double offset = amplitude_ * std::sin(2.0 * M_PI * frequency_ * elapsed);
  for (size_t i = 0; i < joints_.size(); ++i)
  {
    joints_[i].setCommand(centers_[i] + offset);
  }
  update_count_.fetch_add(1);
}

}  // namespace controller_interface_test_plugins

PLUGINLIB_EXPORT_CLASS(controller_interface_test_plugins::SinePositionController, controller_interface::ControllerBase)
