/*
 * Publishes the joints' positions, velocities and efforts on "/hardware_joint_states" with the
 * shared joint_sample layout: setSample sizes and names the realtime publisher's single message,
 * and publish fills it in place under trylock, dropping the cycle when the message is busy or
 * sized for another joint count.
 */
#include <tamo_hardware_interface/RtJointStatePublisher.h>

#include "joint_sample.h"

namespace joint_sample = tamo_hardware_interface::joint_sample;
using robot_hardware_interface::BaseJointActuator;

RtJointStatePublisher::RtJointStatePublisher(ros::NodeHandle& node, unsigned int queueSize)
  : publisher_(node, "/hardware_joint_states", static_cast<int>(queueSize), false)
{
}

RtJointStatePublisher::~RtJointStatePublisher() = default;

void RtJointStatePublisher::setSample(const Joints& joints)
{
  publisher_.lock();
  joint_sample::layOut(publisher_.msg_, joints);
  publisher_.unlock();
}

void RtJointStatePublisher::publish(const ros::Time& time, const Joints& joints)
{
  if (!publisher_.trylock())
    return;
  if (!joint_sample::laidOutFor(publisher_.msg_, joints))
  {
    publisher_.unlock();
    return;
  }
  // The three member pointers pick each joint's state values, in the joint order the names were
  // laid out in.
  joint_sample::fill(publisher_.msg_, time, joints, &BaseJointActuator::statePositionPtr,
                     &BaseJointActuator::stateVelocityPtr, &BaseJointActuator::stateEffortPtr);
  publisher_.unlockAndPublish();
}
