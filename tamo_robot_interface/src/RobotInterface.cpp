#include <tamo_robot_interface/RobotInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <tinyxml.h>
#include <transmission_interface/transmission_parser.h>

namespace robot_hardware_interface
{
namespace
{
const char* const kAddJointsCategory = "orvane.RobotInterface.addJointsAndActuators";

bool isTalvexType(const std::string& type)
{
  return type == "robot_transmission_interface/TalvexForearmTransmission" ||
         type == "robot_transmission_interface/TalvexFingerTransmission";
}
}  // namespace

RobotInterface::RobotInterface(QLX::QLXClient* client, robot_variable::RobotVariableFactory* factory)
  : imuLoader("tamo_robot_interface", "imu_sensor_interface::ImuSensorInterface", "plugin", std::vector<std::string>())
{
  if (!client)
    throw HardwareInterfaceException("QLXClient is nullptr!");
  if (!factory)
    throw HardwareInterfaceException("RobotVariableFactory is nullptr!");
  this->client = client;
  this->variableFactory = factory;
  if (!client->alive())
    throw QLX::QLXException("QLXClient is not alive! Start QLXCore then restart.");
}

RobotInterface::~RobotInterface()
{
  // Every plug-in object (and every transmission a loader plug-in made) goes
  // before the class loaders that made it: their deleters and code live in
  // the loaded libraries.
  for (auto& actuator : actuators)
    actuator.reset();
  for (auto& actuator : talvexActuators)
    actuator.reset();
  for (auto& joint : talvexJoints)
    joint.reset();
  for (auto& transmission : transmissions)
    transmission.reset();
  for (auto& joint : joints)
    joint.reset();
  for (auto& entry : imuSensors)
    entry.second.reset();
  for (auto& entry : forceTorqueSensors)
    entry.second.reset();
}

bool RobotInterface::initializeFromRosRobotDescription(const std::string& parameter, const ros::NodeHandle& node)
{
  std::string urdf;
  node.getParam(parameter, urdf);
  return initializeFromURDF(urdf);
}

bool RobotInterface::initializeFromURDF(const std::string& urdf)
{
  if (!addJointsAndActuators(urdf))
    return false;
  if (!addSensors(urdf))
    return false;
  registerModeInterfaces();
  return true;
}

std::shared_ptr<JointInterface> RobotInterface::findJointByName(std::string name)
{
  for (const auto& joint : joints)
    if (joint->name == name)
      return joint;
  return std::shared_ptr<JointInterface>();
}

ActuatorPtr RobotInterface::findActuatorByName(std::string name)
{
  for (const auto& actuator : actuators)
    if (actuator->name == name)
      return actuator;
  return ActuatorPtr();
}

std::shared_ptr<TalvexJointsInterface> RobotInterface::findTalvexJointByName(std::string name)
{
  for (const auto& joint : talvexJoints)
    if (joint->name == name)
      return joint;
  return std::shared_ptr<TalvexJointsInterface>();
}

TalvexActuatorsPtr RobotInterface::findTalvexActuatorByName(std::string name)
{
  for (const auto& actuator : talvexActuators)
    if (actuator->name == name)
      return actuator;
  return TalvexActuatorsPtr();
}

bool RobotInterface::addJointsAndActuators(const std::string& urdf)
{
  std::vector<transmission_interface::TransmissionInfo> infos;
  transmission_interface::TransmissionParser::parse(urdf, infos);

  for (const auto& original : infos)
  {
    transmission_interface::TransmissionInfo info = original;
    if (isTalvexType(info.type_))
    {
      KelvoCommonLogging::Logger::log(kAddJointsCategory, 300,
                                      "Transmission " + info.name_ + " of type " + info.type_ +
                                          " needs the forearm-controller path, which this build does not have.");
      return false;
    }
    for (const auto& joint : info.joints_)
    {
      try
      {
        addJoint(joint.name_, joint.hardware_interfaces_);
      }
      catch (...)
      {
        KelvoCommonLogging::Logger::log(
            kAddJointsCategory, 300,
            "Exception encountered while attempting to add a Joint! Check your URDF for correct XML formatting!");
        return false;
      }
    }
    for (const auto& actuator : info.actuators_)
    {
      try
      {
        addActuator(actuator.name_, actuator.xml_element_);
      }
      catch (...)
      {
        KelvoCommonLogging::Logger::log(
            kAddJointsCategory, 300,
            "Exception encountered while attempting to add an actuator! Check your URDF for correct XML formatting!");
        return false;
      }
    }
    addTransmission(info);
  }

  registerInterface(&positionJointInterface);
  registerInterface(&velocityJointInterface);
  registerInterface(&effortJointInterface);
  registerInterface(&jointStateInterface);
  return true;
}

void RobotInterface::addJoint(const std::string& name, std::vector<std::string> hardwareInterfaces)
{
  // A joint that an earlier transmission listed already is shared, not made
  // and registered a second time.
  if (findJointByName(name))
    return;

  std::shared_ptr<JointInterface> joint = createJoint(name);
  joint->name = name;
  joints.push_back(joint);

  hardware_interface::JointStateHandle stateHandle(name, joint->statePositionPtr, joint->stateVelocityPtr,
                                                   joint->stateEffortPtr);
  jointStateInterface.registerHandle(stateHandle);

  for (const auto& hardwareInterface : hardwareInterfaces)
  {
    if (hardwareInterface == "EffortJointInterface")
    {
      effortJointInterface.registerHandle(hardware_interface::JointHandle(stateHandle, joint->effortCommandPtr));
    }
    else if (hardwareInterface == "PositionJointInterface")
    {
      positionJointInterface.registerHandle(hardware_interface::JointHandle(stateHandle, joint->positionCommandPtr));
    }
    else if (hardwareInterface == "VelocityJointInterface")
    {
      velocityJointInterface.registerHandle(hardware_interface::JointHandle(stateHandle, joint->velocityCommandPtr));
    }
    else
    {
      KelvoCommonLogging::Logger::log(kAddJointsCategory, 600,
                                      "Joint interface for joint " + name +
                                          " is either missing or not recognized, it will be added as a passive joint.");
    }
  }
}

void RobotInterface::addActuator(const std::string& name, const std::string& xml)
{
  // An actuator that an earlier transmission listed already is shared: a
  // second plug-in on the same driver would send commands nothing computed.
  if (findActuatorByName(name))
    return;

  const std::string node = transmission_utils::TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "node", "name");
  const std::string api = transmission_utils::TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "api", "name");

  ActuatorPtr actuator = actuatorLoader.create(api);
  if (!actuator)
    throw HardwareInterfaceException("Failed to create actuator " + name + " of type " + api);

  actuator->name = name;
  actuator->node = node;
  actuator->api = api;
  actuators.push_back(actuator);
  actuator->initialize(node, client);
}

