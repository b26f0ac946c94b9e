#ifndef TAMO_ROBOT_INTERFACE_ROBOT_INTERFACE_H
#define TAMO_ROBOT_INTERFACE_ROBOT_INTERFACE_H

#include <tamo_robot_interface/ActuatorInterface.h>
#include <tamo_robot_interface/BaseJointActuator.h>
#include <tamo_robot_interface/BaseTalvexJointActuator.h>
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>
#include <tamo_robot_interface/HardwareInterfaceException.h>
#include <tamo_robot_interface/ImuSensorInterface.h>
#include <tamo_robot_interface/ModeInterface.h>
#include <tamo_robot_interface/TalvexActuatorsInterface.h>
#include <tamo_transmissions/loadable_transmission/Loader_Helper_Functions>

#include <boost/shared_ptr.hpp>
#include <hardware_interface/force_torque_sensor_interface.h>
#include <hardware_interface/imu_sensor_interface.h>
#include <hardware_interface/joint_command_interface.h>
#include <hardware_interface/joint_state_interface.h>
#include <hardware_interface/robot_hw.h>
#include <pluginlib/class_loader.hpp>
#include <ros/node_handle.h>
#include <ros/time.h>
#include <transmission_interface/transmission.h>
#include <transmission_interface/transmission_info.h>
#include <transmission_interface/transmission_interface.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QLX
{
class QLXClient;
}

namespace robot_variable
{
class RobotVariableFactory;
}

namespace robot_hardware_interface
{
struct SensorEntry;

// The robot as ros_control sees it, built from the robot description through
// plug-ins. Derived classes supply the cycle (read, write) and the joints
// (createJoint). The client and the variable factory are borrowed.
class RobotInterface : public hardware_interface::RobotHW
{
public:
  // Throws HardwareInterfaceException for a null client or factory and
  // QLX::QLXException when the client's server does not answer.
  RobotInterface(QLX::QLXClient* client, robot_variable::RobotVariableFactory* factory);
  ~RobotInterface() override;

  RobotInterface(const RobotInterface&) = delete;
  RobotInterface& operator=(const RobotInterface&) = delete;

  virtual void read(const ros::Time& time) = 0;
  virtual void write(const ros::Time& time) = 0;
  // A new joint object for the description's joint of that name; never empty.
  virtual std::shared_ptr<JointInterface> createJoint(const std::string& name) = 0;

  // Reads the description text from the parameter and initialises from it.
  bool initializeFromRosRobotDescription(const std::string& parameter, const ros::NodeHandle& node);
  // Joints, actuators and transmissions, then sensors, then mode interfaces;
  // false as soon as a step fails.
  bool initializeFromURDF(const std::string& urdf);

  // The first record of that exact name, or an empty pointer.
  std::shared_ptr<JointInterface> findJointByName(std::string name);
  ActuatorPtr findActuatorByName(std::string name);
  std::shared_ptr<TalvexJointsInterface> findTalvexJointByName(std::string name);
  TalvexActuatorsPtr findTalvexActuatorByName(std::string name);

protected:
  // The three steps of initializeFromURDF (the simulation bridge calls the
  // first one directly).
  bool addJointsAndActuators(const std::string& urdf);
  // The same from the transmissions parsed from urdf already (the simulation
  // bridge parses them once for all its steps); the text itself is still
  // checked for its depth and read for its joint elements and the places of
  // repeated names.
  bool addJointsAndActuators(const std::string& urdf,
                             const std::vector<transmission_interface::TransmissionInfo>& infos);
  bool addSensors(const std::string& urdf);
  // One sensor entry each: create the plug-in, initialise it and register
  // its handles. Failures throw (see addSensors for which it catches).
  void addIMU(const std::string& name, const std::string& node, const std::string& api, const std::string& port);
  void addForceTorque(const std::string& name, const std::string& node, const std::string& api,
                      const std::string& sensorNumber);
  void registerModeInterfaces();

  void addJoint(const std::string& name, std::vector<std::string> hardwareInterfaces);
  void addActuator(const std::string& name, const std::string& xml);
  void addTransmission(transmission_interface::TransmissionInfo info);
  void registerTransmission(const std::string& name,
                            boost::shared_ptr<transmission_interface::Transmission> transmission,
                            std::vector<std::shared_ptr<JointInterface>> joints, std::vector<ActuatorPtr> actuators);

