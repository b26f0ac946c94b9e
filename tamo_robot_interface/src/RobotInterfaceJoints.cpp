// The robot interface's joints, actuators and transmissions: what
// addJointsAndActuators builds from the description's transmissions.
#include <tamo_robot_interface/RobotInterface.h>

#include "DescriptionChecks.h"

#include <kelvo_common_logging/Logger.h>
#include <tamo_description_check/DescriptionCheck.h>
#include <transmission_interface/transmission_parser.h>

#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace robot_hardware_interface
{
namespace
{
using detail::kAddJointsCategory;
using transmission_interface::ActuatorInfo;
using transmission_interface::JointInfo;
using transmission_interface::TransmissionInfo;

const char* const kJointFailure =
    "Exception encountered while attempting to add a Joint! Check your URDF for correct XML formatting!";
const char* const kActuatorFailure =
    "Exception encountered while attempting to add an actuator! Check your URDF for correct XML formatting!";
const char* const kTalvexJointFailure =
    "Exception encountered while attempting to add Talvex joint! Check your URDF for correct XML formatting!";
const char* const kTalvexActuatorFailure =
    "Exception encountered while attempting to add an Talvex actuator! Check your URDF for correct XML formatting!";

// An actuator failure's message: the fixed text, the actuator's name and,
// when known, the reason.
std::string actuatorFailure(const char* text, const std::string& actuator, const std::string& reason)
{
  return std::string(text) + " Actuator: " + actuator + (reason.empty() ? "" : " (" + reason + ")");
}

// Runs add; when it throws, logs failure(the exception's text, empty when it
// is no std::exception) and gives false.
template <typename Add, typename Failure>
bool added(Add add, Failure failure)
{
  try
  {
    add();
    return true;
  }
  catch (const std::exception& e)
  {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::ERROR, failure(e.what()));
  }
  catch (...)
  {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::ERROR, failure(""));
  }
  return false;
}

// A transmission's joint records, then its actuator records, of either
// kind; false, after logging the failure's text, at the first that throws.
template <typename AddJoint, typename AddActuator>
bool addRecords(const TransmissionInfo& info, AddJoint addJoint, const char* jointFailure, AddActuator addActuator,
                const char* actuatorFailureText)
{
  for (const auto& joint : info.joints_)
    if (!added([&] { addJoint(joint); }, [&](const std::string&) { return std::string(jointFailure); }))
      return false;
  for (const auto& actuator : info.actuators_)
    if (!added([&] { addActuator(actuator); },
               [&](const std::string& reason) { return actuatorFailure(actuatorFailureText, actuator.name_, reason); }))
      return false;
  return true;
}

// Makes a transmission with the loader plug-in its type names; the loader
// plug-in itself is released at once.
boost::shared_ptr<transmission_interface::Transmission>
loadTransmission(robot_transmission_interface::TransmissionPluginLoader& loaders, const TransmissionInfo& info)
{
  boost::shared_ptr<transmission_interface::TransmissionLoader> loader = loaders.create(info.type_);
  if (!loader)
    throw HardwareInterfaceException("Failed to create transmission loader of type " + info.type_ +
                                     " for transmission " + info.name_);
  return loader->load(info);
}

// The records of the entries' names, in entry order (empty where find has none).
template <typename Entries, typename Find>
auto recordsNamed(const Entries& entries, Find find)
{
  std::vector<decltype(find(std::string()))> records;
  for (const auto& entry : entries)
    records.push_back(find(entry.name_));
  return records;
}

// Throws unless the record was added.
template <typename Record>
void requireAdded(const std::string& transmission, const Record& record, const char* what)
{
  if (!record)
    throw HardwareInterfaceException("Transmission " + transmission + " names " + what + " that was not added");
}

// The forearm and finger transmissions read and write this many consecutive
// values through each pointer of a forearm-controller actuator.
const std::size_t kTalvexValues = 4;

// A forearm-controller actuator whose plug-in did not make room for the
// values its transmission uses; reported as a failure of that actuator.
class TalvexActuatorStorageException : public HardwareInterfaceException
{
public:
  TalvexActuatorStorageException(const std::string& message, const std::string& actuator)
    : HardwareInterfaceException(message), actuator(actuator)
  {
  }
  std::string actuator;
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
      throw TalvexActuatorStorageException("Talvex actuator " + actuator.name + " of type " + actuator.api + " holds " +
                                               std::to_string(vector.second->size()) + " " + vector.first +
                                               " values; transmission " + transmission + " needs " +
                                               std::to_string(kTalvexValues) + " of each quantity.",
                                           actuator.name);
  }
  const std::pair<const char*, bool> pointers[] = {
    { "statePositionPtr", actuator.statePositionPtr == actuator.position.data() },
    { "stateVelocityPtr", actuator.stateVelocityPtr == actuator.velocity.data() },
    { "stateEffortPtr", actuator.stateEffortPtr == actuator.effort.data() },
  };
  for (const auto& pointer : pointers)
  {
    if (!pointer.second)
      throw TalvexActuatorStorageException(
          "Talvex actuator " + actuator.name + " of type " + actuator.api + ": its " + pointer.first +
              " is not on the first element of its values; transmission " + transmission + " cannot use it.",
          actuator.name);
  }
}

