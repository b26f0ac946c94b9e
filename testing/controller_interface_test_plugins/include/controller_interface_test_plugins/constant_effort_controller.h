#ifndef CONTROLLER_INTERFACE_TEST_PLUGINS_CONSTANT_EFFORT_CONTROLLER_H
#define CONTROLLER_INTERFACE_TEST_PLUGINS_CONSTANT_EFFORT_CONTROLLER_H

#include <string>
#include <vector>

#include <controller_interface/controller.h>
#include <hardware_interface/joint_command_interface.h>
#include <ros/node_handle.h>
#include <ros/publisher.h>

#include <cstdint>

namespace controller_interface_test_plugins
{
// Commands each named joint's effort to one fixed value on every update, and
// publishes on "<namespace>/updates" (std_msgs/Float64MultiArray) its update
// count, the update's time and its period in seconds, so that a test in
// another process can follow every control cycle. (It publishes from
// the control thread: a test plug-in only.)
//
// Parameters, in the controller's namespace:
//   joints  list of joint names (required, not empty)
//   effort  N·m (or N), finite (required)
class ConstantEffortController : public controller_interface::Controller<hardware_interface::EffortJointInterface>
{
public:
  bool init(hardware_interface::EffortJointInterface* hw, ros::NodeHandle& controller_nh) override;
  void update(const ros::Time& time, const ros::Duration& period) override;

private:
  std::vector<hardware_interface::JointHandle> joints_;
  double effort_ = 0.0;
  ros::Publisher updates_;
  std::uint64_t updateCount_ = 0;
};

}  // namespace controller_interface_test_plugins

#endif
