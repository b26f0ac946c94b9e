#include <tamo_transmissions/TransmissionPrimer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <robot_variables/BigEndian.h>
#include <robot_variables/FieldCheck.h>
#include <tamo_transmissions/DescriptionDepth.h>
#include <ros/console.h>
#include <tinyxml.h>

#include <transmission_interface/transmission_info.h>
#include <transmission_interface/transmission_parser.h>

#define PRIMER_LOG(level, args) ROS_LOG_STREAM(::ros::console::levels::level, "ros.tamo_transmissions", args)

namespace robot_transmission_interface
{
namespace
{
const std::chrono::microseconds kPulseLength(300000);

bool contains(const std::string& text, const char* part)
{
  return text.find(part) != std::string::npos;
}

namespace big_endian = robot_variable_qlx::big_endian;

const robot_variable_qlx::FieldShape& floatField()
{
  static const robot_variable_qlx::FieldShape shape = robot_variable_qlx::shapeOf<float>();
  return shape;
}

// Why a limb's transmission cannot have its joint angles checked: a joint
// role other than roll or pitch (a limb's angles are known by those two
// roles only), or one of them given twice; empty when neither.
std::string roleProblem(const transmission_interface::TransmissionInfo& transmission)
{
  std::map<std::string, std::string> jointOfRole;
  for (const auto& joint : transmission.joints_)
  {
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

[[noreturn]] void stop(const std::string& message)
{
  PRIMER_LOG(Error, message);
  throw TransmissionPrimerStop(message);
}

}  // namespace

TransmissionPrimer::TransmissionPrimer()
  : torsoNode("/trunk")
  , rightAnkleNode("/right_leg/ankle")
  , leftAnkleNode("/left_leg/ankle")
  , rightWristNode("/right_arm/talvex1")
  , leftWristNode("/left_arm/talvex1")
  , wristRollSensorField("/wrist_left/JointAPS_Angle_Rad")
  , wristPitchSensorField("/wrist_right/JointAPS_Angle_Rad")
  , ankleRollSensorField("/left_actuator/JointAPS_Angle_Rad")
  , anklePitchSensorField("/right_actuator/JointAPS_Angle_Rad")
  , torsoRollSensorField("/left_actuator/JointAPS_Angle_Rad")
  , torsoPitchSensorField("/right_actuator/JointAPS_Angle_Rad")
  , offsetField("/EncPosOffset_m")
  , offsetModeField("/EncPosOffsetMode")
  , wristPositionField("/currentPosMeters")
  , rightAnkleFound(false)
  , leftAnkleFound(false)
  , rightWristFound(false)
  , leftWristFound(false)
  , torsoFound(false)
{
  qlxClient = std::make_shared<QLX::QLXClient>(QLX::localCoreUri());
  if (!qlxClient->alive())
  {
    const std::string message =
        "QLXCore is not running! Start QLXCore, then restart. (No QLXCore answers at " + qlxClient->uri() + ".)";
    PRIMER_LOG(Fatal, message);
    throw TransmissionPrimerStop(message);
  }
}

TransmissionPrimer::~TransmissionPrimer() = default;

namespace
{
// Held while a limb is written; once writing is stopped, no limb starts.
std::mutex writeMutex;
std::condition_variable neverNotified;
std::atomic<bool> writingStopped{ false };

std::unique_lock<std::mutex> lockForWriting()
{
  std::unique_lock<std::mutex> lock(writeMutex);
  neverNotified.wait(lock, [] { return !writingStopped.load(); });
  return lock;
}
}  // namespace

void TransmissionPrimer::stopWriting()
{
  // Set first: a writer that takes the lock from here on waits, releasing it.
  writingStopped = true;
  std::lock_guard<std::mutex> lock(writeMutex);
}

std::string TransmissionPrimer::limbName(Limb limb)
{
  switch (limb)
  {
    case Limb::RightAnkle:
      return "right ankle";
    case Limb::LeftAnkle:
      return "left ankle";
    case Limb::RightWrist:
      return "right wrist";
    case Limb::LeftWrist:
      return "left wrist";
    case Limb::Torso:
      return "torso";
  }
  return "limb";
}

std::shared_ptr<QLX::Resource> TransmissionPrimer::attach(const std::string& path, FieldKind kind)
{
  QLX::ResourceInfo info;
  try
  {
    info = qlxClient->getResourceInfo(path);
  }
  catch (const QLX::QLXException&)
  {
    PRIMER_LOG(Error, "Missing shared-memory field " << path);
    return nullptr;
  }
  const robot_variable_qlx::FieldShape& shape =
      kind == FieldKind::Float32 ? floatField() : robot_variable_qlx::integerWord();
  if (!shape.fits(info))
  {
    PRIMER_LOG(Error, "Shared-memory field " << path << " is declared " << robot_variable_qlx::declaration(info)
                                             << ", not " << shape.wanted << "; it is taken as missing");
    return nullptr;
  }
  const std::string mismatch = robot_variable_qlx::fieldMismatch(info, shape);
  if (!mismatch.empty())
  {
    PRIMER_LOG(Error, "Shared-memory field " << path << " " << mismatch << "; it is taken as missing");
    return nullptr;
  }
  try
  {
    return std::make_shared<QLX::Resource>(info);
  }
  catch (const QLX::QLXException& e)
  {
    PRIMER_LOG(Error, "Cannot map shared-memory field " << path << ": " << e.what());
    return nullptr;
  }
}

std::map<std::string, TransmissionPrimer::LimbJoint> TransmissionPrimer::readJointLimits(const std::string& description)
{
  std::map<std::string, LimbJoint> joints;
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
    if (!name || !limit || (type && std::string(type) == "continuous"))
      continue;
    LimbJoint entry;
    entry.name = name;
    entry.limited = limit->QueryDoubleAttribute("lower", &entry.lower) == TIXML_SUCCESS &&
                    limit->QueryDoubleAttribute("upper", &entry.upper) == TIXML_SUCCESS &&
                    std::isfinite(entry.lower) && std::isfinite(entry.upper) && entry.lower <= entry.upper;
    joints[name] = entry;
  }
  return joints;
}

std::string TransmissionPrimer::getActuatorNodeName(const std::string& actuatorXml)
{
  TiXmlDocument doc;
  doc.Parse(actuatorXml.c_str());
  if (doc.Error())
    stop("cannot parse actuator xml tag");
  const TiXmlElement* actuator = doc.FirstChildElement();
  const TiXmlElement* node = actuator ? actuator->FirstChildElement("node") : nullptr;
  if (!node)
    stop("Node tage missing from one or more actuators");
  const char* name = node->Attribute("name");
  if (!name)
    stop("Node name missing from one or more actuators");
  return name;
}

bool TransmissionPrimer::initializeFromRosRobotDescription(const std::string& param, const ros::NodeHandle& nh)
{
  std::string description;
  if (!nh.getParam(param, description))
  {
    PRIMER_LOG(Error, "No robot description text in the parameter " << param << "; no limb can be primed.");
    return false;
  }
  const std::string tooDeep = descriptionDepthProblem(description);
  if (!tooDeep.empty())
  {
    PRIMER_LOG(Error, "The robot description in the parameter " << param << " is refused: " << tooDeep
                                                                << "; no limb can be primed.");
    return false;
  }
  std::vector<transmission_interface::TransmissionInfo> transmissions;
  if (!transmission_interface::TransmissionParser::parse(description, transmissions))
  {
    PRIMER_LOG(Error, "The robot description in the parameter " << param
                                                                << " does not parse; no limb can be primed.");
    return false;
  }

  const std::map<std::string, LimbJoint> jointLimits = readJointLimits(description);
  // The roll and pitch joints of the limb that a transmission drives.
  auto noteJoints = [&](Limb limb, const transmission_interface::TransmissionInfo& transmission) {
    for (const auto& joint : transmission.joints_)
    {
      if (joint.role_ != "roll" && joint.role_ != "pitch")
        continue;
      auto known = jointLimits.find(joint.name_);
      LimbJoint entry = known != jointLimits.end() ? known->second : LimbJoint();
      entry.name = joint.name_;
      limbJoints[limb][joint.role_] = entry;
    }
  };

  // A limb whose transmission gives its joints roles other than roll and
  // pitch cannot have its angles checked: it is not primed.
  std::set<std::pair<const transmission_interface::TransmissionInfo*, Limb> > judged;
  auto rolesKnown = [&](Limb limb, const transmission_interface::TransmissionInfo& transmission) {
    const std::string problem = roleProblem(transmission);
    if (!judged.insert({ &transmission, limb }).second)
      return problem.empty();
    if (!problem.empty())
    {
      PRIMER_LOG(Error, "Not priming the " << limbName(limb) << ": " << problem);
      refusedLimbs.insert(limb);
      return false;
    }
    for (const char* role : { "roll", "pitch" })
    {
      bool given = false;
      for (const auto& joint : transmission.joints_)
        given = given || joint.role_ == role;
      if (!given)
        PRIMER_LOG(Warn, "Transmission " << transmission.name_ << " of the " << limbName(limb)
                                         << " gives no joint the role " << role << "; its " << role
                                         << " angle is not checked against joint limits.");
    }
    return true;
  };

  for (const auto& transmission : transmissions)
  {
    for (const auto& actuator : transmission.actuators_)
    {
      const std::string name = getActuatorNodeName(actuator.xml_element_);
      bool hasSide = true;
      RobotSide::Side side = RobotSide::RIGHT;
      if (contains(name, "right_leg") || contains(name, "right_arm"))
        side = RobotSide::RIGHT;
      else if (contains(name, "left_leg") || contains(name, "left_arm"))
        side = RobotSide::LEFT;
      else
        hasSide = false;

      bool skipped = false;
      if (hasSide)
      {
        if (contains(name, "ankle") || contains(name, "Ankle"))
        {
          namedLimbs.insert(ankleOf(side));
          skipped = !rolesKnown(ankleOf(side), transmission);
          if (!skipped)
          {
            noteJoints(ankleOf(side), transmission);
            skipped = !ankleStep(side);
          }
        }
        else if (contains(name, "alvex1"))
        {
          namedLimbs.insert(wristOf(side));
          skipped = !rolesKnown(wristOf(side), transmission);
          if (!skipped)
          {
            noteJoints(wristOf(side), transmission);
            skipped = !wristStep(side);
          }
        }
      }
      if (!skipped && (contains(name, "trunk") || contains(name, "Trunk")))
      {
        namedLimbs.insert(Limb::Torso);
        if (rolesKnown(Limb::Torso, transmission))
        {
          noteJoints(Limb::Torso, transmission);
          torsoStep();
        }
      }
    }
  }

  bool allFound = refusedLimbs.empty();
  for (Limb limb : namedLimbs)
  {
    switch (limb)
    {
      case Limb::RightAnkle:
        allFound = allFound && rightAnkleFound;
        break;
      case Limb::LeftAnkle:
        allFound = allFound && leftAnkleFound;
        break;
      case Limb::RightWrist:
        allFound = allFound && rightWristFound;
        break;
      case Limb::LeftWrist:
        allFound = allFound && leftWristFound;
        break;
      case Limb::Torso:
        allFound = allFound && torsoFound;
        break;
    }
  }
  return allFound;
}

bool TransmissionPrimer::ankleStep(RobotSide::Side side)
{
  const std::string& node = side == RobotSide::LEFT ? leftAnkleNode : rightAnkleNode;
  std::map<std::string, std::shared_ptr<QLX::Resource> > joints;
  joints["roll"] = attach(node + ankleRollSensorField, FieldKind::Float32);
  if (joints["roll"])
    joints["pitch"] = attach(node + anklePitchSensorField, FieldKind::Float32);
  if (!joints["roll"] || !joints["pitch"])
  {
    PRIMER_LOG(Error, "Exception encountered while getting QLX resources for "
                          << (side == RobotSide::LEFT ? "left" : "right")
                          << " ankle joint(s). Skipping them for now, if you believe they should exist, please double "
                             "check your shared memory schedule.");
    return false;
  }
  ankleJointResources[side] = joints;
  ankleTransmissions.insert_or_assign(side, AnklePushrodTransmission(true, true));

  const std::string actuatorMessage = side == RobotSide::LEFT ?
                                          "Exception encountered while getting QLX resources for ankle actuator(s)." :
                                          "Exception encountered while getting QLX resources for right ankle linear "
                                          "actuators.";
  control_utils::SideDependentList<std::shared_ptr<QLX::Resource> > offsets;
  control_utils::SideDependentList<std::shared_ptr<QLX::Resource> > modes;
  for (RobotSide::Side actuator : RobotSide::values)
  {
    const std::string prefix = node + "/" + RobotSide::getCamelCaseNameForStartOfExpression(actuator) + "_actuator";
    auto offset = attach(prefix + offsetField, FieldKind::Float32);
    if (!offset)
      stop(actuatorMessage);
    offsets.set(actuator, offset);
    auto mode = attach(prefix + offsetModeField, FieldKind::ModeWord);
    if (!mode)
      stop(actuatorMessage);
    modes.set(actuator, mode);
  }
  ankleOffsetResources[side] = offsets;
  ankleOffsetModeResources[side] = modes;
  (side == RobotSide::LEFT ? leftAnkleFound : rightAnkleFound) = true;
  return true;
}

bool TransmissionPrimer::wristStep(RobotSide::Side side)
{
  const std::string& node = side == RobotSide::LEFT ? leftWristNode : rightWristNode;
  std::map<std::string, std::shared_ptr<QLX::Resource> > joints;
  joints["roll"] = attach(node + wristRollSensorField, FieldKind::Float32);
  if (joints["roll"])
    joints["pitch"] = attach(node + wristPitchSensorField, FieldKind::Float32);
  if (!joints["roll"] || !joints["pitch"])
  {
    PRIMER_LOG(Error, "Exception encountered while getting QLX resources for "
                          << (side == RobotSide::LEFT ? "left" : "right")
                          << " wrist joint(s). Skipping them for now, if you believe they should exist, please double "
                             "check your shared memory schedule.");
    return false;
  }
  wristJointResources[side] = joints;
  wristTransmissions.insert_or_assign(side, WristPushrodTransmission(side));

  const std::string actuatorMessage =
      side == RobotSide::LEFT ? "Exception encountered while getting QLX resources for wrist actuators." :
                                "Exception encountered while getting QLX resources for right wrist linear actuators.";
  control_utils::SideDependentList<std::shared_ptr<QLX::Resource> > positions;
  for (RobotSide::Side pushrod : RobotSide::values)
  {
    auto position = attach(node + "/wrist_" + RobotSide::getCamelCaseNameForStartOfExpression(pushrod) +
                               wristPositionField,
                           FieldKind::Float32);
    if (!position)
      stop(actuatorMessage);
    positions.set(pushrod, position);
  }
  wristPositionResources[side] = positions;
  (side == RobotSide::LEFT ? leftWristFound : rightWristFound) = true;
  return true;
}

bool TransmissionPrimer::torsoStep()
{
  auto roll = attach(torsoNode + torsoRollSensorField, FieldKind::Float32);
  auto pitch = roll ? attach(torsoNode + torsoPitchSensorField, FieldKind::Float32) : nullptr;
  if (roll)
    torsoJointResources["roll"] = roll;
  if (pitch)
    torsoJointResources["pitch"] = pitch;
  if (!roll || !pitch)
  {
    PRIMER_LOG(Error, "Exception encountered while getting QLX resources for torso joint(s). Skipping them for now, "
                      "if you believe they should exist, please double check your shared memory schedule.");
    return false;
  }
  for (RobotSide::Side actuator : RobotSide::values)
  {
    const std::string prefix =
        torsoNode + "/" + RobotSide::getCamelCaseNameForStartOfExpression(actuator) + "_actuator";
    auto offset = attach(prefix + offsetField, FieldKind::Float32);
    if (!offset)
      stop("Exception encountered while getting QLX resources for torso actuators.");
    torsoOffsetResources.set(actuator, offset);
    auto mode = attach(prefix + offsetModeField, FieldKind::ModeWord);
    if (!mode)
      stop("Exception encountered while getting QLX resources for torso actuators.");
    torsoOffsetModeResources.set(actuator, mode);
  }
  torsoFound = true;
  return true;
}

double TransmissionPrimer::readAngle(const std::shared_ptr<QLX::Resource>& sensor)
{
  return big_endian::load<float>(sensor->getPtr(QLX::Resource::READ));
}

void TransmissionPrimer::writePosition(const std::shared_ptr<QLX::Resource>& field, double value)
{
  big_endian::store<float>(field->getPtr(QLX::Resource::WRITE), static_cast<float>(value));
}

// 1, then 0, in the word's own width.
void TransmissionPrimer::pulse(const std::shared_ptr<QLX::Resource>& modeWord)
{
  void* at = modeWord->getPtr(QLX::Resource::WRITE);
  const bool wide = modeWord->getInfo().size == 4;
  if (wide)
    big_endian::store<std::uint32_t>(at, 1);
  else
    big_endian::store<std::uint16_t>(at, 1);
  std::this_thread::sleep_for(kPulseLength);
  if (wide)
    big_endian::store<std::uint32_t>(at, 0);
  else
    big_endian::store<std::uint16_t>(at, 0);
}

bool TransmissionPrimer::reachable(Limb limb, const Eigen::Vector2d& positions, const std::string& angles)
{
  if (std::isfinite(static_cast<float>(positions[0])) && std::isfinite(static_cast<float>(positions[1])))
    return true;
  PRIMER_LOG(Error, "Not priming the " << limbName(limb) << ": its pushrod positions (" << positions[0] << ", "
                                       << positions[1] << ") m at " << angles
                                       << " are out of the rods' reach; nothing is written for it.");
  return false;
}

bool TransmissionPrimer::withinLimits(Limb limb, const std::string& role, double angle)
{
  const auto joints = limbJoints.find(limb);
  if (joints == limbJoints.end())
    return true;
  const auto joint = joints->second.find(role);
  if (joint == joints->second.end())
    return true;
  const LimbJoint& j = joint->second;
  if (!j.limited)
  {
    PRIMER_LOG(Warn, "Joint " << j.name << " of the " << limbName(limb)
                              << " has no position limits in the robot description; its angle " << angle
                              << " rad is not checked.");
    return true;
  }
  if (angle >= j.lower - kLimitMargin && angle <= j.upper + kLimitMargin)
    return true;
  PRIMER_LOG(Error, "Not priming the " << limbName(limb) << ": joint " << j.name << " reads " << angle
                                       << " rad, outside its limits " << j.lower << " to " << j.upper << " rad (with "
                                       << kLimitMargin << " rad of margin); nothing is written for it.");
  return false;
}

bool TransmissionPrimer::coreServes(Limb limb)
{
  const std::string stale = QLX::staleMapping();
  if (stale.empty())
    return true;
  PRIMER_LOG(Error, "Not priming the " << limbName(limb) << ": " << stale << "; nothing is written for it.");
  return false;
}

namespace
{
std::string anglesText(const char* first, double a, const char* second, double b)
{
  std::ostringstream text;
  text << first << " " << a << " rad, " << second << " " << b << " rad";
  return text.str();
}
}  // namespace

bool TransmissionPrimer::primeAnkle(RobotSide::Side side)
{
  auto& joints = ankleJointResources[side];
  const double pitch = readAngle(joints["pitch"]);
  const double roll = readAngle(joints["roll"]);
  if (!withinLimits(ankleOf(side), "pitch", pitch) || !withinLimits(ankleOf(side), "roll", roll))
    return false;
  const Eigen::Vector2d p = ankleTransmissions.at(side).getPushrodPositionsFromAngles(Eigen::Vector2d(pitch, roll));
  if (!reachable(ankleOf(side), p, anglesText("pitch", pitch, "roll", roll)))
    return false;

  const auto lock = lockForWriting();
  if (!coreServes(ankleOf(side)))
    return false;
  auto& offsets = ankleOffsetResources[side];
  writePosition(offsets.get(RobotSide::LEFT), p[0]);
  writePosition(offsets.get(RobotSide::RIGHT), p[1]);
  auto& modes = ankleOffsetModeResources[side];
  pulse(modes.get(RobotSide::RIGHT));
  pulse(modes.get(RobotSide::LEFT));
  PRIMER_LOG(Info, "Primed the " << limbName(ankleOf(side)) << ": encoder offsets " << p[0] << " m (left actuator), "
                                 << p[1] << " m (right actuator) at " << anglesText("pitch", pitch, "roll", roll));
  return true;
}

bool TransmissionPrimer::primeWrist(RobotSide::Side side)
{
  auto& joints = wristJointResources[side];
  const double rollSensor = readAngle(joints["roll"]);
  const double roll = side == RobotSide::LEFT ? -rollSensor : rollSensor;
  const double pitch = readAngle(joints["pitch"]);
  if (!withinLimits(wristOf(side), "roll", rollSensor) || !withinLimits(wristOf(side), "pitch", pitch))
    return false;
  Eigen::Vector2d p = wristTransmissions.at(side).getPushrodPositionsFromAngles(Eigen::Vector2d(roll, pitch));
  if (side == RobotSide::RIGHT)
    p = -p;
  if (!reachable(wristOf(side), p, anglesText("roll", rollSensor, "pitch", pitch)))
    return false;

  const auto lock = lockForWriting();
  if (!coreServes(wristOf(side)))
    return false;
  auto& positions = wristPositionResources[side];
  writePosition(positions.get(RobotSide::LEFT), p[0]);
  writePosition(positions.get(RobotSide::RIGHT), p[1]);
  PRIMER_LOG(Info, "Primed the " << limbName(wristOf(side)) << ": pushrod positions " << p[0] << " m (left), " << p[1]
                                 << " m (right) at " << anglesText("roll", rollSensor, "pitch", pitch));
  return true;
}

bool TransmissionPrimer::primeTorso()
{
  const double roll = readAngle(torsoJointResources["roll"]);
  const double pitch = readAngle(torsoJointResources["pitch"]);
  if (!withinLimits(Limb::Torso, "roll", roll) || !withinLimits(Limb::Torso, "pitch", pitch))
    return false;
  const Eigen::Vector2d p = torsoTransmission.getPushrodPositionsFromAngles(Eigen::Vector2d(roll, pitch));
  if (!reachable(Limb::Torso, p, anglesText("roll", roll, "pitch", pitch)))
    return false;

  const auto lock = lockForWriting();
  if (!coreServes(Limb::Torso))
    return false;
  writePosition(torsoOffsetResources.get(RobotSide::LEFT), p[0]);
  writePosition(torsoOffsetResources.get(RobotSide::RIGHT), p[1]);
  pulse(torsoOffsetModeResources.get(RobotSide::RIGHT));
  pulse(torsoOffsetModeResources.get(RobotSide::LEFT));
  PRIMER_LOG(Info, "Primed the torso: encoder offsets " << p[0] << " m (left actuator), " << p[1]
                                                        << " m (right actuator) at "
                                                        << anglesText("roll", roll, "pitch", pitch));
  return true;
}

bool TransmissionPrimer::initializeLinearActuatorPositions()
{
  std::set<Limb> written;
  auto ready = [this](Limb limb, bool found) { return found && !refusedLimbs.count(limb); };
  for (RobotSide::Side side : RobotSide::values)
  {
    const bool ankleFound = side == RobotSide::LEFT ? leftAnkleFound : rightAnkleFound;
    if (ready(ankleOf(side), ankleFound) && primeAnkle(side))
      written.insert(ankleOf(side));
    const bool wristFound = side == RobotSide::LEFT ? leftWristFound : rightWristFound;
    if (ready(wristOf(side), wristFound) && primeWrist(side))
      written.insert(wristOf(side));
  }
  if (ready(Limb::Torso, torsoFound) && primeTorso())
    written.insert(Limb::Torso);

  std::string left;
  for (Limb limb : namedLimbs)
  {
    if (!written.count(limb))
      left += (left.empty() ? "" : ", ") + limbName(limb);
  }
  if (!left.empty())
  {
    PRIMER_LOG(Error, "Not primed: " << left << ".");
    return false;
  }
  return true;
}

}  // namespace robot_transmission_interface
