#ifndef TAMO_CONTROLLER_MANAGER_RTT_TAMO_CONTROLLER_MANAGER_H
#define TAMO_CONTROLLER_MANAGER_RTT_TAMO_CONTROLLER_MANAGER_H

// One component, built twice: the robot build (clocks from the host and the
// RTT clock) and, with TAMO_SIM_BUILD defined, the simulation build (clocks
// from ROS time). Only the names and the clocks differ.

#include <controller_manager/controller_manager.h>
#include <quillex/QLXClient.h>
#include <realtime_tools/realtime_publisher.h>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/node_handle.h>
#include <ros/time.h>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <std_msgs/Float64.h>
#include <tamo_hardware_interface/RobotHardwareInterface.h>
#include <tamo_supervision/CoreWatch.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#ifdef TAMO_SIM_BUILD
#define TAMO_CM_NAMESPACE tamo_sim_controller_manager
#define TAMO_CM_CLASS TamoSimControllerManager
#else
#define TAMO_CM_NAMESPACE tamo_controller_manager
#define TAMO_CM_CLASS TamoControllerManager
#endif

// The heart beat before the first cycle of a configuration; only a test
// build starts elsewhere.
#ifndef TAMO_CM_FIRST_HEART_BEAT
#define TAMO_CM_FIRST_HEART_BEAT 0
#endif

namespace TAMO_CM_NAMESPACE
{
// Runs the ros_control cycle of the robot each time its event port
// "triggerPort" receives data: read the hardware, update the controllers,
// write the hardware, count a heart beat on "conManHeartBeat" and offer the
// cycle's period to "rtt_rate" (and a constant 0.0 to "rtt_period_overflow").
//
// While it runs, a tamo_supervision::CoreWatch checks on the wall
// clock that the QLX core still serves the process's shared memory: that no
// mapped object was removed or replaced (a core stopped or restarted) and
// that the core answers. From the moment it does not, no cycle runs on the
// stale memory. When ROS is asked to shut down within the watch's grace (the
// whole system stops, its core a moment first) that is all. Otherwise the
// loss is logged and the next cycle throws, which takes the component to
// Exception (its stop hook stops the hardware); the watch wakes the
// component for that cycle itself, so that it comes even when no timer
// event does (a stopped simulator's clock).
class TAMO_CM_CLASS : public RTT::TaskContext
{
public:
  explicit TAMO_CM_CLASS(const std::string& name);
  ~TAMO_CM_CLASS() override;

protected:
  // Builds the hardware interface from the ROS parameter "robot_description",
  // then the controller manager and the two publishers. Anything left from
  // an earlier configuration is released first.
  bool configureHook() override;
  // Takes the first clock reading and starts watching the core; refused
  // when never configured.
  bool startHook() override;
  // One control cycle.
  void updateHook() override;
  void exceptionHook() override;
  // Stops watching the core, then stops the hardware.
  void stopHook() override;
  // Releases the robot and its variable names.
  void cleanupHook() override;

private:
  using Float64Publisher = realtime_tools::RealtimePublisher<std_msgs::Float64>;

  // Releases the controller manager (whose controllers hold handles into the
  // hardware), the publishers, the hardware interface, then the factory that
  // made its robot variables.
  void releaseRobot();

  void startCoreWatch();
  void stopCoreWatch();

  std::shared_ptr<QLX::QLXClient> client_;
  std::shared_ptr<robot_variable_qlx::QlxVariableFactory> factory_;
  // Declared before the controller manager, so that it outlives it.
  std::shared_ptr<RobotHardwareInterface> hardware_;
  std::shared_ptr<controller_manager::ControllerManager> controllerManager_;
  ros::NodeHandle node_;
  ros::Time lastClock_;
  std::int32_t heartBeatCount_ = 0;
  std::unique_ptr<Float64Publisher> overflowPublisher_;
  std::unique_ptr<Float64Publisher> ratePublisher_;
  RTT::InputPort<int> triggerPort_;
  RTT::OutputPort<int> heartBeatPort_;

  std::unique_ptr<tamo_supervision::CoreWatch> coreWatch_;
  // Set once the core was lost; coreLostReason_ is written before it.
  std::atomic<bool> coreLost_{ false };
  std::string coreLostReason_;
};

}  // namespace TAMO_CM_NAMESPACE

#endif