void RobotInterface::addTransmission(transmission_interface::TransmissionInfo info)
{
  boost::shared_ptr<transmission_interface::TransmissionLoader> loader = transmissionLoader.create(info.type_);
  if (!loader)
    throw HardwareInterfaceException("Failed to create transmission loader of type " + info.type_ +
                                     " for transmission " + info.name_);
  transmissions.push_back(loader->load(info));
  loader.reset();

  std::vector<std::shared_ptr<JointInterface>> transmissionJoints;
  for (const auto& joint : info.joints_)
    transmissionJoints.push_back(findJointByName(joint.name_));
  std::vector<ActuatorPtr> transmissionActuators;
  for (const auto& actuator : info.actuators_)
    transmissionActuators.push_back(findActuatorByName(actuator.name_));

  registerTransmission(info.name_, transmissions.back(), transmissionJoints, transmissionActuators);
}

void RobotInterface::registerTransmission(const std::string& name,
                                          boost::shared_ptr<transmission_interface::Transmission> transmission,
                                          std::vector<std::shared_ptr<JointInterface>> joints,
                                          std::vector<ActuatorPtr> actuators)
{
  transmission_interface::JointData jointState, jointPosition, jointVelocity, jointEffort;
  transmission_interface::ActuatorData actuatorState, actuatorPosition, actuatorVelocity, actuatorEffort;

  auto append = [](BaseJointActuator& record, const std::string& attribute, auto& data) {
    std::vector<double*> pointers = record.getAttribute(attribute);
    data.position.push_back(pointers[0]);
    data.velocity.push_back(pointers[1]);
    data.effort.push_back(pointers[2]);
  };

  for (const auto& joint : joints)
  {
    if (!joint)
      throw HardwareInterfaceException("Transmission " + name + " names a joint that was not added");
    append(*joint, "stateData", jointState);
    append(*joint, "positionCommand", jointPosition);
    append(*joint, "velocityCommand", jointVelocity);
    append(*joint, "effortCommand", jointEffort);
  }
  for (const auto& actuator : actuators)
  {
    if (!actuator)
      throw HardwareInterfaceException("Transmission " + name + " names an actuator that was not added");
    append(*actuator, "stateData", actuatorState);
    append(*actuator, "positionCommand", actuatorPosition);
    append(*actuator, "velocityCommand", actuatorVelocity);
    append(*actuator, "effortCommand", actuatorEffort);
  }

  using namespace transmission_interface;
  Transmission* raw = transmission.get();
  actuatorToJointStateInterface.registerHandle(ActuatorToJointStateHandle(name, raw, actuatorState, jointState));
  actuatorToJointPositionInterface.registerHandle(
      ActuatorToJointPositionHandle(name, raw, actuatorPosition, jointPosition));
  actuatorToJointVelocityInterface.registerHandle(
      ActuatorToJointVelocityHandle(name, raw, actuatorVelocity, jointVelocity));
  actuatorToJointEffortInterface.registerHandle(ActuatorToJointEffortHandle(name, raw, actuatorEffort, jointEffort));
  jointToActuatorStateInterface.registerHandle(JointToActuatorStateHandle(name, raw, actuatorState, jointState));
  jointToActuatorPositionInterface.registerHandle(
      JointToActuatorPositionHandle(name, raw, actuatorPosition, jointPosition));
  jointToActuatorVelocityInterface.registerHandle(
      JointToActuatorVelocityHandle(name, raw, actuatorVelocity, jointVelocity));
  jointToActuatorEffortInterface.registerHandle(JointToActuatorEffortHandle(name, raw, actuatorEffort, jointEffort));
}

bool RobotInterface::addSensors(const std::string& urdf)
{
  TiXmlDocument document;
  document.Parse(urdf.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error())
  {
    KelvoCommonLogging::Logger::log("orvane.RobotInterface.addSensors", 300,
                                    "Cannot parse urdf. Invalid robot description.");
    return false;
  }
  registerInterface(&imuSensorInterface);
  registerInterface(&forceTorqueSensorInterface);
  return true;
}

void RobotInterface::registerModeInterfaces()
{
  registerInterface(&jointModeInterface);
  registerInterface(&jointStateModeInterface);
}

}  // namespace robot_hardware_interface