  // The forearm-controller path: the same steps over the vector-valued
  // records, kept in talvexJoints and talvexActuators.
  void addTalvexJoint(const std::string& name, std::vector<std::string> hardwareInterfaces);
  void addTalvexActuator(const std::string& name, const std::string& xml);
  void addTalvexTransmission(transmission_interface::TransmissionInfo info);
  // Throws HardwareInterfaceException, before any handle is made, when an
  // actuator does not hold four values of each quantity with its state
  // pointers on the first of them.
  void registerTalvexTransmission(const std::string& name,
                                  boost::shared_ptr<transmission_interface::Transmission> transmission,
                                  std::vector<std::shared_ptr<TalvexJointsInterface>> joints,
                                  std::vector<TalvexActuatorsPtr> actuators);

  // Shared by both kinds of joint and transmission: a joint's state handle
  // and its command handles, and a transmission's eight handles.
  template <typename Joint, typename OnUnknown>
  void registerJointHandles(Joint& joint, const std::string& name, const std::vector<std::string>& hardwareInterfaces,
                            OnUnknown onUnknown);
  template <typename Joints, typename Actuators>
  void registerTransmissionHandles(const std::string& name, transmission_interface::Transmission* raw,
                                   const Joints& joints, const Actuators& actuators);

  QLX::QLXClient* client = nullptr;
  robot_variable::RobotVariableFactory* variableFactory = nullptr;

  ActuatorPluginLoader actuatorLoader;
  TalvexActuatorPluginLoader talvexActuatorLoader;
  robot_transmission_interface::TransmissionPluginLoader transmissionLoader;
  pluginlib::ClassLoader<imu_sensor_interface::ImuSensorInterface> imuLoader;
  ForceTorqueSensorPluginLoader forceTorqueLoader;

  std::vector<std::shared_ptr<JointInterface>> joints;
  std::vector<ActuatorPtr> actuators;
  std::vector<boost::shared_ptr<transmission_interface::Transmission>> transmissions;
  std::vector<std::shared_ptr<TalvexJointsInterface>> talvexJoints;
  std::vector<TalvexActuatorsPtr> talvexActuators;
  std::map<std::string, boost::shared_ptr<imu_sensor_interface::ImuSensorInterface>> imuSensors;
  std::map<std::string, boost::shared_ptr<ForceTorqueSensorInterface>> forceTorqueSensors;

  JointModeInterface jointModeInterface;
  JointStateModeInterface jointStateModeInterface;

  transmission_interface::ActuatorToJointStateInterface actuatorToJointStateInterface;
  transmission_interface::ActuatorToJointPositionInterface actuatorToJointPositionInterface;
  transmission_interface::ActuatorToJointVelocityInterface actuatorToJointVelocityInterface;
  transmission_interface::ActuatorToJointEffortInterface actuatorToJointEffortInterface;
  transmission_interface::JointToActuatorStateInterface jointToActuatorStateInterface;
  transmission_interface::JointToActuatorPositionInterface jointToActuatorPositionInterface;
  transmission_interface::JointToActuatorVelocityInterface jointToActuatorVelocityInterface;
  transmission_interface::JointToActuatorEffortInterface jointToActuatorEffortInterface;

  hardware_interface::PositionJointInterface positionJointInterface;
  hardware_interface::VelocityJointInterface velocityJointInterface;
  hardware_interface::EffortJointInterface effortJointInterface;
  hardware_interface::JointStateInterface jointStateInterface;
  hardware_interface::ImuSensorInterface imuSensorInterface;
  hardware_interface::ForceTorqueSensorInterface forceTorqueSensorInterface;

private:
  // One transmission's joints, actuators and the transmission itself, of
  // either kind; false, after logging why, to end addJointsAndActuators.
  bool addOrdinaryParts(const transmission_interface::TransmissionInfo& info);
  bool addTalvexParts(const transmission_interface::TransmissionInfo& info);
  // One sensor entry of either kind; false, after logging why, to end
  // addSensors. Passes over an entry that lacks what its plug-in needs.
  bool addImuEntry(const SensorEntry& entry);
  bool addForceTorqueEntry(const SensorEntry& entry);
};

}  // namespace robot_hardware_interface

#endif
