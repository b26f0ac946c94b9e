#ifndef TAMO_HARDWARE_INTERFACE_RT_JOINT_STATE_PUBLISHER_H
#define TAMO_HARDWARE_INTERFACE_RT_JOINT_STATE_PUBLISHER_H

#include <tamo_robot_interface/BaseJointActuator.h>

#include <realtime_tools/realtime_publisher.h>
#include <ros/node_handle.h>
#include <ros/time.h>
#include <sensor_msgs/JointState.h>

#include <memory>
#include <vector>

// Puts the joints' positions, velocities and efforts on
// "/hardware_joint_states" without making the control thread wait.
class RtJointStatePublisher
{
public:
  using Joints = std::vector<std::shared_ptr<robot_hardware_interface::JointInterface>>;

  // Advertises the topic and starts the publishing thread.
  RtJointStatePublisher(ros::NodeHandle& node, unsigned int queueSize);
  virtual ~RtJointStatePublisher();

  RtJointStatePublisher(const RtJointStatePublisher&) = delete;
  RtJointStatePublisher& operator=(const RtJointStatePublisher&) = delete;

  // Lays the sample out for these joints (names, array sizes, sequence
  // number 0, frame "0"), waiting for the sample's lock; sends nothing.
  void setSample(const Joints& joints);

  // Offers one cycle's values; never waits. Dropped when the sample is busy
  // or still waiting to go out, and when it was not laid out for as many
  // joints.
  void publish(const ros::Time& time, const Joints& joints);

private:
  realtime_tools::RealtimePublisher<sensor_msgs::JointState> publisher_;
};

#endif
