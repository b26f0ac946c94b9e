/*
 * Ties the robot built by the base to the controller manager's cycle and to four monitoring
 * publishers. Initializing builds the joints, actuators, sensors and transmissions the base holds,
 * then lays out each publisher's sample for them; before that, read and write return at once. read
 * gathers actuator and sensor data, maps it into joint space and offers the states for publishing;
 * write offers the commands, maps them into actuator space and sends them.
 */
#include <tamo_hardware_interface/RobotHardwareInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <tamo_transmissions/loadable_transmission/Loader_Helper_Functions>

namespace
{
const char* const kInitializeCategory = "orvane.HardwareInterface.initializeRobotHardware";
// Queue length each monitoring topic is advertised with.
const unsigned int kQueueSize = 1;
}  // namespace

// nodeHandle is declared before the publishers, so it is built before they advertise through it;
// reordering the members would hand them an unconstructed handle.
RobotHardwareInterface::RobotHardwareInterface(QLX::QLXClient* client, robot_variable::RobotVariableFactory* factory)
  : RobotInterface(client, factory),
    nodeHandle(),
    jointStatePublisher(nodeHandle, kQueueSize),
    jointCommandPublisher(nodeHandle, kQueueSize),
    forceTorquePublisher(nodeHandle, kQueueSize),
    imuPublisher(nodeHandle, kQueueSize)
{
}

RobotHardwareInterface::~RobotHardwareInterface()
{
  KelvoCommonLogging::Logger::log("orvane.Robot_Hardware_Interface.destructor", KelvoCommonLogging::INFO,
                                  "Stopping hardware interface!");
  // The members go next, in reverse order: the IMU, force-torque, joint
  // command and joint state publishers (each ends its thread), the node
  // handle; then the base releases the plug-ins.
}

// Samples are laid out only on success, so after a failure read and write stay no-ops.
bool RobotHardwareInterface::initializeRobotHardware(const std::string& param)
{
  const bool initialized = initializeFromRosRobotDescription(param, nodeHandle);
  if (initialized)
  {
    setSamples();
    KelvoCommonLogging::Logger::log(kInitializeCategory, KelvoCommonLogging::NOTICE,
                                    "Robot Hardware has Initialized. Ready to start loading Controllers. \n");
  }
  else
  {
    KelvoCommonLogging::Logger::log(kInitializeCategory, KelvoCommonLogging::ERROR,
                                    "Robot Hardware has failed to Initialized properly. \n");
  }
  return initialized;
}

bool RobotHardwareInterface::initXmlfromPath(std::string path)
{
  std::string urdf;
  robot_transmission_interface::UrdfRobotFileReader().readFile(path, urdf);
  const bool initialized = initializeFromURDF(urdf);
  // Runs whether or not initializeFromURDF succeeded, so read and write go ahead over whatever was
  // built.
  setSamples();
  return initialized;
}

// Both joint samples come from the same joint list; the flag is set last, once every sample
// matches the current lists.
void RobotHardwareInterface::setSamples()
{
  jointStatePublisher.setSample(joints);
  jointCommandPublisher.setSample(joints);
  forceTorquePublisher.setSample(forceTorqueSensors);
  imuPublisher.setSample(imuSensors);
  samplesLaidOut = true;
}

void RobotHardwareInterface::read(const ros::Time& time)
{
  if (!samplesLaidOut)
    return;
  // Actuators and sensors are read before propagate so the transmissions map this cycle's data;
  // publishing comes after, so the topics show joint-space values.
  readActuators(time);
  updateIMUSensors(time);
  updateForceTorqueSensors(time);
  // Position, velocity and effort of one transmission before the next one's.
  actuatorToJointStateInterface.propagate();

  jointStatePublisher.publish(time, joints);
  forceTorquePublisher.publish(time, forceTorqueSensors);
  imuPublisher.publish(time, imuSensors);
}

void RobotHardwareInterface::write(const ros::Time& time)
{
  if (!samplesLaidOut)
    return;
  // Offered before propagation, so the topic shows the controllers' joint-space commands; the
  // actuators are written only after all three quantities are mapped.
  jointCommandPublisher.publish(time, joints);

  // Each quantity through every transmission before the next quantity.
  jointToActuatorPositionInterface.propagate();
  jointToActuatorVelocityInterface.propagate();
  jointToActuatorEffortInterface.propagate();

  writeActuators();
}

void RobotHardwareInterface::readActuators(const ros::Time& time)
{
  for (const auto& actuator : actuators)
  {
    actuator->updateStateData(time);
    actuator->updateModeData();
  }
  for (const auto& actuator : talvexActuators)
  {
    actuator->updateStateData(time);
    actuator->updateModeData();
  }
}

void RobotHardwareInterface::writeActuators()
{
  // Each call takes its own ros::Time::now(), not the cycle's time, so later actuators carry later
  // stamps.
  for (const auto& actuator : actuators)
    actuator->updateStateCommand(ros::Time::now());
  for (const auto& actuator : talvexActuators)
    actuator->updateStateCommand(ros::Time::now());
}

std::shared_ptr<robot_hardware_interface::JointInterface> RobotHardwareInterface::createJoint(const std::string&)
{
  return std::make_shared<robot_hardware_interface::JointInterface>();
}

void RobotHardwareInterface::updateIMUSensors(const ros::Time&)
{
  for (const auto& entry : imuSensors)
    entry.second->update();
}

void RobotHardwareInterface::updateForceTorqueSensors(const ros::Time&)
{
  for (const auto& entry : forceTorqueSensors)
    entry.second->update();
}

void RobotHardwareInterface::stopHardware()
{
  for (const auto& entry : imuSensors)
    entry.second->stop();
}
