#ifndef TAMO_HARDWARE_INTERFACE_RT_ATI_SENSOR_PUBLISHER_H
#define TAMO_HARDWARE_INTERFACE_RT_ATI_SENSOR_PUBLISHER_H

#include <tamo_hardware_msgs/tamoAtiSensor.h>
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>

#include <boost/shared_ptr.hpp>
#include <realtime_tools/realtime_publisher.h>
#include <ros/node_handle.h>
#include <ros/time.h>

#include <map>
#include <string>

// Puts the force-torque sensors' forces and torques, and their tare offsets,
// on "/force_torque_states" without making the control thread wait. Two
// entries per sensor, in sensor-name order: the sensor handle's values
// (named after the sensor), then the offset handle's (name + "Offset").
class RtAtiSensorPublisher
{
public:
  using Sensors = std::map<std::string, boost::shared_ptr<robot_hardware_interface::ForceTorqueSensorInterface>>;

  // Advertises the topic and starts the publishing thread.
  RtAtiSensorPublisher(ros::NodeHandle& node, unsigned int queueSize);
  virtual ~RtAtiSensorPublisher();

  RtAtiSensorPublisher(const RtAtiSensorPublisher&) = delete;
  RtAtiSensorPublisher& operator=(const RtAtiSensorPublisher&) = delete;

  // Lays the sample out for these sensors (names, array sizes, sequence
  // number 0, frame "0"), waiting for the sample's lock; sends nothing.
  void setSample(const Sensors& sensors);

  // Offers one cycle's values; never waits. Dropped when the sample is busy
  // or still waiting to go out, and when it was not laid out for as many
  // sensors.
  void publish(const ros::Time& time, const Sensors& sensors);

private:
  realtime_tools::RealtimePublisher<tamo_hardware_msgs::tamoAtiSensor> publisher_;
};

#endif