// A record's position, velocity and effort pointers of one quantity.
template <typename Record, typename Data>
void appendTriple(Record& record, const std::string& attribute, Data& data)
{
  std::vector<double*> pointers = record.getAttribute(attribute);
  data.position.push_back(pointers[0]);
  data.velocity.push_back(pointers[1]);
  data.effort.push_back(pointers[2]);
}

// An actuator plug-in of the api the actuator's XML names, given its name
// and node, kept in records and initialised; a name already there is shared.
template <typename Loader, typename Records>
void addActuatorRecord(Loader& loader, Records& records, QLX::QLXClient* client, const std::string& kind,
                       const std::string& name, const std::string& xml)
{
  for (const auto& record : records)
    if (record->name == name)
      return;

  using transmission_utils::TransmissionUtils;
  const std::string node = TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "node", "name");
  const std::string api = TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "api", "name");

  auto actuator = loader.create(api);
  if (!actuator)
    throw HardwareInterfaceException("Failed to create " + kind + name + " of type " + api);

  actuator->name = name;
  actuator->node = node;
  actuator->api = api;
  records.push_back(actuator);
  actuator->initialize(node, client);
}
}  // namespace

// The joint state handle of a joint record and one command handle per
// hardware interface named; onUnknown gets every other name.
template <typename Joint, typename OnUnknown>
void RobotInterface::registerJointHandles(Joint& joint, const std::string& name,
                                          const std::vector<std::string>& hardwareInterfaces, OnUnknown onUnknown)
{
  hardware_interface::JointStateHandle stateHandle(name, joint.statePositionPtr, joint.stateVelocityPtr,
                                                   joint.stateEffortPtr);
  jointStateInterface.registerHandle(stateHandle);

  for (const auto& hardwareInterface : hardwareInterfaces)
  {
    if (hardwareInterface == "EffortJointInterface")
      effortJointInterface.registerHandle(hardware_interface::JointHandle(stateHandle, joint.effortCommandPtr));
    else if (hardwareInterface == "PositionJointInterface")
      positionJointInterface.registerHandle(hardware_interface::JointHandle(stateHandle, joint.positionCommandPtr));
    else if (hardwareInterface == "VelocityJointInterface")
      velocityJointInterface.registerHandle(hardware_interface::JointHandle(stateHandle, joint.velocityCommandPtr));
    else
      onUnknown(hardwareInterface);
  }
}

// The eight transmission handles of a transmission over checked joint and
// actuator records.
template <typename Joints, typename Actuators>
void RobotInterface::registerTransmissionHandles(const std::string& name, transmission_interface::Transmission* raw,
                                                 const Joints& joints, const Actuators& actuators)
{
  transmission_interface::JointData jointState, jointPosition, jointVelocity, jointEffort;
  transmission_interface::ActuatorData actuatorState, actuatorPosition, actuatorVelocity, actuatorEffort;
  for (const auto& joint : joints)
  {
    appendTriple(*joint, "stateData", jointState);
    appendTriple(*joint, "positionCommand", jointPosition);
    appendTriple(*joint, "velocityCommand", jointVelocity);
    appendTriple(*joint, "effortCommand", jointEffort);
  }
  for (const auto& actuator : actuators)
  {
    appendTriple(*actuator, "stateData", actuatorState);
    appendTriple(*actuator, "positionCommand", actuatorPosition);
    appendTriple(*actuator, "velocityCommand", actuatorVelocity);
    appendTriple(*actuator, "effortCommand", actuatorEffort);
  }

  using namespace transmission_interface;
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

bool RobotInterface::addJointsAndActuators(const std::string& urdf)
{
  std::vector<TransmissionInfo> infos;
  // A text the check refuses is refused by the overload.
  if (tamo_description_check::descriptionProblem(urdf).empty())
    transmission_interface::TransmissionParser::parse(urdf, infos);
  return addJointsAndActuators(urdf, infos);
}

bool RobotInterface::addJointsAndActuators(const std::string& urdf, const std::vector<TransmissionInfo>& infos)
{
  if (!detail::descriptionAccepted(urdf, kAddJointsCategory))
    return false;
  // Only a text the transmission parser read is parsed again here.
  const std::set<std::string> declaredJoints =
      infos.empty() ? std::set<std::string>() : detail::jointElementNames(urdf);
  const std::string repeated = infos.empty() ? std::string() : detail::repeatedName(urdf, infos);
  if (!repeated.empty())
  {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::ERROR, repeated);
    return false;
  }

  detail::JointListings listings;
  for (const auto& info : infos)
  {
    detail::warnAboutUndeclaredJoints(info, declaredJoints);
    detail::warnAboutEmptyInterfaces(info);
    const bool talvex = detail::isTalvexType(info.type_);
    if (!listings.admit(info, talvex))
      return false;
    if (!(talvex ? addTalvexParts(info) : addOrdinaryParts(info)))
      return false;
  }
  if (joints.empty() && talvexJoints.empty())
    detail::warnAboutNoJoints(urdf);

  registerInterface(&positionJointInterface);
  registerInterface(&velocityJointInterface);
  registerInterface(&effortJointInterface);
  registerInterface(&jointStateInterface);
  return true;
}

