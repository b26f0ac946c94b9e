#ifndef TAMO_HARDWARE_INTERFACE_ROBOT_HARDWARE_INTERFACE_H
#define TAMO_HARDWARE_INTERFACE_ROBOT_HARDWARE_INTERFACE_H

#include <tamo_hardware_interface/RtAtiSensorPublisher.h>
#include <tamo_hardware_interface/RtImuSensorPublisher.h>
#include <tamo_hardware_interface/RtJointCommandPublisher.h>
#include <tamo_hardware_interface/RtJointStatePublisher.h>
#include <tamo_robot_interface/RobotInterface.h>

#include <ros/node_handle.h>
#include <ros/time.h>

#include <memory>
#include <string>

// The robot as the controller manager sees it: one read before and one write
// after every run of the controllers, and the joint, force-torque and IMU
// values on monitoring topics. read and write wait for nothing, log nothing
// and allocate nothing.
class RobotHardwareInterface : public robot_hardware_interface::RobotInterface
{
public:
  // Throws what the base throws for a null client or factory or a server that
  // is not running, and a publisher's error.
  RobotHardwareInterface(QLX::QLXClient* client, robot_variable::RobotVariableFactory* factory);
  // Does not stop the hardware: stopHardware does.
  virtual ~RobotHardwareInterface();

  // Builds the robot from the description in the ROS parameter param (a
  // relative name resolves in the node's namespace) and lays out the
  // publishers' samples; true on success.
  bool initializeRobotHardware(const std::string& param);

  // Builds the robot from the description at the URL path and lays out the
  // samples for whatever was built; true on success.
  bool initXmlfromPath(std::string path);

  // Actuators, forearm controllers, IMUs, force-torque sensors, then the
  // transmissions into joint space; the states are offered to the publishers.
  // Does nothing before a sample was laid out.
  void read(const ros::Time& time) override;

  // The joint commands offered to their publisher, mapped into actuator space
  // one quantity at a time, then handed to the actuators, each with the ROS
  // time read just before its call. Does nothing before a sample was laid out.
  void write(const ros::Time& time) override;

  // A plain joint record; the base names it.
  std::shared_ptr<robot_hardware_interface::JointInterface> createJoint(const std::string& name) override;

  void updateIMUSensors(const ros::Time& time);
  void updateForceTorqueSensors(const ros::Time& time);

  // Stops the IMUs; nothing else.
  void stopHardware();

protected:
  // The actuators' and forearm controllers' part of read (state and mode
  // data) and of write (commands, each with the ROS time read just before
  // its call).
  void readActuators(const ros::Time& time);
  void writeActuators();

private:
  void setSamples();

  ros::NodeHandle nodeHandle;
  RtJointStatePublisher jointStatePublisher;
  RtJointCommandPublisher jointCommandPublisher;
  RtAtiSensorPublisher forceTorquePublisher;
  RtImuSensorPublisher imuPublisher;
  bool samplesLaidOut = false;
};

#endif
