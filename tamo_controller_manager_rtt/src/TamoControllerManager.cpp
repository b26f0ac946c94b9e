/*
 * Runs one ros_control cycle each time the trigger port receives data, and releases everything in
 * a fixed order. Configuration builds the variable factory, the hardware interface, the controller
 * manager and two publishers on one QLX client. Start takes the first clock reading and starts a
 * core watch. The watch's callback runs on another thread: it writes coreLostReason_, then sets
 * coreLost_, and the next update throws. Stop, cleanup and destruction undo these steps in
 * reverse.
 */
#include "TamoControllerManager.h"

#include <tamo_controller_manager_rtt/heart_beat.h>

#include <ros/console.h>
#include <ros/init.h>
#include <rtt/Component.hpp>

#ifndef TAMO_SIM_BUILD
#include <rtt_rosclock/rtt_rosclock.h>
#endif

namespace TAMO_CM_NAMESPACE
{
namespace
{
#ifdef TAMO_SIM_BUILD
ros::Time startClock() { return ros::Time::now(); }
ros::Time stampClock() { return ros::Time::now(); }
ros::Time periodClock() { return ros::Time::now(); }
#else
// Robot build: time stamps come from host time, periods from the RTT clock.
ros::Time startClock() { return rtt_rosclock::rtt_now(); }
ros::Time stampClock() { return rtt_rosclock::host_now(); }
ros::Time periodClock() { return rtt_rosclock::rtt_now(); }
#endif
}  // namespace

TAMO_CM_CLASS::TAMO_CM_CLASS(const std::string& name)
  : RTT::TaskContext(name, Stopped),
    node_(),
    lastClock_(),
    triggerPort_("triggerPort", RTT::ConnPolicy()),
    heartBeatPort_("conManHeartBeat", true)
{
  addEventPort("triggerPort", triggerPort_).doc("controller manager event port for update hook");
  addPort("conManHeartBeat", heartBeatPort_).doc("controller manager heart beat port");
  client_ = std::make_shared<QLX::QLXClient>(QLX::localCoreUri());
}

TAMO_CM_CLASS::~TAMO_CM_CLASS()
{
  ROS_INFO("Stopping Controller Manager");
  // No cycle may run while the members go.
  if (auto* activity = getActivity())
    activity->stop();
  // The watch goes before the robot is released, since its callback writes coreLostReason_ and
  // calls trigger().
  stopCoreWatch();
  triggerPort_.disconnect();
  releaseRobot();
}

void TAMO_CM_CLASS::releaseRobot()
{
  controllerManager_.reset();
  ratePublisher_.reset();
  overflowPublisher_.reset();
  hardware_.reset();
  // The robot's variable names go with it.
  factory_.reset();
}

bool TAMO_CM_CLASS::configureHook()
{
  // Only configuration resets the count, so a stop and a new start continue it.
  heartBeatCount_ = TAMO_CM_FIRST_HEART_BEAT;
  releaseRobot();
  factory_ = std::make_shared<robot_variable_qlx::QlxVariableFactory>(client_.get());
  hardware_ = std::make_shared<RobotHardwareInterface>(client_.get(), factory_.get());
  // On failure hardware_ and factory_ stay until cleanup or destruction, while controllerManager_
  // stays null, so startHook refuses.
  if (!hardware_->initializeRobotHardware("robot_description"))
  {
    ROS_ERROR("Fatal exception error encountered initializing RobotHardwareInterface, exiting");
    return false;
  }
  controllerManager_ = std::make_shared<controller_manager::ControllerManager>(hardware_.get(), node_);
  overflowPublisher_ = std::make_unique<Float64Publisher>(node_, "rtt_period_overflow", 1, false);
  ratePublisher_ = std::make_unique<Float64Publisher>(node_, "rtt_rate", 1, false);
  return true;
}

bool TAMO_CM_CLASS::startHook()
{
  if (!controllerManager_)
    return false;
  // The first period after a start is therefore the time since that start.
  lastClock_ = startClock();
  startCoreWatch();
  return true;
}

void TAMO_CM_CLASS::startCoreWatch()
{
  // A restart gets a fresh watch and a cleared flag.
  stopCoreWatch();
  coreLost_ = false;
  // A core that ends with the whole system (its stop requested through ROS,
  // as loop_exec does on SIGINT and SIGTERM) is not a failure.
  coreWatch_ = std::make_unique<tamo_supervision::CoreWatch>(
      *client_,
      [this](const std::string& cause) {
        coreLostReason_ = "Shared memory is no longer served: " + cause + ". Stopping the control loop.";
        // The release store pairs with the acquire load in updateHook, so the reason is visible
        // when the flag is.
        coreLost_.store(true, std::memory_order_release);
        ROS_ERROR_STREAM(coreLostReason_);
        // Wakes the component so the throwing cycle runs even without a timer event.
        trigger();
      },
      [] { return !ros::ok() || ros::isShuttingDown(); });
}

void TAMO_CM_CLASS::stopCoreWatch() { coreWatch_.reset(); }

void TAMO_CM_CLASS::updateHook()
{
  if (coreLost_.load(std::memory_order_acquire))
    throw QLX::QLXException(coreLostReason_);
  // Lost, and not yet known to be a failure: no cycle on stale memory.
  if (coreWatch_ && coreWatch_->lost())
    return;
  const ros::Time stamp = stampClock();
  const ros::Time reading = periodClock();
  // For example, readings 1000.000 s then 1000.002 s give 0.002 s; simulated time that stands
  // still gives zero.
  const ros::Duration period = reading - lastClock_;
  lastClock_ = reading;

  hardware_->read(stamp);
  controllerManager_->update(stamp, period, false);
  hardware_->write(stamp);

  heartBeatCount_ = tamo_controller_manager_rtt::nextHeartBeat(heartBeatCount_);
  heartBeatPort_.write(heartBeatCount_);

  // A busy publisher skips this cycle's sample instead of blocking the loop.
  if (overflowPublisher_->trylock())
    overflowPublisher_->unlockAndPublish();
  if (ratePublisher_->trylock())
  {
    ratePublisher_->msg_.data = period.sec + period.nsec * 1e-9;
    ratePublisher_->unlockAndPublish();
  }
}

void TAMO_CM_CLASS::cleanupHook() { releaseRobot(); }

void TAMO_CM_CLASS::exceptionHook() {}

void TAMO_CM_CLASS::stopHook()
{
  stopCoreWatch();
  if (hardware_)
    hardware_->stopHardware();
}

}  // namespace TAMO_CM_NAMESPACE

// The type name is the class name of the build ("TamoControllerManager" or
// "TamoSimControllerManager"): expand the macro before the component macro
// turns it into text.
#define TAMO_CM_CREATE_COMPONENT(CLASS) ORO_CREATE_COMPONENT(CLASS)
using TAMO_CM_NAMESPACE::TAMO_CM_CLASS;
TAMO_CM_CREATE_COMPONENT(TAMO_CM_CLASS)
