#include <tamo_robot_interface/RobotInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <ros/package.h>
#include <tamo_transmissions/DescriptionDepth.h>
#include <tinyxml.h>
#include <transmission_interface/transmission_parser.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace robot_hardware_interface
{
namespace
{
const char* const kAddJointsCategory = "orvane.RobotInterface.addJointsAndActuators";
const char* const kInitializeCategory = "orvane.RobotInterface.initializeFromRosRobotDescription";

// Makes a transmission with the loader plug-in its type names; the loader
// plug-in itself is released at once.
boost::shared_ptr<transmission_interface::Transmission>
loadTransmission(robot_transmission_interface::TransmissionPluginLoader& loaders,
                 const transmission_interface::TransmissionInfo& info)
{
  boost::shared_ptr<transmission_interface::TransmissionLoader> loader = loaders.create(info.type_);
  if (!loader)
    throw HardwareInterfaceException("Failed to create transmission loader of type " + info.type_ +
                                     " for transmission " + info.name_);
  return loader->load(info);
}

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

// Names of the description's joint elements (directly under the root).
std::set<std::string> jointElementNames(const std::string& urdf)
{
  std::set<std::string> names;
  TiXmlDocument doc;
  doc.Parse(urdf.c_str());
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (!root)
    return names;
  for (const TiXmlElement* joint = root->FirstChildElement("joint"); joint; joint = joint->NextSiblingElement("joint"))
    if (const char* name = joint->Attribute("name"))
      names.insert(name);
  return names;
}

// A transmission joint that the description's joint elements lack is still
// built (descriptions without joint elements name their joints in the
// transmissions alone), but not without a word.
void warnAboutUndeclaredJoints(const transmission_interface::TransmissionInfo& info,
                               const std::set<std::string>& declaredJoints)
{
  if (declaredJoints.empty())
    return;
  for (const auto& joint : info.joints_)
    if (!declaredJoints.count(joint.name_))
      KelvoCommonLogging::Logger::log(kAddJointsCategory, 400,
                                      "Transmission " + info.name_ + " names joint " + joint.name_ +
                                          ", which the robot description does not declare; it is added all the same.");
}

bool isTalvexType(const std::string& type)
{
  return type == "robot_transmission_interface/TalvexForearmTransmission" ||
         type == "robot_transmission_interface/TalvexFingerTransmission";
}

// Where a parsed transmission's element and its actuator elements stand in
// the description text (TinyXML's 1-based rows and columns; 0: not found).
struct TextPlace
{
  int line = 0;
  int column = 0;
};
struct TransmissionPlaces
{
  TextPlace transmission;
  std::vector<TextPlace> actuators;
};

std::string childText(const TiXmlElement& parent, const char* child)
{
  const TiXmlElement* element = parent.FirstChildElement(child);
  return element && element->GetText() ? element->GetText() : "";
}

// The names of an element's children of that kind, in order.
std::vector<std::string> childNames(const TiXmlElement& parent, const char* child)
{
  std::vector<std::string> names;
  for (const TiXmlElement* element = parent.FirstChildElement(child); element;
       element = element->NextSiblingElement(child))
    names.push_back(element->Attribute("name") ? element->Attribute("name") : "");
  return names;
}

bool describes(const TiXmlElement& element, const transmission_interface::TransmissionInfo& info)
{
  if (!element.Attribute("name") || info.name_ != element.Attribute("name") || info.type_ != childText(element, "type"))
    return false;
  std::vector<std::string> joints, actuators;
  for (const auto& joint : info.joints_)
    joints.push_back(joint.name_);
  for (const auto& actuator : info.actuators_)
    actuators.push_back(actuator.name_);
  return joints == childNames(element, "joint") && actuators == childNames(element, "actuator");
}

// The places of the parser's transmissions: each is the first transmission
// element, after the one matched before it, with its name, type, joints and
// actuators (the parser keeps document order and drops only incomplete ones).
std::vector<TransmissionPlaces> transmissionPlaces(const std::string& urdf,
                                                   const std::vector<transmission_interface::TransmissionInfo>& infos)
{
  std::vector<TransmissionPlaces> places(infos.size());
  TiXmlDocument doc;
  doc.Parse(urdf.c_str());
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  const TiXmlElement* element = root ? root->FirstChildElement("transmission") : nullptr;
  for (std::size_t i = 0; i < infos.size() && element; ++i)
  {
    const TiXmlElement* candidate = element;
    while (candidate && !describes(*candidate, infos[i]))
      candidate = candidate->NextSiblingElement("transmission");
    if (!candidate)
      continue;
    places[i].transmission = { candidate->Row(), candidate->Column() };
    for (const TiXmlElement* actuator = candidate->FirstChildElement("actuator"); actuator;
         actuator = actuator->NextSiblingElement("actuator"))
      places[i].actuators.push_back({ actuator->Row(), actuator->Column() });
    element = candidate->NextSiblingElement("transmission");
  }
  return places;
}

// "line 12", with the column where both places share a line.
std::string placeText(const TextPlace& place, const TextPlace& other)
{
  if (place.line == 0)
    return "an unknown line";
  std::string text = "line " + std::to_string(place.line);
  if (place.line == other.line)
    text += ", column " + std::to_string(place.column);
  return text;
}

// The node and api an actuator element names; empty when it names none (the
// build then reports the element itself).
std::pair<std::string, std::string> nodeAndApi(const std::string& xml)
{
  using transmission_utils::TransmissionUtils;
  try
  {
    return { TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "node", "name"),
             TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "api", "name") };
  }
  catch (const std::exception&)
  {
    return {};
  }
}

