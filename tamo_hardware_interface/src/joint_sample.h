#ifndef TAMO_HARDWARE_INTERFACE_JOINT_SAMPLE_H
#define TAMO_HARDWARE_INTERFACE_JOINT_SAMPLE_H

// What the joint state and joint command publishers share: laying out a
// sensor_msgs/JointState for a list of joints, and filling it in place.

#include <tamo_robot_interface/BaseJointActuator.h>

#include <ros/time.h>
#include <sensor_msgs/JointState.h>

#include <memory>
#include <vector>

namespace tamo_hardware_interface
{
namespace joint_sample
{
using Joints = std::vector<std::shared_ptr<robot_hardware_interface::JointInterface>>;

inline void layOut(sensor_msgs::JointState& msg, const Joints& joints)
{
  msg.header.seq = 0;
  msg.header.frame_id = "0";
  const size_t n = joints.size();
  msg.name.resize(n);
  msg.position.resize(n);
  msg.velocity.resize(n);
  msg.effort.resize(n);
  for (size_t i = 0; i < n; ++i)
    msg.name[i] = joints[i]->name;
}

// True when every array was laid out for exactly these many joints.
inline bool laidOutFor(const sensor_msgs::JointState& msg, const Joints& joints)
{
  const size_t n = joints.size();
  return msg.name.size() == n && msg.position.size() == n && msg.velocity.size() == n && msg.effort.size() == n;
}

// Stamps the sample and fills it from the values behind the three pointers
// that `position`, `velocity` and `effort` select on each joint.
inline void fill(sensor_msgs::JointState& msg, const ros::Time& time, const Joints& joints,
                 double* robot_hardware_interface::BaseJointActuator::*position,
                 double* robot_hardware_interface::BaseJointActuator::*velocity,
                 double* robot_hardware_interface::BaseJointActuator::*effort)
{
  ++msg.header.seq;
  msg.header.stamp = time;
  for (size_t i = 0; i < joints.size(); ++i)
  {
    const robot_hardware_interface::BaseJointActuator& joint = *joints[i];
    msg.position[i] = *(joint.*position);
    msg.velocity[i] = *(joint.*velocity);
    msg.effort[i] = *(joint.*effort);
  }
}

}  // namespace joint_sample
}  // namespace tamo_hardware_interface

#endif
