/*
 * Publishes force-torque readings through a realtime_tools RealtimePublisher, which owns one
 * message and a thread that sends it. setSample sizes and names that message once; publish then
 * only overwrites its values in place under trylock and hands it to the thread, so it must follow
 * a setSample for a map of the same size.
 */
#include <tamo_hardware_interface/RtAtiSensorPublisher.h>

namespace
{
// Each handle must give at least three forces and three torques.
void fillWrench(geometry_msgs::Wrench& wrench, const hardware_interface::ForceTorqueSensorHandle& handle)
{
  const double* force = handle.getForce();
  const double* torque = handle.getTorque();
  wrench.force.x = force[0];
  wrench.force.y = force[1];
  wrench.force.z = force[2];
  wrench.torque.x = torque[0];
  wrench.torque.y = torque[1];
  wrench.torque.z = torque[2];
}
}  // namespace

RtAtiSensorPublisher::RtAtiSensorPublisher(ros::NodeHandle& node, unsigned int queueSize)
  : publisher_(node, "/force_torque_states", static_cast<int>(queueSize), false)
{
}

RtAtiSensorPublisher::~RtAtiSensorPublisher() = default;

void RtAtiSensorPublisher::setSample(const Sensors& sensors)
{
  publisher_.lock();
  tamo_hardware_msgs::tamoAtiSensor& msg = publisher_.msg_;
  msg.header.seq = 0;
  msg.header.frame_id = "0";
  // Three sensors a, b and c give six entries: a, aOffset, b, bOffset, c, cOffset.
  const size_t n = 2 * sensors.size();
  msg.name.resize(n);
  msg.forceTorque.resize(n);
  size_t i = 0;
  for (const auto& sensor : sensors)
  {
    msg.name[i++] = sensor.first;
    msg.name[i++] = sensor.first + "Offset";
  }
  publisher_.unlock();
}

void RtAtiSensorPublisher::publish(const ros::Time& time, const Sensors& sensors)
{
  if (!publisher_.trylock())
    return;
  tamo_hardware_msgs::tamoAtiSensor& msg = publisher_.msg_;
  // A sample laid out for another number of sensors is not filled.
  const size_t n = 2 * sensors.size();
  if (msg.name.size() != n || msg.forceTorque.size() != n)
  {
    publisher_.unlock();
    return;
  }
  // The first sample sent after setSample carries sequence number 1.
  ++msg.header.seq;
  msg.header.stamp = time;
  size_t i = 0;
  for (const auto& sensor : sensors)
  {
    fillWrench(msg.forceTorque[i++], *sensor.second->getSensorHandle());
    fillWrench(msg.forceTorque[i++], *sensor.second->getOffsetHandle());
  }
  publisher_.unlockAndPublish();
}