// The reason to refuse the description when a name that must be unique is
// given twice, naming it and both places; empty when there is none.
//
// - A transmission's name is its handles' name: each transmission needs one
//   of its own.
// - One transmission names each of its actuators once.
// - An ordinary actuator belongs to one transmission: two would drive one
//   record, and one's commands would replace the other's.
// - A forearm-controller actuator (the board that drives a hand) may be shared
//   by several forearm-controller transmissions, as one record, when each of
//   them names the same node and api; it cannot also be an ordinary one.
std::string repeatedName(const std::string& urdf, const std::vector<transmission_interface::TransmissionInfo>& infos)
{
  const std::vector<TransmissionPlaces> places = transmissionPlaces(urdf, infos);
  auto actuatorPlace = [&](std::size_t transmission, std::size_t actuator) {
    const auto& at = places[transmission].actuators;
    return actuator < at.size() ? at[actuator] : TextPlace();
  };

  std::map<std::string, std::size_t> transmissions;
  struct Listing
  {
    std::size_t transmission;
    std::size_t actuator;
  };
  std::map<std::string, Listing> actuators;
  for (std::size_t t = 0; t < infos.size(); ++t)
  {
    const auto& info = infos[t];
    const auto earlier = transmissions.find(info.name_);
    if (earlier != transmissions.end())
    {
      const TextPlace& first = places[earlier->second].transmission;
      const TextPlace& second = places[t].transmission;
      return "Transmission " + info.name_ + " is named twice in the robot description: at " +
             placeText(first, second) + " and at " + placeText(second, first) +
             ". Each transmission needs a name of its own (the second's handles would replace the first's).";
    }
    transmissions[info.name_] = t;

    for (std::size_t a = 0; a < info.actuators_.size(); ++a)
    {
      const std::string& name = info.actuators_[a].name_;
      const auto listed = actuators.find(name);
      if (listed == actuators.end())
      {
        actuators[name] = Listing{ t, a };
        continue;
      }
      const auto& firstInfo = infos[listed->second.transmission];
      const TextPlace first = actuatorPlace(listed->second.transmission, listed->second.actuator);
      const TextPlace second = actuatorPlace(t, a);
      const std::string firstAt = placeText(first, second);
      const std::string secondAt = placeText(second, first);
      if (listed->second.transmission == t)
        return "Actuator " + name + " is named twice in transmission " + info.name_ + ": at " + firstAt + " and at " +
               secondAt +
               ". Each actuator of a transmission needs a name of its own (both would share one record: the "
               "transmission would read one actuator's values for both, and the other would never receive a "
               "command).";
      const bool firstTalvex = isTalvexType(firstInfo.type_);
      const bool secondTalvex = isTalvexType(info.type_);
      if (firstTalvex != secondTalvex)
      {
        const std::string& ordinary = firstTalvex ? info.name_ : firstInfo.name_;
        const std::string& forearm = firstTalvex ? firstInfo.name_ : info.name_;
        return "Actuator " + name + " is named by the transmission " + ordinary + " at " +
               (firstTalvex ? secondAt : firstAt) + " and by the forearm-controller transmission " + forearm + " at " +
               (firstTalvex ? firstAt : secondAt) + "; an actuator can belong to only one of them.";
      }
      if (!firstTalvex)
        return "Actuator " + name + " is named by transmission " + firstInfo.name_ + " at " + firstAt +
               " and again by transmission " + info.name_ + " at " + secondAt +
               ". An actuator belongs to one transmission only (both would drive one record, and one's commands "
               "would replace the other's).";
      const auto firstDriver = nodeAndApi(firstInfo.actuators_[listed->second.actuator].xml_element_);
      const auto secondDriver = nodeAndApi(info.actuators_[a].xml_element_);
      if (firstDriver != secondDriver)
        return "Forearm-controller actuator " + name + " is named by transmission " + firstInfo.name_ + " at " +
               firstAt + " (node " + firstDriver.first + ", api " + firstDriver.second + ") and by transmission " +
               info.name_ + " at " + secondAt + " (node " + secondDriver.first + ", api " + secondDriver.second +
               "); a forearm-controller actuator that several transmissions share names the same node and api in "
               "each.";
    }
  }
  return "";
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
      throw TalvexActuatorStorageException("Talvex actuator " + actuator.name + " of type " + actuator.api +
                                           " holds " + std::to_string(vector.second->size()) + " " + vector.first +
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
      throw TalvexActuatorStorageException("Talvex actuator " + actuator.name + " of type " + actuator.api + ": its " +
                                           pointer.first +
                                           " is not on the first element of its values; transmission " +
                                           transmission + " cannot use it.",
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

  const std::string node = transmission_utils::TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "node", "name");
  const std::string api = transmission_utils::TransmissionUtils::getTransmissionXmlAttributeAsString(xml, "api", "name");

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
                                          const std::vector<std::string>& hardwareInterfaces,
                                          OnUnknown onUnknown)
{
  hardware_interface::JointStateHandle stateHandle(name, joint.statePositionPtr, joint.stateVelocityPtr,
                                                   joint.stateEffortPtr);
  jointStateInterface.registerHandle(stateHandle);

  for (const auto& hardwareInterface : hardwareInterfaces)
  {
    if (hardwareInterface == "EffortJointInterface")
      effortJointInterface.registerHandle(hardware_interface::JointHandle(stateHandle, joint.effortCommandPtr));
    else if (hardwareInterface == "PositionJointInterface")
      positionJointInterface.registerHandle(
          hardware_interface::JointHandle(stateHandle, joint.positionCommandPtr));
    else if (hardwareInterface == "VelocityJointInterface")
      velocityJointInterface.registerHandle(
          hardware_interface::JointHandle(stateHandle, joint.velocityCommandPtr));
    else
      onUnknown(hardwareInterface);
  }
}

// The eight transmission handles of a transmission over checked joint and
// actuator records.
template <typename Joints, typename Actuators>
void RobotInterface::registerTransmissionHandles(const std::string& name,
                                 transmission_interface::Transmission* raw, const Joints& joints,
                                 const Actuators& actuators)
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
  actuatorToJointEffortInterface.registerHandle(
      ActuatorToJointEffortHandle(name, raw, actuatorEffort, jointEffort));
  jointToActuatorStateInterface.registerHandle(JointToActuatorStateHandle(name, raw, actuatorState, jointState));
  jointToActuatorPositionInterface.registerHandle(
      JointToActuatorPositionHandle(name, raw, actuatorPosition, jointPosition));
  jointToActuatorVelocityInterface.registerHandle(
      JointToActuatorVelocityHandle(name, raw, actuatorVelocity, jointVelocity));
  jointToActuatorEffortInterface.registerHandle(
      JointToActuatorEffortHandle(name, raw, actuatorEffort, jointEffort));
}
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
    throw QLX::QLXException("QLXClient is not alive! Start QLXCore then restart. (No QLXCore answers at " +
                            client->uri() + ".)");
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
  const bool given = node.getParam(parameter, urdf);
  // The description's own checks below cannot name where it came from.
  if (!given || urdf.empty())
    KelvoCommonLogging::Logger::log(
        kInitializeCategory, 300,
        "Invalid robot description: the ROS parameter " + node.resolveName(parameter) +
            (given ? " holds an empty text" : " is not set") + "; load the robot description (URDF) into it.");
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

