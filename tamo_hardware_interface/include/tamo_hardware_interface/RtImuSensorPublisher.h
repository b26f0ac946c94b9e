#ifndef TAMO_HARDWARE_INTERFACE_RT_IMU_SENSOR_PUBLISHER_H
#define TAMO_HARDWARE_INTERFACE_RT_IMU_SENSOR_PUBLISHER_H

#include <tamo_hardware_msgs/tamoImuSensor.h>
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <boost/shared_ptr.hpp>
#include <hardware_interface/imu_sensor_interface.h>
#include <realtime_tools/realtime_publisher.h>
#include <ros/node_handle.h>
#include <ros/time.h>

#include <map>
#include <string>

// Puts the IMUs' orientations, angular velocities and linear accelerations
// on "/imu_states" without making the control thread wait. One entry per
// IMU, in sensor-name order; covariances are not published.
class RtImuSensorPublisher
{
public:
  using Sensors = std::map<std::string, boost::shared_ptr<imu_sensor_interface::ImuSensorInterface>>;

  // Advertises the topic and starts the publishing thread.
  RtImuSensorPublisher(ros::NodeHandle& node, unsigned int queueSize);
  virtual ~RtImuSensorPublisher();

  RtImuSensorPublisher(const RtImuSensorPublisher&) = delete;
  RtImuSensorPublisher& operator=(const RtImuSensorPublisher&) = delete;

  // Lays the sample out for these IMUs (names, array sizes, sequence number
  // 0, frame "0"), waiting for the sample's lock; sends nothing.
  void setSample(const Sensors& sensors);

  // Offers one cycle's values; never waits. Dropped when the sample is busy
  // or still waiting to go out, and when it was not laid out for as many
  // IMUs.
  void publish(const ros::Time& time, const Sensors& sensors);

private:
  // Each IMU's handle is copied here while the sample is filled.
  hardware_interface::ImuSensorHandle handle_;
  realtime_tools::RealtimePublisher<tamo_hardware_msgs::tamoImuSensor> publisher_;
};

#endif
