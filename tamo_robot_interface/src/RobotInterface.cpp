#include <tamo_robot_interface/RobotInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <tinyxml.h>
#include <transmission_interface/transmission_parser.h>

#include <string>
#include <utility>
#include <vector>

namespace robot_hardware_interface
{
namespace
{
const char* const kAddJointsCategory = "orvane.RobotInterface.addJointsAndActuators";

const char* const kTalvexJointFailure =
    "Exception encountered while attempting to add Talvex joint! Check your URDF for correct XML formatting!";
const char* const kTalvexActuatorFailure =
    "Exception encountered while attempting to add an Talvex actuator! Check your URDF for correct XML formatting!";

// The forearm and finger transmissions read and write this many consecutive
// values through each pointer of a forearm-controller actuator.
const std::size_t kTalvexValues = 4;

bool isTalvexType(const std::string& type)
{
  return type == "robot_transmission_interface/TalvexForearmTransmission" ||
         type == "robot_transmission_interface/TalvexFingerTransmission";
}

// A forearm-controller actuator whose plug-in did not make room for the
// values its transmission uses; reported as a failure of that actuator.
class TalvexActuatorStorageException : public HardwareInterfaceException
{
public:
  using HardwareInterfaceException::HardwareInterfaceException;
};

void checkTalvexActuatorStorage(const std::string& transmission, const TalvexActuatorsInterface& actuator)
{
  const std::pair<const char*, const std::vector<double>*> vectors[] = {
    { "position", &actuator.position },
    { "velocity", &actuator.velocity },
    { "effort", &actuator.effort },
    { "effortCommand", &actuator.effortCommand },
    { "velocityCommand", &actuator.velocityCommand },
    { "positionCommand", &actuator.positionCommand },
  };
  for (const auto& vector : vectors)
  {
    if (vector.second->size() < kTalvexValues)
      throw TalvexActuatorStorageException("Talvex actuator " + actuator.name + " of type " + actuator.api +
                                           " holds " + std::to_string(vector.second->size()) + " " + vector.first +
                                           " values; transmission " + transmission + " needs " +
                                           std::to_string(kTalvexValues) + " of each quantity.");
  }
  const std::pair<const char*, bool> pointers[] = {
    { "statePositionPtr", actuator.statePositionPtr == actuator.position.data() },
    { "stateVelocityPtr", actuator.stateVelocityPtr == actuator.velocity.data() },
    { "stateEffortPtr", actuator.stateEffortPtr == actuator.effort.data() },
  };
  for (const auto& pointer : pointers)
  {
    if (!pointer.second)
      throw TalvexActuatorStorageException("Talvex actuator " + actuator.name + " of type " + actuator.api + ": its " +
                                           pointer.first +
                                           " is not on the first element of its values; transmission " +
                                           transmission + " cannot use it.");
  }
}

template <typename Data>
void appendTalvexTriple(BaseTalvexJointActuator& record, const std::string& attribute, Data& data)
{
  std::vector<double*> pointers = record.getAttribute(attribute);
  data.position.push_back(pointers[0]);
  data.velocity.push_back(pointers[1]);
  data.effort.push_back(pointers[2]);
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
      for (const auto& joint : info.joints_)
      {
        try
        {
          addTalvexJoint(joint.name_, joint.hardware_interfaces_);
        }
        catch (...)
        {
          KelvoCommonLogging::Logger::log(kAddJointsCategory, 300, kTalvexJointFailure);
          return false;
        }
      }
      for (const auto& actuator : info.actuators_)
      {
        try
        {
          addTalvexActuator(actuator.name_, actuator.xml_element_);
        }
        catch (...)
        {
          KelvoCommonLogging::Logger::log(kAddJointsCategory, 300, kTalvexActuatorFailure);
          return false;
        }
      }
      // Only an actuator without room for its values is caught here; the
      // loader's and the handles' exceptions go to the caller.
      try
      {
        addTalvexTransmission(info);
      }
      catch (const TalvexActuatorStorageException& e)
      {
        KelvoCommonLogging::Logger::log(kAddJointsCategory, 300, e.what());
        KelvoCommonLogging::Logger::log(kAddJointsCategory, 300, kTalvexActuatorFailure);
        return false;
      }
      continue;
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

void RobotInterface::addTalvexJoint(const std::string& name, std::vector<std::string> hardwareInterfaces)
{
  // As for ordinary joints: a second listing shares the first record.
  if (findTalvexJointByName(name))
    return;

  auto joint = std::make_shared<TalvexJointsInterface>();
  joint->name = name;
  talvexJoints.push_back(joint);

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
      KelvoCommonLogging::Logger::log(kAddJointsCategory, 400,
                                      "Unknown joint interface " + hardwareInterface + ", skipping registering it.");
    }
  }
}

void RobotInterface::addTalvexActuator(const std::string& name, const std::string& xml)
{
  // As for ordinary actuators: a second listing shares the first plug-in.
  if (findTalvexActuatorByName(name))
    return;

  const std::string node = transmission_utils::TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "node", "name");
  const std::string api = transmission_utils::TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "api", "name");

  TalvexActuatorsPtr actuator = talvexActuatorLoader.create(api);
  if (!actuator)
    throw HardwareInterfaceException("Failed to create talvex actuator " + name + " of type " + api);

  actuator->name = name;
  actuator->node = node;
  actuator->api = api;
  talvexActuators.push_back(actuator);
  actuator->initialize(node, client);
}

