#include <tamo_gazebo/SimJoint.h>

#include <gazebo/physics/Joint.hh>
#include <kelvo_common_logging/Logger.h>

#include <stdexcept>

namespace tamo_gazebo
{
namespace
{
const char* const kConstructorCategory = "orvane.SimJoint.constructor";
const char* const kCommandCategory = "orvane.SimJoint.updateStateCommand";

// Seconds of a ROS stamp, its fields read as unsigned 32-bit numbers.
double seconds(const ros::Time& time)
{
  return static_cast<double>(static_cast<uint32_t>(time.sec)) +
         static_cast<double>(static_cast<uint32_t>(time.nsec)) * 1e-9;
}
}  // namespace

SimJoint::SimJoint(boost::shared_ptr<gazebo::physics::Joint> joint, const double& kp, const double& kd,
                   const double& ki, const std::string& interface)
  : gazeboJoint(joint), previousCommandTime(0, 0)
{
  if (gazeboJoint->GetAngleCount() != 1)
  {
    const std::string message = "Currently we don't support anything but 1 DOF revolute joints!";
    KelvoCommonLogging::Logger::log(kConstructorCategory, KelvoCommonLogging::WARN, message);
    throw std::runtime_error(message);
  }

  hardwareInterface = interface;

  if (gazeboJoint->GetEffortLimit(0) <= 0.0)
  {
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
  controller.Init(kp, integralGain, kd, 0.0, 0.0, limit, -limit);
  controller.SetCmd(0.0);
}

SimJoint::~SimJoint() = default;

void SimJoint::updateStateData(const ros::Time&)
{
  position = gazeboJoint->GetAngle(0).Radian();
  velocity = gazeboJoint->GetVelocity(0);
  effort = effortCommand;
}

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
  gazeboJoint->SetForce(0, controller.GetCmd());
}

}  // namespace tamo_gazebo