bool RobotInterface::addOrdinaryParts(const TransmissionInfo& info)
{
  if (!addRecords(
          info, [this](const JointInfo& joint) { addJoint(joint.name_, joint.hardware_interfaces_); }, kJointFailure,
          [this](const ActuatorInfo& actuator) { addActuator(actuator.name_, actuator.xml_element_); },
          kActuatorFailure))
    return false;
  // Its exceptions go to the caller.
  addTransmission(info);
  return true;
}

bool RobotInterface::addTalvexParts(const TransmissionInfo& info)
{
  if (!addRecords(
          info, [this](const JointInfo& joint) { addTalvexJoint(joint.name_, joint.hardware_interfaces_); },
          kTalvexJointFailure,
          [this](const ActuatorInfo& actuator) { addTalvexActuator(actuator.name_, actuator.xml_element_); },
          kTalvexActuatorFailure))
    return false;
  // Only an actuator without room for its values is caught here; the
  // loader's and the handles' exceptions go to the caller.
  try
  {
    addTalvexTransmission(info);
  }
  catch (const TalvexActuatorStorageException& e)
  {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::ERROR, e.what());
    KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::ERROR,
                                    actuatorFailure(kTalvexActuatorFailure, e.actuator, ""));
    return false;
  }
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
  registerJointHandles(*joint, name, hardwareInterfaces, [&](const std::string&) {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::INFO,
                                    "Joint interface for joint " + name +
                                        " is either missing or not recognized, it will be added as a passive joint.");
  });
}

void RobotInterface::addActuator(const std::string& name, const std::string& xml)
{
  // Names are unique by now (see repeatedName); the record lookup only
  // guards against a second plug-in on one driver.
  addActuatorRecord(actuatorLoader, actuators, client, "actuator ", name, xml);
}

void RobotInterface::addTransmission(TransmissionInfo info)
{
  transmissions.push_back(loadTransmission(transmissionLoader, info));
  registerTransmission(
      info.name_, transmissions.back(),
      recordsNamed(info.joints_, [this](const std::string& name) { return findJointByName(name); }),
      recordsNamed(info.actuators_, [this](const std::string& name) { return findActuatorByName(name); }));
}

void RobotInterface::registerTransmission(const std::string& name,
                                          boost::shared_ptr<transmission_interface::Transmission> transmission,
                                          std::vector<std::shared_ptr<JointInterface>> joints,
                                          std::vector<ActuatorPtr> actuators)
{
  for (const auto& joint : joints)
    requireAdded(name, joint, "a joint");
  for (const auto& actuator : actuators)
    requireAdded(name, actuator, "an actuator");
  registerTransmissionHandles(name, transmission.get(), joints, actuators);
}

void RobotInterface::addTalvexJoint(const std::string& name, std::vector<std::string> hardwareInterfaces)
{
  // As for ordinary joints: a second listing shares the first record.
  if (findTalvexJointByName(name))
    return;

  auto joint = std::make_shared<TalvexJointsInterface>();
  joint->name = name;
  talvexJoints.push_back(joint);
  registerJointHandles(*joint, name, hardwareInterfaces, [](const std::string& hardwareInterface) {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, KelvoCommonLogging::WARN,
                                    "Unknown joint interface " + hardwareInterface + ", skipping registering it.");
  });
}

void RobotInterface::addTalvexActuator(const std::string& name, const std::string& xml)
{
  // A forearm-controller actuator listed again, on the same node and api, by
  // another transmission shares the first plug-in.
  addActuatorRecord(talvexActuatorLoader, talvexActuators, client, "talvex actuator ", name, xml);
}

void RobotInterface::addTalvexTransmission(TransmissionInfo info)
{
  transmissions.push_back(loadTransmission(transmissionLoader, info));
  registerTalvexTransmission(
      info.name_, transmissions.back(),
      recordsNamed(info.joints_, [this](const std::string& name) { return findTalvexJointByName(name); }),
      recordsNamed(info.actuators_, [this](const std::string& name) { return findTalvexActuatorByName(name); }));
}

void RobotInterface::registerTalvexTransmission(const std::string& name,
                                                boost::shared_ptr<transmission_interface::Transmission> transmission,
                                                std::vector<std::shared_ptr<TalvexJointsInterface>> joints,
                                                std::vector<TalvexActuatorsPtr> actuators)
{
  for (const auto& joint : joints)
    requireAdded(name, joint, "a talvex joint");
  for (const auto& actuator : actuators)
  {
    requireAdded(name, actuator, "a talvex actuator");
    checkTalvexActuatorStorage(name, *actuator);
  }
  registerTransmissionHandles(name, transmission.get(), joints, actuators);
}

}  // namespace robot_hardware_interface