void RobotInterface::addTalvexTransmission(transmission_interface::TransmissionInfo info)
{
  boost::shared_ptr<transmission_interface::TransmissionLoader> loader = transmissionLoader.create(info.type_);
  if (!loader)
    throw HardwareInterfaceException("Failed to create transmission loader of type " + info.type_ +
                                     " for transmission " + info.name_);
  transmissions.push_back(loader->load(info));
  loader.reset();

  std::vector<std::shared_ptr<TalvexJointsInterface>> transmissionJoints;
  for (const auto& joint : info.joints_)
    transmissionJoints.push_back(findTalvexJointByName(joint.name_));
  std::vector<TalvexActuatorsPtr> transmissionActuators;
  for (const auto& actuator : info.actuators_)
    transmissionActuators.push_back(findTalvexActuatorByName(actuator.name_));

  registerTalvexTransmission(info.name_, transmissions.back(), transmissionJoints, transmissionActuators);
}

void RobotInterface::registerTalvexTransmission(const std::string& name,
                                                boost::shared_ptr<transmission_interface::Transmission> transmission,
                                                std::vector<std::shared_ptr<TalvexJointsInterface>> joints,
                                                std::vector<TalvexActuatorsPtr> actuators)
{
  for (const auto& joint : joints)
    if (!joint)
      throw HardwareInterfaceException("Transmission " + name + " names a talvex joint that was not added");
  for (const auto& actuator : actuators)
  {
    if (!actuator)
      throw HardwareInterfaceException("Transmission " + name + " names a talvex actuator that was not added");
    checkTalvexActuatorStorage(name, *actuator);
  }

  transmission_interface::JointData jointState, jointPosition, jointVelocity, jointEffort;
  transmission_interface::ActuatorData actuatorState, actuatorPosition, actuatorVelocity, actuatorEffort;
  for (const auto& joint : joints)
  {
    appendTalvexTriple(*joint, "stateData", jointState);
    appendTalvexTriple(*joint, "positionCommand", jointPosition);
    appendTalvexTriple(*joint, "velocityCommand", jointVelocity);
    appendTalvexTriple(*joint, "effortCommand", jointEffort);
  }
  for (const auto& actuator : actuators)
  {
    appendTalvexTriple(*actuator, "stateData", actuatorState);
    appendTalvexTriple(*actuator, "positionCommand", actuatorPosition);
    appendTalvexTriple(*actuator, "velocityCommand", actuatorVelocity);
    appendTalvexTriple(*actuator, "effortCommand", actuatorEffort);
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