namespace
{
// False, with the reason logged under category, for a description too deep
// to hand to the XML parser.
bool shallowEnough(const std::string& urdf, const char* category)
{
  const std::string problem = robot_transmission_interface::descriptionDepthProblem(urdf);
  if (problem.empty())
    return true;
  KelvoCommonLogging::Logger::log(category, 300, "Invalid robot description: " + problem + ".");
  return false;
}
}  // namespace

bool RobotInterface::addJointsAndActuators(const std::string& urdf)
{
  if (!shallowEnough(urdf, kAddJointsCategory))
    return false;
  std::vector<transmission_interface::TransmissionInfo> infos;
  transmission_interface::TransmissionParser::parse(urdf, infos);
  // Only a text the transmission parser read is parsed again here.
  const std::set<std::string> declaredJoints = infos.empty() ? std::set<std::string>() : jointElementNames(urdf);
  const std::string repeated = infos.empty() ? std::string() : repeatedName(urdf, infos);
  if (!repeated.empty())
  {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, 300, repeated);
    return false;
  }

  // The first listing of each joint: its transmission, its kind and the
  // hardware interfaces its handles were registered for.
  struct FirstListing
  {
    std::string transmission;
    bool talvex;
    std::vector<std::string> interfaces;
  };
  std::map<std::string, FirstListing> listed;

  for (const auto& original : infos)
  {
    transmission_interface::TransmissionInfo info = original;
    warnAboutUndeclaredJoints(info, declaredJoints);
    const bool talvex = isTalvexType(info.type_);
    for (const auto& joint : info.joints_)
    {
      auto first = listed.find(joint.name_);
      if (first == listed.end())
      {
        listed[joint.name_] = FirstListing{ info.name_, talvex, joint.hardware_interfaces_ };
        continue;
      }
      // One record cannot be both kinds: the second one's handles would
      // replace the first's and its commands would never reach it.
      if (first->second.talvex != talvex)
      {
        const std::string& ordinary = talvex ? first->second.transmission : info.name_;
        const std::string& forearm = talvex ? info.name_ : first->second.transmission;
        KelvoCommonLogging::Logger::log(kAddJointsCategory, 300,
                                        "Joint " + joint.name_ + " is listed by the transmission " + ordinary +
                                            " and by the forearm-controller transmission " + forearm +
                                            "; a joint can belong to only one of them.");
        return false;
      }
      const std::vector<std::string>& kept = first->second.interfaces;
      for (const auto& hardwareInterface : joint.hardware_interfaces_)
      {
        if (std::find(kept.begin(), kept.end(), hardwareInterface) == kept.end())
          KelvoCommonLogging::Logger::log(kAddJointsCategory, 400,
                                          "Joint " + joint.name_ + " listed again by transmission " + info.name_ +
                                              ": its hardware interface " + hardwareInterface +
                                              " is dropped; the joint keeps the interfaces of transmission " +
                                              first->second.transmission + ".");
      }
    }
    if (talvex)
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
        catch (const std::exception& e)
        {
          KelvoCommonLogging::Logger::log(kAddJointsCategory, 300,
                                          actuatorFailure(kTalvexActuatorFailure, actuator.name_, e.what()));
          return false;
        }
        catch (...)
        {
          KelvoCommonLogging::Logger::log(kAddJointsCategory, 300,
                                          actuatorFailure(kTalvexActuatorFailure, actuator.name_, ""));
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
        KelvoCommonLogging::Logger::log(kAddJointsCategory, 300,
                                        actuatorFailure(kTalvexActuatorFailure, e.actuator, ""));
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
      catch (const std::exception& e)
      {
        KelvoCommonLogging::Logger::log(kAddJointsCategory, 300,
                                        actuatorFailure(kActuatorFailure, actuator.name_, e.what()));
        return false;
      }
      catch (...)
      {
        KelvoCommonLogging::Logger::log(kAddJointsCategory, 300, actuatorFailure(kActuatorFailure, actuator.name_, ""));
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
  registerJointHandles(*joint, name, hardwareInterfaces, [&](const std::string&) {
    KelvoCommonLogging::Logger::log(kAddJointsCategory, 600,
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

void RobotInterface::addTransmission(transmission_interface::TransmissionInfo info)
{
  transmissions.push_back(loadTransmission(transmissionLoader, info));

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
  for (const auto& joint : joints)
    if (!joint)
      throw HardwareInterfaceException("Transmission " + name + " names a joint that was not added");
  for (const auto& actuator : actuators)
    if (!actuator)
      throw HardwareInterfaceException("Transmission " + name + " names an actuator that was not added");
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
    KelvoCommonLogging::Logger::log(kAddJointsCategory, 400,
                                    "Unknown joint interface " + hardwareInterface + ", skipping registering it.");
  });
}

void RobotInterface::addTalvexActuator(const std::string& name, const std::string& xml)
{
  // A forearm-controller actuator listed again, on the same node and api, by
  // another transmission shares the first plug-in.
  addActuatorRecord(talvexActuatorLoader, talvexActuators, client, "talvex actuator ", name, xml);
}

void RobotInterface::addTalvexTransmission(transmission_interface::TransmissionInfo info)
{
  transmissions.push_back(loadTransmission(transmissionLoader, info));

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
  registerTransmissionHandles(name, transmission.get(), joints, actuators);
}

namespace
{
const char* const kAddSensorsCategory = "orvane.RobotInterface.addSensors";
const char* const kAddImuCategory = "orvane.RobotInterface.addIMU";
const char* const kAddForceTorqueCategory = "orvane.RobotInterface.addForceTorque";

// The sensor_number id becomes a file name: letters, digits, '_' and '-'
// only, so that it cannot leave the calibration folder.
bool isPlainId(const std::string& id)
{
  if (id.empty())
    return false;
  for (char c : id)
  {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '-')
      return false;
  }
  return true;
}

// Logs message and throws it as a HardwareInterfaceException.
[[noreturn]] void fail(const char* category, int priority, const std::string& message)
{
  KelvoCommonLogging::Logger::log(category, priority, message);
  throw HardwareInterfaceException(message);
}
}  // namespace

bool RobotInterface::addSensors(const std::string& urdf)
{
  if (!shallowEnough(urdf, kAddSensorsCategory))
    return false;
  TiXmlDocument document;
  document.Parse(urdf.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  const TiXmlElement* root = document.RootElement();
  // A text without a root element (only a declaration or comments) is no
  // robot description either.
  if (document.Error() || root == nullptr)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, 300, "Cannot parse urdf. Invalid robot description.");
    return false;
  }

  for (const TiXmlElement* gazebo = root->FirstChildElement("gazebo"); gazebo != nullptr;
       gazebo = gazebo->NextSiblingElement("gazebo"))
  {
    const TiXmlElement* sensor = gazebo->FirstChildElement("sensor");
    if (sensor == nullptr || sensor->Attribute("type") == nullptr)
      continue;
    const std::string type = sensor->Attribute("type");
    const char* name = sensor->Attribute("name");

    if (type == "imu")
    {
      if (name == nullptr)
      {
        KelvoCommonLogging::Logger::log(kAddSensorsCategory, 300, "Name missing from one or more imu tag");
        return false;
      }
      const TiXmlElement* api = sensor->FirstChildElement("api");
      const TiXmlElement* node = sensor->FirstChildElement("node");
      const TiXmlElement* port = sensor->FirstChildElement("port");
      const int present = (api != nullptr) + (node != nullptr) + (port != nullptr);
      if (present == 0)
        continue;
      if (present < 3)
      {
        KelvoCommonLogging::Logger::log(kAddSensorsCategory, 400,
                                        "Possibly missing an api, node, or port tag from one or more imu sensors");
        continue;
      }
      const char* apiName = api->Attribute("name");
      if (apiName == nullptr)
        throw HardwareInterfaceException("Name missing from api tag for one or more imu");
      const char* nodeName = node->Attribute("name");
      const char* portName = port->Attribute("name");
      if (nodeName == nullptr || portName == nullptr)
        continue;
      try
      {
        addIMU(name, nodeName, apiName, portName);
      }
      catch (const QLX::QLXException& e)
      {
        KelvoCommonLogging::Logger::log(kAddSensorsCategory, 0, e.what());
        return false;
      }
      catch (const HardwareInterfaceException& e)
      {
        KelvoCommonLogging::Logger::log(kAddSensorsCategory, 0, e.what());
        return false;
      }
    }
    else if (type == "force_torque")
    {
      if (name == nullptr)
      {
        KelvoCommonLogging::Logger::log(kAddSensorsCategory, 300,
                                        "Name missing from one or more force-torque sensor tags.");
        return false;
      }
      const TiXmlElement* api = sensor->FirstChildElement("api");
      const TiXmlElement* node = sensor->FirstChildElement("node");
      const TiXmlElement* sensorNumber = sensor->FirstChildElement("sensor_number");
      const int present = (api != nullptr) + (node != nullptr) + (sensorNumber != nullptr);
      if (present == 0)
        continue;
      if (present < 3)
      {
        KelvoCommonLogging::Logger::log(
            kAddSensorsCategory, 400,
            "Possibly missing an api, node, or sensor_number tag from one or more force-torque sensors");
        continue;
      }
      const char* apiName = api->Attribute("name");
      if (apiName == nullptr)
        throw HardwareInterfaceException("Name missing from one or more force-torque tag");
      const char* sensorId = sensorNumber->Attribute("id");
      if (sensorId == nullptr)
      {
        KelvoCommonLogging::Logger::log(kAddSensorsCategory, 300,
                                        "Sensor Id missing from one or more force-torque sensor tags.");
        return false;
      }
      const char* nodeId = node->Attribute("id");
      if (nodeId == nullptr)
        continue;
      addForceTorque(name, nodeId, apiName, sensorId);
    }
  }

  registerInterface(&imuSensorInterface);
  registerInterface(&forceTorqueSensorInterface);
  return true;
}

void RobotInterface::addIMU(const std::string& name, const std::string& node, const std::string& api,
                            const std::string& port)
{
  boost::shared_ptr<imu_sensor_interface::ImuSensorInterface> imu;
  try
  {
    imu = imuLoader.createInstance(api);
  }
  catch (const pluginlib::LibraryLoadException& e)
  {
    KelvoCommonLogging::Logger::log(kAddImuCategory, 0, std::string("Unable to load imu plugin ") + e.what());
    throw HardwareInterfaceException("Failed to create IMU sensor of type " + api);
  }

  imu->makeHandle(name);
  try
  {
    imu->initialize(variableFactory, client);
    imu->setImuFrameToZUpFrameQuaternion();
    imu->createRobotVariables(name, node);
    imu->initialize(name, node, port);
  }
  catch (const QLX::QLXException& e)
  {
    KelvoCommonLogging::Logger::log(kAddImuCategory, 0, "Exception encountered initializing imu " + name);
    throw QLX::QLXException(e.what());
  }

  hardware_interface::ImuSensorHandle* handle = imu->getHandle();
  if (handle == nullptr)
    fail(kAddImuCategory, 0, "IMU sensor " + name + " of type " + api + " made no handle");

  KelvoCommonLogging::Logger::log(kAddImuCategory, 600, "Successfully initialized IMU sensor " + name);
  imuSensors[name] = imu;
  imuSensorInterface.registerHandle(*handle);
}

void RobotInterface::addForceTorque(const std::string& name, const std::string& node, const std::string& api,
                                    const std::string& sensorNumber)
{
  if (!isPlainId(sensorNumber))
    fail(kAddForceTorqueCategory, 300,
         "Force-torque sensor " + name + " has the sensor_number id '" + sensorNumber +
             "'; an id may hold only letters, digits, '_' and '-'");
  const std::string package = ros::package::getPath("tamo_config_files");
  if (package.empty())
    fail(kAddForceTorqueCategory, 300,
         "Package tamo_config_files not found: no calibration file for force-torque sensor " + name);
  const std::string calibrationFile = package + "/ati_config/" + sensorNumber + ".cal";

  boost::shared_ptr<ForceTorqueSensorInterface> sensor = forceTorqueLoader.create(api);
  if (!sensor)
    fail(kAddForceTorqueCategory, 300, "Failed to create force-torque sensor " + name + " of type " + api);

  sensor->name = name;
  sensor->makeHandle(name, calibrationFile);
  try
  {
    sensor->initialize(node, client, variableFactory);
  }
  catch (...)
  {
    sensor.reset();
    fail(kAddForceTorqueCategory, 300, "Failed to initialize force-torque sensor " + name);
  }

  hardware_interface::ForceTorqueSensorHandle* sensorHandle = sensor->getSensorHandle();
  hardware_interface::ForceTorqueSensorHandle* offsetHandle = sensor->getOffsetHandle();
  if (sensorHandle == nullptr || offsetHandle == nullptr)
    fail(kAddForceTorqueCategory, 300, "Force-torque sensor " + name + " of type " + api + " made no handles");

  KelvoCommonLogging::Logger::log(kAddForceTorqueCategory, 600, "Sensor " + name + " initialized");
  forceTorqueSensors[name] = sensor;
  forceTorqueSensorInterface.registerHandle(*sensorHandle);
  forceTorqueSensorInterface.registerHandle(*offsetHandle);
}

namespace
{
// Both handles of one owner's mode, read-only one first.
template <typename Owner>
void makeModeHandles(Owner& owner, const std::string& handleName, JointStateModeInterface& stateInterface,
                     JointModeInterface& modeInterface)
{
  auto fill = [&]() {
    ModeData data;
    data.name = handleName;
    data.mode = &owner.mode;
    data.commandNames = owner.modeCommandNames;
    data.commands = &owner.modeCommands;
    data.states = &owner.modeStates;
    return data;
  };
  owner.modeStateHandle = std::make_shared<ModeStateHandle>(fill());
  stateInterface.registerHandle(*owner.modeStateHandle);
  owner.modeHandle = std::make_shared<ModeHandle>(fill());
  modeInterface.registerHandle(*owner.modeHandle);
}
}  // namespace

void RobotInterface::registerModeInterfaces()
{
  for (const auto& actuator : actuators)
    makeModeHandles(*actuator, actuator->name + "_mode", jointStateModeInterface, jointModeInterface);
  for (const auto& entry : forceTorqueSensors)
    makeModeHandles(*entry.second, entry.second->name, jointStateModeInterface, jointModeInterface);
  for (const auto& actuator : talvexActuators)
    makeModeHandles(*actuator, actuator->name + "_mode", jointStateModeInterface, jointModeInterface);
  registerInterface(&jointModeInterface);
  registerInterface(&jointStateModeInterface);
}

}  // namespace robot_hardware_interface
