/*
 * Publishes the joints' commands on "/hardware_joint_commands" with the shared joint_sample
 * layout: setSample sizes and names the realtime publisher's single message, and publish fills it
 * in place under trylock, dropping the cycle when the message is busy or sized for another joint
 * count.
 */
#include <tamo_hardware_interface/RtJointCommandPublisher.h>

#include "joint_sample.h"

namespace joint_sample = tamo_hardware_interface::joint_sample;
using robot_hardware_interface::BaseJointActuator;

RtJointCommandPublisher::RtJointCommandPublisher(ros::NodeHandle& node, unsigned int queueSize)
  : publisher_(node, "/hardware_joint_commands", static_cast<int>(queueSize), false)
{
}

RtJointCommandPublisher::~RtJointCommandPublisher() = default;

void RtJointCommandPublisher::setSample(const Joints& joints)
{
  publisher_.lock();
  joint_sample::layOut(publisher_.msg_, joints);
  publisher_.unlock();
}

void RtJointCommandPublisher::publish(const ros::Time& time, const Joints& joints)
{
  if (!publisher_.trylock())
    return;
  if (!joint_sample::laidOutFor(publisher_.msg_, joints))
  {
    publisher_.unlock();
    return;
  }
  // The three member pointers pick the command values; the state publisher passes the state ones.
  joint_sample::fill(publisher_.msg_, time, joints, &BaseJointActuator::positionCommandPtr,
                     &BaseJointActuator::velocityCommandPtr, &BaseJointActuator::effortCommandPtr);
  publisher_.unlockAndPublish();
}
