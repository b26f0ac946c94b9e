// The transmission primer's reading of the robot description: which limbs it
// names (by their actuators' node names), their joints' roles and limits.
#include <tamo_transmissions/TransmissionPrimer.h>

#include <cmath>
#include <optional>

#include <tamo_description_check/DescriptionCheck.h>
#include <tinyxml.h>

#include <transmission_interface/transmission_info.h>
#include <transmission_interface/transmission_parser.h>

#include "TransmissionPrimerSupport.h"

namespace robot_transmission_interface
{
namespace
{
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The side of the robot an actuator's node name is on, if any.
std::optional<RobotSide::Side> sideOfNode(const std::string& node)
{
  // Right is tested first, so a node naming both a right and a left part counts as right. A node
  // naming neither has no side, and only the trunk word can then name a limb from it.
  if (contains(node, "right_leg") || contains(node, "right_arm"))
    return RobotSide::RIGHT;
  if (contains(node, "left_leg") || contains(node, "left_arm"))
    return RobotSide::LEFT;
  return std::nullopt;
}

// Why a limb's transmission cannot have its joint angles checked: a joint
// role other than roll or pitch (a limb's angles are known by those two
// roles only), or one of them given twice; empty when neither.
std::string roleProblem(const transmission_interface::TransmissionInfo& transmission)
{
  // Maps each role already seen to its joint's name, so a duplicate can name both joints.
  std::map<std::string, std::string> jointOfRole;
  for (const auto& joint : transmission.joints_)
  {
    // Joints are checked in order and only the first problem is returned; an empty role is shown
    // as (none).
    if (joint.role_ != "roll" && joint.role_ != "pitch")
      return "transmission " + transmission.name_ + " gives joint " + joint.name_ + " the role " +
             (joint.role_.empty() ? std::string("(none)") : joint.role_) +
             ", which the primer does not know (it knows roll and pitch); the joint's angle cannot be checked, so "
             "nothing is written for the limb.";
    const auto earlier = jointOfRole.find(joint.role_);
    if (earlier != jointOfRole.end())
      return "transmission " + transmission.name_ + " gives the role " + joint.role_ + " to both joint " +
             earlier->second + " and joint " + joint.name_ + "; nothing is written for the limb.";
    jointOfRole[joint.role_] = joint.name_;
  }
  return "";
}

bool givesRole(const transmission_interface::TransmissionInfo& transmission, const char* role)
{
  for (const auto& joint : transmission.joints_)
    if (joint.role_ == role)
      return true;
  return false;
}
}  // namespace

// Matches the loader type strings exactly. The unprimed warning in
// initializeFromRosRobotDescription is limited to these three types.
bool primer::isPushrodTransmission(const transmission_interface::TransmissionInfo& transmission)
{
  for (const char* type : { "robot_transmission_interface/AnklePushrodTransmissionLoader",
                            "robot_transmission_interface/TorsoPushrodTransmissionLoader",
                            "robot_transmission_interface/WristPushrodTransmissionLoader" })
    if (transmission.type_ == type)
      return true;
  return false;
}

bool TransmissionPrimer::readDescription(const std::string& param, const ros::NodeHandle& nh, std::string& description,
                                         std::vector<transmission_interface::TransmissionInfo>& transmissions)
{
  if (!nh.getParam(param, description))
  {
    PRIMER_LOG(Error, "No robot description text in the parameter " << param << "; no limb can be primed.");
    return false;
  }
  // An empty string means the description is accepted; any text is the reason for refusing it.
  const std::string refused = tamo_description_check::descriptionProblem(description);
  if (!refused.empty())
  {
    PRIMER_LOG(Error, "The robot description in the parameter " << param << " is refused: " << refused
                                                                << "; no limb can be primed.");
    return false;
  }
  if (!transmission_interface::TransmissionParser::parse(description, transmissions))
  {
    PRIMER_LOG(Error, "The robot description in the parameter " << param << " does not parse; no limb can be primed.");
    return false;
  }
  return true;
}

// Reads every top-level joint element that has a limit child, skipping unnamed and continuous
// joints. Unparsable XML gives an empty map, so no joint's limits are known.
TransmissionPrimer::JointLimits TransmissionPrimer::readJointLimits(const std::string& description)
{
  JointLimits joints;
  TiXmlDocument doc;
  doc.Parse(description.c_str());
  const TiXmlElement* root = doc.RootElement();
  if (doc.Error() || !root)
    return joints;
  for (const TiXmlElement* joint = root->FirstChildElement("joint"); joint; joint = joint->NextSiblingElement("joint"))
  {
    const char* name = joint->Attribute("name");
    const char* type = joint->Attribute("type");
    const TiXmlElement* limit = joint->FirstChildElement("limit");
    // A joint without a type attribute is kept; only the type continuous is skipped.
    if (!name || !limit || (type && std::string(type) == "continuous"))
      continue;
    LimbJoint entry;
    entry.name = name;
    // Both bounds must parse and be finite. For example, lower -0.5 and upper 0.5 give limited,
    // lower 0.5 and upper -0.5 give swapped, and a missing upper leaves both flags false.
    const bool bounds = limit->QueryDoubleAttribute("lower", &entry.lower) == TIXML_SUCCESS &&
                        limit->QueryDoubleAttribute("upper", &entry.upper) == TIXML_SUCCESS &&
                        std::isfinite(entry.lower) && std::isfinite(entry.upper);
    entry.limited = bounds && entry.lower <= entry.upper;
    entry.swapped = bounds && entry.lower > entry.upper;
    // A later joint with the same name replaces the earlier entry.
    joints[name] = entry;
  }
  return joints;
}

// Each failure throws through primer::stop instead of returning. initializeFromRosRobotDescription
// does not catch it, so one malformed actuator ends the whole initialization.
std::string TransmissionPrimer::getActuatorNodeName(const std::string& actuatorXml)
{
  TiXmlDocument doc;
  doc.Parse(actuatorXml.c_str());
  if (doc.Error())
    primer::stop("cannot parse actuator xml tag");
  // The actuator is the document's first element, and its first node child supplies the name.
  const TiXmlElement* actuator = doc.FirstChildElement();
  const TiXmlElement* node = actuator ? actuator->FirstChildElement("node") : nullptr;
  if (!node)
    primer::stop("Node tage missing from one or more actuators");
  const char* name = node->Attribute("name");
  if (!name)
    primer::stop("Node name missing from one or more actuators");
  return name;
}

// An ankle or a wrist by the side and the limb's word in the node name; the
// torso by its own word, also in a node whose ankle was taken.
bool TransmissionPrimer::takeLimbsOf(const std::string& node,
                                     const transmission_interface::TransmissionInfo& transmission,
                                     const JointLimits& limits, RolesJudged& judged)
{
  bool named = false;
  bool skipped = false;
  if (const auto side = sideOfNode(node))
  {
    // The ankle word is tested before the wrist word, so a sided node containing both names only
    // the ankle.
    if (contains(node, "ankle") || contains(node, "Ankle"))
    {
      named = true;
      skipped = !takeLimb(ankleOf(*side), transmission, limits, judged);
    }
    else if (contains(node, "alvex1"))
    {
      // Reached for a sided node that contains alvex1 but no ankle word, so both talvex1 and
      // Talvex1 match.
      named = true;
      skipped = !takeLimb(wristOf(*side), transmission, limits, judged);
    }
  }
  // The trunk test also runs for sided nodes, so one node can name an ankle or wrist and the
  // torso. The torso is then skipped when that limb failed its roles or attachment.
  if (contains(node, "trunk") || contains(node, "Trunk"))
  {
    named = true;
    if (!skipped)
      takeLimb(Limb::Torso, transmission, limits, judged);
  }
  return named;
}

bool TransmissionPrimer::takeLimb(Limb limb, const transmission_interface::TransmissionInfo& transmission,
                                  const JointLimits& limits, RolesJudged& judged)
{
  // The limb counts as named even if it is later refused or fails to attach, so initialization
  // still reports it.
  namedLimbs.insert(limb);
  if (!rolesKnown(limb, transmission, judged))
    return false;
  noteJoints(limb, transmission, limits);
  return attachLimb(limb);
}

// A limb whose transmission gives its joints roles other than roll and pitch
// cannot have its angles checked: it is not primed.
bool TransmissionPrimer::rolesKnown(Limb limb, const transmission_interface::TransmissionInfo& transmission,
                                    RolesJudged& judged)
{
  const std::string problem = roleProblem(transmission);
  // judged holds each transmission-limb pair once, so the error and warnings are logged only on a
  // pair's first call. Later calls just repeat the verdict.
  if (!judged.insert({ &transmission, limb }).second)
    return problem.empty();
  if (!problem.empty())
  {
    PRIMER_LOG(Error, "Not priming the " << limbName(limb) << ": " << problem);
    refusedLimbs.insert(limb);
    return false;
  }
  // A transmission that lacks roll or pitch is still accepted; only that angle goes unchecked.
  for (const char* role : { "roll", "pitch" })
  {
    if (!givesRole(transmission, role))
      PRIMER_LOG(Warn, "Transmission " << transmission.name_ << " of the " << limbName(limb)
                                       << " gives no joint the role " << role << "; its " << role
                                       << " angle is not checked against joint limits.");
  }
  return true;
}

void TransmissionPrimer::noteJoints(Limb limb, const transmission_interface::TransmissionInfo& transmission,
                                    const JointLimits& limits)
{
  for (const auto& joint : transmission.joints_)
  {
    // Only roll and pitch joints are kept, stored under the limb and keyed by role.
    if (joint.role_ != "roll" && joint.role_ != "pitch")
      continue;
    auto known = limits.find(joint.name_);
    // A joint with no limit entry gets a default LimbJoint with its name set. A later transmission
    // for the same limb and role overwrites the earlier entry.
    LimbJoint entry = known != limits.end() ? known->second : LimbJoint();
    entry.name = joint.name_;
    limbJoints[limb][joint.role_] = entry;
  }
}

}  // namespace robot_transmission_interface
