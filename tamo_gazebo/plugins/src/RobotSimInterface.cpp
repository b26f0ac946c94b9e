#include <tamo_gazebo/RobotSimInterface.h>

#include "Figures.h"
#include "TransmissionReach.h"

#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/Model.hh>
#include <kelvo_common_logging/Logger.h>
#include <tamo_description_check/DescriptionCheck.h>
#include <tinyxml.h>
#include <transmission_interface/transmission_parser.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tamo_gazebo
{
namespace
{
const char* const kGainsCategory = "orvane.RobotSimInterface.extractJointGainsFromRobotDescription";
const char* const kInterfacesCategory = "orvane.RobotSimInterface.extractJointInterfacesFromRobotDescription";
const char* const kCreateJointCategory = "orvane.RobotSimInterface.createJoint";
const char* const kInitializeCategory = "orvane.RobotSimInterface.initialize";
const char* const kChildrenCategory = "orvane.SharedMemorySimInterfacePlugin.checkTransmissionsForParentJoints";

// A whole attribute text as a finite number (blanks around it allowed);
// false for a missing text, trailing letters, NaN or infinity.
bool readNumber(const char* text, double& value)
{
  if (text == nullptr)
    return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text, &end);
  if (end == text || errno == ERANGE)
    return false;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
    ++end;
  if (*end != '\0' || !std::isfinite(parsed))
    return false;
  value = parsed;
  return true;
}

// The records of the entries' names that the lists hold, in entry order.
template <typename Entries, typename Find>
PositionPassThrough::Records recordsNamed(const Entries& entries, Find find)
{
  PositionPassThrough::Records records;
  for (const auto& entry : entries)
    if (auto record = find(entry.name_))
      records.push_back(record.get());
  return records;
}

// The robot description in the parameter; throws std::runtime_error, after
// logging it under category, when it may not be parsed.
std::string checkedDescription(const std::string& param, const ros::NodeHandle& nh, const char* category)
{
  std::string urdf;
  nh.getParam(param, urdf);
  const std::string refused = tamo_description_check::descriptionProblem(urdf);
  if (!refused.empty())
  {
    const std::string message = "Invalid robot description in the parameter " + param + ": " + refused + ".";
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::ERROR, message);
    throw std::runtime_error(message);
  }
  return urdf;
}

// 0 for a gain the table does not hold.
double gain(const std::map<std::string, double>& gains, const char* key)
{
  auto found = gains.find(key);
  return found == gains.end() ? 0.0 : found->second;
}
}  // namespace

RobotSimInterface::RobotSimInterface(boost::shared_ptr<gazebo::physics::Model> model, QLX::QLXClient* client,
                                     robot_variable::RobotVariableFactory* factory)
  : RobotInterface(client, factory), model(model)
{
}

RobotSimInterface::~RobotSimInterface() = default;

bool RobotSimInterface::initialize(const std::string& param, const ros::NodeHandle& nh)
{
  const std::string urdf = checkedDescription(param, nh, kInitializeCategory);
  try
  {
    readJointGains(urdf);
  }
  catch (const HardwareInterfaceException&)
  {
    // A gain that is not a number; logged where it was found.
    return false;
  }
  std::vector<transmission_interface::TransmissionInfo> infos;
  transmission_interface::TransmissionParser::parse(urdf, infos);
  readJointInterfaces(infos);

  if (!addJointsAndActuators(urdf, infos))
    return false;
  findPositionPassThroughs(infos);
  infos_ = infos;
  writtenValues_.clear();
  for (const auto& actuator : actuators)
    for (const double* value : { actuator->statePositionPtr, actuator->stateVelocityPtr, actuator->stateEffortPtr })
      writtenValues_.push_back(value);
  return checkTransmissionsForParentJoints(infos);
}

void RobotSimInterface::extractJointGainsFromRobotDescription(const std::string& param, const ros::NodeHandle& nh)
{
  readJointGains(checkedDescription(param, nh, kGainsCategory));
}

