/*
 * Wraps one single-axis Gazebo joint for the robot interface. The constructor sets up a PID
 * controller bounded by the joint's effort limit, plus a watch band just outside its position
 * limits. updateStateData reads position and velocity each step and warns when the joint leaves
 * the band. updateStateCommand then applies the effort or position command according to the
 * joint's interface name. applyPositionControl works from the position that updateStateData last
 * read, and drive and limits supply the text used in the warnings.
 */
#include <tamo_gazebo/SimJoint.h>

#include "Figures.h"

#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/JointController.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <kelvo_common_logging/Logger.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tamo_gazebo
{
namespace
{
const char* const kConstructorCategory = "orvane.SimJoint.constructor";
const char* const kCommandCategory = "orvane.SimJoint.updateStateCommand";
const char* const kStateCategory = "orvane.SimJoint.updateStateData";

// Excursions beyond a limit that begin this soon after a warning, in
// simulated seconds, are counted into the next one.
const double kLimitWarningPause = 1.0;

// Seconds of a ROS stamp, its fields read as unsigned 32-bit numbers.
double seconds(const ros::Time& time)
{
  // Example: sec 3 and nsec 250000000 give 3.25 s.
  return static_cast<double>(static_cast<uint32_t>(time.sec)) +
         static_cast<double>(static_cast<uint32_t>(time.nsec)) * 1e-9;
}
}  // namespace

SimJoint::SimJoint(boost::shared_ptr<gazebo::physics::Joint> joint, const double& kp, const double& kd,
                   const double& ki, const std::string& interface)
  : gazeboJoint(joint), previousCommandTime(0, 0)
{
  // Any joint with other than one axis is rejected: the warning is logged, then the same message
  // is thrown.
  if (gazeboJoint->GetAngleCount() != 1)
  {
    const std::string message = "Currently we don't support anything but 1 DOF revolute joints!";
    KelvoCommonLogging::Logger::log(kConstructorCategory, KelvoCommonLogging::WARN, message);
    throw std::runtime_error(message);
  }

  hardwareInterface = interface;

  // A limit of 0 or below would bound the controller's output to nothing; the described value is
  // kept so that drive can report it.
  if (gazeboJoint->GetEffortLimit(0) <= 0.0)
  {
    effortLimitRaised_ = true;
    describedEffortLimit_ = gazeboJoint->GetEffortLimit(0);
    KelvoCommonLogging::Logger::log(
        kConstructorCategory, KelvoCommonLogging::WARN,
        "The effort limit for joint " + gazeboJoint->GetName() +
            " is either zero, less than zero, or not specified at all. We are setting the joints effort limit to "
            "effectively infinity. Please stop the simulation and address the effort limits of this joint if this "
            "is not desired.");
    gazeboJoint->SetEffortLimit(0, 10000.0);
  }

  const double limit = gazeboJoint->GetEffortLimit(0);
  // An integral gain of 0 is raised to a negligible one.
  const double integralGain = ki < 1e-8 ? 1e-8 : ki;
  // The integral bounds are both 0, and the output is bounded by plus and minus the effort limit,
  // so the force applied never exceeds that limit.
  controller.Init(kp, integralGain, kd, 0.0, 0.0, limit, -limit);
  controller.SetCmd(0.0);

  // The gains are the author's; a negative one pushes the joint away from
  // its command, which no limit then holds for long.
  for (const auto& [key, value] : { std::make_pair("Kp", kp), std::make_pair("Kd", kd) })
    if (value < 0.0)
      KelvoCommonLogging::Logger::log(kConstructorCategory, KelvoCommonLogging::WARN,
                                      "The gain " + std::string(key) + " of joint " + gazeboJoint->GetName() + " is " +
                                          figure(value) +
                                          ": a negative gain drives the joint away from its position command. It "
                                          "is used as given.");

  lowerLimit_ = gazeboJoint->GetLowerLimit(0).Radian();
  upperLimit_ = gazeboJoint->GetUpperLimit(0).Radian();
  const double range = upperLimit_ - lowerLimit_;
  // A finite range widens each limit by the larger of kLimitMargin times the range and
  // kMinLimitMargin. If either limit is infinite the range is too, the margin is 0, and a finite
  // limit is watched at itself.
  const double margin = std::isfinite(range) ? std::max(kLimitMargin * range, kMinLimitMargin) : 0.0;
  const double none = std::numeric_limits<double>::infinity();
  watchLower_ = std::isfinite(lowerLimit_) ? lowerLimit_ - margin : -none;
  watchUpper_ = std::isfinite(upperLimit_) ? upperLimit_ + margin : none;
}

// Text for the limit warnings: the effort limit in force and, where it was raised, the value the
// description gave.
std::string SimJoint::drive() const
{
  const double limit = gazeboJoint->GetEffortLimit(0);
  std::string text = "an effort limit of " + figure(limit);
  if (effortLimitRaised_)
    text += " (raised from " + figure(describedEffortLimit_) + ": the description gives none above 0)";
  // The controller's own gains: the integral one as raised.
  return text + " and gains Kp " + figure(controller.GetPGain()) + ", Kd " + figure(controller.GetDGain()) + ", Ki " +
         figure(controller.GetIGain());
}

// Only when both limits are infinite is there no range to report; a single infinite limit is
// printed as figure gives it.
std::string SimJoint::limits() const
{
  if (!std::isfinite(lowerLimit_) && !std::isfinite(upperLimit_))
    return "no position limits";
  return "limits " + figure(lowerLimit_) + " to " + figure(upperLimit_);
}

SimJoint::~SimJoint() = default;

void SimJoint::updateStateData(const ros::Time& time)
{
  position = gazeboJoint->GetAngle(0).Radian();
  velocity = gazeboJoint->GetVelocity(0);
  // effort reports the last effort command, not a force taken from the engine.
  effort = effortCommand;
  // A warning may follow only outside the watch band, but the flag clears only once the position
  // is back within the limits themselves, so wavering inside the margin raises no second warning.
  if (position < watchLower_ || position > watchUpper_)
    noteBeyondLimit(time);
  else if (beyondLimit_ && position >= lowerLimit_ && position <= upperLimit_)
    beyondLimit_ = false;
}

// At most one warning per excursion. An excursion that begins within kLimitWarningPause simulated
// seconds of the last warning is only counted. Example: a warning at 10.0 s, then an excursion at
// 10.4 s is counted, and one at 11.2 s warns and adds "1 more time".
void SimJoint::noteBeyondLimit(const ros::Time& time)
{
  if (beyondLimit_)
    return;
  beyondLimit_ = true;
  const double now = time.toSec();
  // A time set back (a world reset) ends the pause.
  if (warnedOnce_ && now >= lastWarning_ && now - lastWarning_ < kLimitWarningPause)
  {
    ++excursionsUnwarned_;
    return;
  }
  // Any position not above the upper limit is reported against the lower one.
  const bool above = position > upperLimit_;
  const double limit = above ? upperLimit_ : lowerLimit_;
  // The time and size are kept only for the first excursion that is warned of.
  if (std::isnan(firstBeyondAt_))
  {
    firstBeyondAt_ = now;
    firstBeyondBy_ = std::fabs(position - limit);
  }
  std::string text = "Joint " + gazeboJoint->GetName() + " is " + figure(std::fabs(position - limit)) + " beyond its " +
                     (above ? "upper" : "lower") + " limit of " + figure(limit) + " (at " + figure(position) +
                     ", moving at " + figure(velocity) +
                     "): the engine holds a position limit as a constraint, which a large effort or a fast joint "
                     "overruns. It is driven with " +
                     drive() + ".";
  if (excursionsUnwarned_ > 0)
    text += " It went beyond a limit " + std::to_string(excursionsUnwarned_) + " more time" +
            (excursionsUnwarned_ == 1 ? "" : "s") + " since the last warning.";
  KelvoCommonLogging::Logger::log(kStateCategory, KelvoCommonLogging::WARN, text);
  warnedOnce_ = true;
  lastWarning_ = now;
  excursionsUnwarned_ = 0;
}

// stepLength is the stamp difference from the previous call. previousCommandTime starts at 0, so
// the first step measures from time 0, and a stamp that is set back gives a negative length.
// JointStateInterface applies nothing, and an unknown interface name logs an error on every call.
void SimJoint::updateStateCommand(const ros::Time& time)
{
  stepLength = seconds(time) - seconds(previousCommandTime);
  previousCommandTime = time;

  if (hardwareInterface == "EffortJointInterface")
  {
    gazeboJoint->SetForce(0, effortCommand);
  }
  else if (hardwareInterface == "PositionJointInterface")
  {
    applyPositionControl();
  }
  else if (hardwareInterface == "JointStateInterface")
  {
  }
  else
  {
    KelvoCommonLogging::Logger::log(kCommandCategory, KelvoCommonLogging::ERROR,
                                    "The interface for joint " + gazeboJoint->GetName() + " is " + hardwareInterface +
                                        "." +
                                        " You are currently only allowed to specify a position or effort interface "
                                        "for sim joints, check your interface type and try again!");
  }
}

void SimJoint::applyPositionControl()
{
  // A step that is not positive would drive the controller with a negative or
  // zero time step: the last command stands instead.
  if (stepLength > 0.0)
    controller.Update(position - positionCommand, gazebo::common::Time(stepLength));
  // The controller is registered with the model's joint controller on the first position step
  // only, under the joint's scoped name.
  if (!controllerRecorded_)
    recordController();
  gazeboJoint->SetForce(0, controller.GetCmd());
}

void SimJoint::recordController()
{
  // The flag is set first, so a joint whose child link or model is missing is not tried again.
  controllerRecorded_ = true;
  const gazebo::physics::LinkPtr child = gazeboJoint->GetChild();
  const gazebo::physics::ModelPtr model = child ? child->GetModel() : gazebo::physics::ModelPtr();
  if (model)
    model->GetJointController()->SetPositionPID(gazeboJoint->GetScopedName(), controller);
}

}  // namespace tamo_gazebo
