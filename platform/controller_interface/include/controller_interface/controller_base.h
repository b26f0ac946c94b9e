#ifndef CONTROLLER_INTERFACE_CONTROLLER_BASE_H
#define CONTROLLER_INTERFACE_CONTROLLER_BASE_H

#include <atomic>
#include <vector>

#include <hardware_interface/interface_resources.h>
#include <hardware_interface/robot_hw.h>
#include <ros/console.h>
#include <ros/duration.h>
#include <ros/node_handle.h>
#include <ros/time.h>

namespace controller_interface
{
// Base of every controller plug-in. The controller manager initialises a
// controller once (initRequest), then starts, updates and stops it from the
// control loop through the *Request calls, which keep the life cycle:
//   CONSTRUCTED -> INITIALIZED -> RUNNING <-> STOPPED
class ControllerBase
{
public:
  enum ControllerState
  {
    CONSTRUCTED,
    INITIALIZED,
    RUNNING,
    STOPPED
  };

  typedef std::vector<hardware_interface::InterfaceResources> ClaimedResources;

  ControllerBase() = default;
  virtual ~ControllerBase() = default;
  ControllerBase(const ControllerBase&) = delete;
  ControllerBase& operator=(const ControllerBase&) = delete;

  // Called in the control loop just before the first update after a start.
  virtual void starting(const ros::Time& /*time*/) {}

  // One control cycle. Runs in the control loop: must not block or allocate.
  virtual void update(const ros::Time& time, const ros::Duration& period) = 0;

  // Called in the control loop when the controller is stopped.
  virtual void stopping(const ros::Time& /*time*/) {}

  // Initialises the controller on the robot and reports the resources it
  // claimed. Only a CONSTRUCTED controller can be initialised.
  virtual bool initRequest(hardware_interface::RobotHW* robot_hw, ros::NodeHandle& root_nh,
                           ros::NodeHandle& controller_nh, ClaimedResources& claimed_resources) = 0;

  // Runs update() when the controller is running; nothing otherwise.
  void updateRequest(const ros::Time& time, const ros::Duration& period)
  {
    if (state_.load(std::memory_order_relaxed) == RUNNING)
    {
      update(time, period);
    }
  }

  // Starts an initialised or stopped controller; false in any other state.
  bool startRequest(const ros::Time& time)
  {
    const ControllerState state = state_.load();
    if (state != INITIALIZED && state != STOPPED)
    {
      ROS_ERROR("Cannot start a controller that is not initialized and stopped.");
      return false;
    }
    starting(time);
    state_.store(RUNNING);
    return true;
  }

  // Stops a running controller; false in any other state.
  bool stopRequest(const ros::Time& time)
  {
    if (state_.load() != RUNNING)
    {
      ROS_ERROR("Cannot stop a controller that is not running.");
      return false;
    }
    stopping(time);
    state_.store(STOPPED);
    return true;
  }

  ControllerState state() const { return state_.load(); }
  bool isInitialized() const { return state_.load() == INITIALIZED; }
  bool isRunning() const { return state_.load() == RUNNING; }
  bool isStopped() const { return state_.load() == STOPPED; }

protected:
  // Set by initRequest() of the derived template once init succeeded.
  void setState(ControllerState state) { state_.store(state); }

private:
  // Read by the controller manager's service thread while the control loop
  // changes it.
  std::atomic<ControllerState> state_{ CONSTRUCTED };
};

}  // namespace controller_interface

#endif