void RobotSimInterface::extractJointInterfacesFromRobotDescription(const std::string& param, const ros::NodeHandle& nh)
{
  const std::string urdf = checkedDescription(param, nh, kInterfacesCategory);
  std::vector<transmission_interface::TransmissionInfo> infos;
  transmission_interface::TransmissionParser::parse(urdf, infos);
  readJointInterfaces(infos);
}

void RobotSimInterface::readJointGains(const std::string& urdf)
{
  TiXmlDocument document;
  document.Parse(urdf.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  const TiXmlElement* root = document.RootElement();
  if (document.Error() || root == nullptr)
  {
    const std::string message = "Can't parse urdf, invalid robot description!";
    KelvoCommonLogging::Logger::log(kGainsCategory, KelvoCommonLogging::ERROR, message);
    throw std::runtime_error(message);
  }

  for (const TiXmlElement* joint = root->FirstChildElement("joint"); joint != nullptr;
       joint = joint->NextSiblingElement("joint"))
  {
    const char* name = joint->Attribute("name");
    if (name == nullptr)
    {
      // Its gains would land on another joint's entry.
      KelvoCommonLogging::Logger::log(kGainsCategory, KelvoCommonLogging::WARN,
                                      "A joint element without a name attribute was skipped: its controller_gains "
                                      "belong to no joint.");
      continue;
    }
    std::map<std::string, double>& gains = jointGains[name];
    const TiXmlElement* controllerGains = joint->FirstChildElement("controller_gains");
    if (controllerGains == nullptr)
    {
      KelvoCommonLogging::Logger::log(kGainsCategory, KelvoCommonLogging::INFO,
                                      std::string("Joint ") + name +
                                          " has no tag controller_gains, setting the gains for this joint to zero");
      gains["kp"] = 0.0;
      gains["kd"] = 0.0;
      gains["ki"] = 0.0;
      continue;
    }
    const std::pair<const char*, const char*> keys[] = { { "kp", "Kp" }, { "kd", "Kd" }, { "ki", "Ki" } };
    for (const auto& key : keys)
    {
      const char* text = controllerGains->Attribute(key.second);
      double value = 0.0;
      if (text != nullptr && !readNumber(text, value))
      {
        const std::string message =
            tamo_description_check::printable(std::string("The gain ") + key.second + " of joint " + name + " is \"" +
                                              text + "\", which is not a number; the joint cannot be simulated.");
        KelvoCommonLogging::Logger::log(kGainsCategory, KelvoCommonLogging::ERROR, message);
        throw HardwareInterfaceException(message);
      }
      gains[key.first] = value;
    }
  }
}

void RobotSimInterface::readJointInterfaces(const std::vector<transmission_interface::TransmissionInfo>& infos)
{
  jointInterfaces.clear();
  for (const auto& transmission : infos)
  {
    for (const auto& joint : transmission.joints_)
    {
      if (joint.hardware_interfaces_.size() > 1)
      {
        const std::string message =
            "Joint " + joint.name_ + "has multiple hardware interfaces, the sim interface only allows 1 currently!";
        KelvoCommonLogging::Logger::log(kInterfacesCategory, KelvoCommonLogging::ERROR, message);
        throw std::runtime_error(message);
      }
      // A joint entry without one leaves the joint without an interface:
      // createJoint refuses such a joint.
      if (!joint.hardware_interfaces_.empty())
        jointInterfaces[joint.name_] = joint.hardware_interfaces_.front();
    }
  }
}

std::shared_ptr<robot_hardware_interface::JointInterface> RobotSimInterface::createJoint(const std::string& name)
{
  // The base logs only that a joint failed: the reason is logged here.
  auto refuse = [&name](const std::string& message) {
    KelvoCommonLogging::Logger::log(kCreateJointCategory, KelvoCommonLogging::ERROR, message);
    throw HardwareInterfaceException(message);
  };

  gazebo::physics::JointPtr gazeboJoint;
  if (model)
  {
    for (const auto& candidate : model->GetJoints())
    {
      if (candidate->GetName() == name)
      {
        gazeboJoint = candidate;
        break;
      }
    }
  }
  if (!gazeboJoint)
    refuse("Joint " + name + " was not found! Make sure it exists!");

  const std::map<std::string, double> noGains;
  auto gains = jointGains.find(name);
  const std::map<std::string, double>& jointGain = gains == jointGains.end() ? noGains : gains->second;
  const double kp = gain(jointGain, "kp");
  const double kd = gain(jointGain, "kd");
  const double ki = gain(jointGain, "ki");

  auto interface = jointInterfaces.find(name);
  if (interface == jointInterfaces.end() || interface->second.empty())
    refuse("Was not able to get hardware interface type for joint " + name +
           ", check your urdf transmissions to make sure it's correct!");

  auto joint = std::make_shared<SimJoint>(gazeboJoint, kp, kd, ki, interface->second);
  simJoints[name] = joint;
  return joint;
}

void RobotSimInterface::findPositionPassThroughs(const std::vector<transmission_interface::TransmissionInfo>& infos)
{
  passThroughs.clear();
  // The base made one transmission per parsed entry, in document order.
  if (infos.size() != transmissions.size())
    return;

  for (std::size_t t = 0; t < infos.size(); ++t)
  {
    const transmission_interface::TransmissionInfo& info = infos[t];
    // Forearm-controller joints are not simulated: their records are not
    // in the ordinary lists.
    const PositionPassThrough::Records transmissionJoints =
        recordsNamed(info.joints_, [this](const std::string& name) { return findJointByName(name); });
    const PositionPassThrough::Records transmissionActuators =
        recordsNamed(info.actuators_, [this](const std::string& name) { return findActuatorByName(name); });
    if (!transmissions[t] || transmissionJoints.size() != info.joints_.size() ||
        transmissionActuators.size() != info.actuators_.size())
      continue;

    // A later transmission of the same name replaces the earlier one's
    // handles, and so its pass-through too.
    passThroughs.erase(info.name_);
    auto passThrough =
        PositionPassThrough::of(info.name_, *transmissions[t], transmissionJoints, transmissionActuators);
    if (!passThrough)
      continue;
    KelvoCommonLogging::Logger::log(kInitializeCategory, KelvoCommonLogging::INFO,
                                    "The actuators of transmission " + info.name_ +
                                        " carry joint angles as their positions: they report the simulated angles, "
                                        "and their position commands reach the joints as angles.");
    passThroughs[info.name_] = std::move(passThrough);
  }
}

namespace
{
using SimJoints = std::map<std::string, std::shared_ptr<SimJoint>>;

// One child element of joint name's entry into names and ratios; false,
// after logging why, when it is unusable.
bool readChildJoint(const std::string& name, const TiXmlElement& child, const SimJoints& simJoints,
                    std::vector<std::string>& names, std::vector<double>& ratios)
{
  const char* childName = child.Attribute("name");
  if (childName == nullptr)
  {
    KelvoCommonLogging::Logger::log(kChildrenCategory, KelvoCommonLogging::ERROR,
                                    "Unable to get child joint name of transmission " + name);
    return false;
  }
  // write drives every child through its own simulated joint.
  if (simJoints.find(childName) == simJoints.end())
  {
    KelvoCommonLogging::Logger::log(kChildrenCategory, KelvoCommonLogging::ERROR,
                                    std::string("Child joint ") + childName + " of joint " + name +
                                        " is not a simulated joint: a child must be the joint of an ordinary "
                                        "transmission.");
    return false;
  }
  names.push_back(childName);
  KelvoCommonLogging::Logger::log(kChildrenCategory, KelvoCommonLogging::INFO,
                                  std::string("Adding joint ") + childName + " as child of " + name);
  double ratio = 0.0;
  if (!readNumber(child.Attribute("ratio"), ratio))
  {
    KelvoCommonLogging::Logger::log(kChildrenCategory, KelvoCommonLogging::ERROR,
                                    "Unable to get ratio of child joint for transmission " + name);
    return false;
  }
  ratios.push_back(ratio);
  return true;
}

// The children of joint name: the child elements of its entry in the first
// single-joint transmission that lists it. False, after logging why, when
// an entry is unusable.
bool readChildJoints(const std::string& name,
                     const std::vector<transmission_interface::TransmissionInfo>& transmissions,
                     const SimJoints& simJoints, std::vector<std::string>& names, std::vector<double>& ratios)
{
  // Only single-joint transmissions give children; the first one of this
  // joint counts.
  for (const auto& transmission : transmissions)
  {
    if (transmission.joints_.size() != 1)
      continue;
    const transmission_interface::JointInfo& entry = transmission.joints_.front();
    TiXmlDocument document;
    document.Parse(entry.xml_element_.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const TiXmlElement* element = document.RootElement();
    if (document.Error() || element == nullptr)
    {
      KelvoCommonLogging::Logger::log(kChildrenCategory, KelvoCommonLogging::ERROR, "Failed to parse transmissions!");
      return false;
    }
    if (entry.name_ != name)
      continue;

    for (const TiXmlElement* child = element->FirstChildElement("child"); child != nullptr;
         child = child->NextSiblingElement("child"))
      if (!readChildJoint(name, *child, simJoints, names, ratios))
        return false;
    return true;
  }
  return true;
}

// Whether a float32 field holds the value: it is finite once rounded to
// float (a finite double beyond the float range rounds to an infinity).
bool heldByFloat(double value) { return std::isfinite(static_cast<float>(value)); }

// True when a float32 field holds every value, in one branch for all: a
// value rounded to float times 0 is 0 when it is finite and NaN otherwise,
// and a sum with a NaN in it is NaN. Four sums, so that the additions need
// not wait for each other.
bool allHeldByFloat(const std::vector<const double*>& values)
{
  float sums[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
  const std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (std::size_t k = 0; k < 4; ++k)
      sums[k] += static_cast<float>(*values[i + k]) * 0.0f;
  for (; i < n; ++i)
    sums[0] += static_cast<float>(*values[i]) * 0.0f;
  return (sums[0] + sums[1]) + (sums[2] + sums[3]) == 0.0f;
}

// Where the reach of a transmission's joint is looked at with this joint
// held: where it is when its angle, taken modulo a full turn, lies within
// its limits; otherwise at the limit nearest to it.
double heldAt(double angle, double lower, double upper)
{
  if ((angle >= lower && angle <= upper) || !std::isfinite(lower) || !std::isfinite(upper))
    return angle;
  double turned = std::fmod(angle - lower, 2.0 * M_PI);
  if (turned < 0.0)
    turned += 2.0 * M_PI;
  return lower + turned <= upper ? angle : std::clamp(angle, lower, upper);
}

}  // namespace

bool RobotSimInterface::checkTransmissionsForParentJoints(
    const std::vector<transmission_interface::TransmissionInfo>& infos)
{
  for (const auto& joint : joints)
  {
    std::vector<std::string> names;
    std::vector<double> ratios;
    if (!readChildJoints(joint->name, infos, simJoints, names, ratios))
    {
      KelvoCommonLogging::Logger::log(kInitializeCategory, KelvoCommonLogging::ERROR,
                                      "Failed to get child joints for joint " + joint->name);
      return false;
    }
    if (!names.empty())
    {
      childJoints[joint->name] = names;
      childRatios[joint->name] = ratios;
    }
  }
  return true;
}

void RobotSimInterface::read(const ros::Time& time)
{
  for (const auto& joint : joints)
    joint->updateStateData(time);
  jointToActuatorStateInterface.propagate();
  for (const auto& entry : passThroughs)
    entry.second->carryAngles();
  // The drivers' fields are float32, as are those of every actuator plug-in
  // of this system; the plug-ins do not tell theirs.
  if (checkWritten_ && !allHeldByFloat(writtenValues_))
  {
    // Three values per actuator, in actuator order.
    std::size_t i = 0;
    while (i + 1 < writtenValues_.size() && heldByFloat(*writtenValues_[i]))
      ++i;
    throw std::runtime_error(unwritableState(i / 3, time));
  }
  for (const auto& actuator : actuators)
    actuator->setStateData(time);
}

std::string RobotSimInterface::unwritableState(std::size_t index, const ros::Time& time)
{
  // "actuator A a velocity of nan and an effort of 1e+39", for each actuator
  // given: the values that its float32 fields do not hold.
  auto unheld = [](const std::vector<const robot_hardware_interface::ActuatorInterface*>& records) {
    std::string text;
    for (const auto* record : records)
    {
      std::string values;
      const std::pair<const char*, double> quantities[] = { { "a position", *record->statePositionPtr },
                                                            { "a velocity", *record->stateVelocityPtr },
                                                            { "an effort", *record->stateEffortPtr } };
      for (const auto& [what, value] : quantities)
        if (!heldByFloat(value))
          values += std::string(values.empty() ? "" : " and ") + what + " of " + figure(value);
      if (!values.empty())
        text += std::string(text.empty() ? "" : ", ") + "actuator " + record->name + " " + values;
    }
    return text;
  };
  const robot_hardware_interface::ActuatorInterface& actuator = *actuators[index];
  const std::string when = " at " + figure(time.toSec()) + " s of simulated time";
  std::string gives = unheld({ &actuator });
  const std::string stopping = "; nothing of this step was written. Stopping the simulation.";

  // The transmission that lists the actuator, with its joints as simulated.
  std::size_t t = 0;
  while (t < infos_.size() &&
         std::none_of(infos_[t].actuators_.begin(), infos_[t].actuators_.end(),
                      [&](const transmission_interface::ActuatorInfo& a) { return a.name_ == actuator.name; }))
    ++t;
  if (t == infos_.size() || infos_.size() != transmissions.size() || !transmissions[t])
    return "The simulated state gives " + gives + when + stopping;
  const transmission_interface::TransmissionInfo& info = infos_[t];
  std::vector<const robot_hardware_interface::ActuatorInterface*> actuatorsOf;
  for (const auto& entry : info.actuators_)
    for (const auto& record : actuators)
      if (record->name == entry.name_)
        actuatorsOf.push_back(record.get());
  gives = unheld(actuatorsOf);
  std::vector<SimJoint*> jointsOf;
  for (const auto& entry : info.joints_)
  {
    auto found = simJoints.find(entry.name_);
    if (found == simJoints.end())
      return "Transmission " + info.name_ + " maps the simulated state to " + gives + when + stopping;
    jointsOf.push_back(found->second.get());
  }
  // What drives the transmission's joints; and, where the first joint that
  // went beyond a limit is another (a joint flung elsewhere shakes the
  // robot), that one too: the cause lies there first.
  auto drives = [&jointsOf, this] {
    std::string text;
    for (std::size_t j = 0; j < jointsOf.size(); ++j)
      text += std::string(j == 0 ? "" : "; ") + jointsOf[j]->name + " has " + jointsOf[j]->drive();
    const SimJoint* first = nullptr;
    for (const auto& entry : simJoints)
      if (!std::isnan(entry.second->firstBeyondLimitAt()) &&
          (first == nullptr || entry.second->firstBeyondLimitAt() < first->firstBeyondLimitAt()))
        first = entry.second.get();
    if (first != nullptr && std::find(jointsOf.begin(), jointsOf.end(), first) == jointsOf.end())
      text += ". The first joint beyond a limit was " + first->name + ", " + figure(first->firstBeyondLimitBy()) +
              " beyond it at " + figure(first->firstBeyondLimitAt()) + " s, with " + first->drive() +
              ": look at it first";
    return text;
  };

  // An effort command that was not finite, or beyond the float range, comes
  // back as the joint's effort.
  for (const SimJoint* joint : jointsOf)
    if (!heldByFloat(joint->effort))
      return "The effort command of joint " + joint->name + " is " + figure(joint->effort) + ", which transmission " +
             info.name_ + " maps to " + gives + when + ": look at the effort commands of its actuators" + stopping;

  std::vector<double> q;
  for (const SimJoint* joint : jointsOf)
    q.push_back(joint->position);
  TransmissionProbe probe(*transmissions[t]);
  std::string where;
  for (std::size_t j = 0; j < jointsOf.size(); ++j)
    where += std::string(j == 0 ? "" : ", ") + jointsOf[j]->name + " at " + figure(q[j]);
  if (probe.reaches(q))
    return "Transmission " + info.name_ + " is singular at the simulated pose of its joints (" + where + ")" + when +
           ": its map gives " + gives + ". What drives the joints there: " + drives() + stopping;

  // Each joint's reach with the others where the description lets them be,
  // in the turn the joint is in (the map repeats itself every full turn): a
  // joint beyond it is the one that left.
  std::string beyond, reach;
  for (std::size_t j = 0; j < jointsOf.size(); ++j)
  {
    std::vector<double> others(q.size());
    std::string held;
    for (std::size_t k = 0; k < q.size(); ++k)
    {
      others[k] = k == j ? q[k] : heldAt(q[k], jointsOf[k]->lowerLimit(), jointsOf[k]->upperLimit());
      if (k != j)
        held += std::string(held.empty() ? "" : ", ") + jointsOf[k]->name + " at " + figure(others[k]);
    }
    const TransmissionProbe::Interval interval =
        probe.along(others, j, jointsOf[j]->lowerLimit(), jointsOf[j]->upperLimit());
    const bool within = interval.found && q[j] >= interval.from && q[j] <= interval.to;
    if (!within)
      beyond += std::string(beyond.empty() ? "" : " and ") + jointsOf[j]->name;
    reach += std::string(j == 0 ? "" : "; ") + jointsOf[j]->name + " at " + figure(q[j]) + " (" +
             jointsOf[j]->limits() + "), which they reach " +
             (!interval.found ? std::string("at no angle") :
              interval.whole  ? std::string("at every angle") :
                                "from " + figure(interval.from) + " to " + figure(interval.to)) +
             (held.empty() ? "" : " with " + held);
  }
  if (beyond.empty())
    for (const SimJoint* joint : jointsOf)
      beyond += std::string(beyond.empty() ? "" : " and ") + joint->name;
  return "Joint" + std::string(beyond.find(" and ") == std::string::npos ? " " : "s ") + beyond + " of transmission " +
         info.name_ + (beyond.find(" and ") == std::string::npos ? " is" : " are") + " beyond its pushrods' reach" +
         when + ": " + reach + ". Its map there gives " + gives +
         ", which no driver reports. What drives the joints there: " + drives() + stopping;
}

void RobotSimInterface::write(const ros::Time& time)
{
  for (const auto& actuator : actuators)
    actuator->getStateCommand(time);
  actuatorToJointPositionInterface.propagate();
  for (const auto& entry : passThroughs)
    entry.second->solvePositionCommands();
  actuatorToJointVelocityInterface.propagate();
  actuatorToJointEffortInterface.propagate();

  for (const auto& joint : joints)
  {
    joint->updateStateCommand(time);
    auto children = childJoints.find(joint->name);
    if (children == childJoints.end())
      continue;
    const std::vector<double>& ratios = childRatios.find(joint->name)->second;
    for (std::size_t i = 0; i < children->second.size(); ++i)
    {
      SimJoint& child = *simJoints.find(children->second[i])->second;
      child.positionCommand = ratios[i] * joint->positionCommand;
      child.applyPositionControl();
    }
  }
}

}  // namespace tamo_gazebo
