/*
 * Publishes IMU readings through a realtime_tools RealtimePublisher in the same way as the
 * force-torque publisher: setSample sizes and names the single message once, and publish
 * overwrites its values in place under trylock, reading each IMU through the kept handle_ copy.
 * The map given to publish must hold as many IMUs as the one the sample was laid out for.
 */
#include <tamo_hardware_interface/RtImuSensorPublisher.h>

RtImuSensorPublisher::RtImuSensorPublisher(ros::NodeHandle& node, unsigned int queueSize)
  : publisher_(node, "/imu_states", static_cast<int>(queueSize), false)
{
}

RtImuSensorPublisher::~RtImuSensorPublisher() = default;

void RtImuSensorPublisher::setSample(const Sensors& sensors)
{
  // lock, unlike publish's trylock, waits for the publishing thread to release the message.
  publisher_.lock();
  tamo_hardware_msgs::tamoImuSensor& msg = publisher_.msg_;
  msg.header.seq = 0;
  msg.header.frame_id = "0";
  // One entry per IMU, unlike the force-torque sample's two.
  const size_t n = sensors.size();
  msg.name.resize(n);
  msg.orientation.resize(n);
  msg.angularVelocity.resize(n);
  msg.linearAcceleration.resize(n);
  size_t k = 0;
  for (const auto& sensor : sensors)
  {
    msg.name[k++] = sensor.first;
    // Copying each handle once here gives the kept handle's name room for
    // the longest name, so that copying it in publish() allocates nothing.
    if (const hardware_interface::ImuSensorHandle* handle = sensor.second->getHandle())
      handle_ = *handle;
  }
  publisher_.unlock();
}

void RtImuSensorPublisher::publish(const ros::Time& time, const Sensors& sensors)
{
  if (!publisher_.trylock())
    return;
  tamo_hardware_msgs::tamoImuSensor& msg = publisher_.msg_;
  // A sample laid out for another number of IMUs is not filled.
  const size_t n = sensors.size();
  if (msg.name.size() != n || msg.orientation.size() != n || msg.angularVelocity.size() != n ||
      msg.linearAcceleration.size() != n)
  {
    publisher_.unlock();
    return;
  }
  // Sequence numbers restart at 1 after each setSample.
  ++msg.header.seq;
  msg.header.stamp = time;
  size_t k = 0;
  for (const auto& sensor : sensors)
  {
    // Each IMU's handle is copied into handle_ and its three arrays read from that copy before the
    // next IMU.
    handle_ = *sensor.second->getHandle();
    const double* orientation = handle_.getOrientation();  // x, y, z, w
    const double* angularVelocity = handle_.getAngularVelocity();
    const double* linearAcceleration = handle_.getLinearAcceleration();
    geometry_msgs::Quaternion& q = msg.orientation[k];
    q.x = orientation[0];
    q.y = orientation[1];
    q.z = orientation[2];
    q.w = orientation[3];
    geometry_msgs::Vector3& w = msg.angularVelocity[k];
    w.x = angularVelocity[0];
    w.y = angularVelocity[1];
    w.z = angularVelocity[2];
    geometry_msgs::Vector3& a = msg.linearAcceleration[k];
    a.x = linearAcceleration[0];
    a.y = linearAcceleration[1];
    a.z = linearAcceleration[2];
    ++k;
  }
  publisher_.unlockAndPublish();
}
