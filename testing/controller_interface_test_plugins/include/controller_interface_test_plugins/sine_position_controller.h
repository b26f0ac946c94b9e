#ifndef CONTROLLER_INTERFACE_TEST_PLUGINS_SINE_POSITION_CONTROLLER_H
#define CONTROLLER_INTERFACE_TEST_PLUGINS_SINE_POSITION_CONTROLLER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <controller_interface/controller.h>
#include <hardware_interface/joint_command_interface.h>
#include <ros/node_handle.h>

namespace controller_interface_test_plugins
{
// Commands each named joint's position to
//   p0 + amplitude * sin(2 pi frequency (t - t0)),
// p0 being the joint's position and t0 the time when the controller started,
// so the commands never leave p0 +/- amplitude. Counts its updates.
//
// Parameters, in the controller's namespace:
//   joints     list of joint names (required, not empty)
//   amplitude  radians, finite and >= 0 (default 0.05)
//   frequency  hertz, finite and > 0 (default 0.5)
class SinePositionController : public controller_interface::Controller<hardware_interface::PositionJointInterface>
{
public:
  bool init(hardware_interface::PositionJointInterface* hw, ros::NodeHandle& controller_nh) override;
  void starting(const ros::Time& time) override;
  void update(const ros::Time& time, const ros::Duration& period) override;

  // Updates since loading; readable from any thread.
  std::uint64_t updateCount() const { return update_count_.load(); }
  // Starts since loading; readable from any thread.
  std::uint64_t startCount() const { return start_count_.load(); }

  const std::vector<std::string>& jointNames() const { return joint_names_; }
  double amplitude() const { return amplitude_; }
  double frequency() const { return frequency_; }

private:
  std::vector<std::string> joint_names_;
  std::vector<hardware_interface::JointHandle> joints_;
  std::vector<double> centers_;
  double amplitude_ = 0.05;
  double frequency_ = 0.5;
  ros::Time start_time_;
  std::atomic<std::uint64_t> update_count_{ 0 };
  std::atomic<std::uint64_t> start_count_{ 0 };
};

}  // namespace controller_interface_test_plugins

#endif
