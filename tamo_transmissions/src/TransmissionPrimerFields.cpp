// The transmission primer's shared-memory fields: attached with their
// declarations checked (robot_variables' field helper), read and written
// big-endian.
#include <tamo_transmissions/TransmissionPrimer.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <robot_variables/BigEndian.h>
#include <robot_variables/FieldCheck.h>

#include "TransmissionPrimerSupport.h"

namespace robot_transmission_interface
{
namespace
{
// 300000 µs, that is 0.3 s, between setting a mode word to 1 and back to 0.
const std::chrono::microseconds kPulseLength(300000);

namespace big_endian = robot_variable_qlx::big_endian;

// "Left"/"Right": the start of an actuator's or pushrod's field name.
std::string sideWord(RobotSide::Side side) { return RobotSide::getCamelCaseNameForStartOfExpression(side); }
}  // namespace

// Returns null after logging when the path is unknown, the declared shape does not fit,
// fieldMismatch reports a difference, or mapping fails. QLXException is caught in each case, so
// callers only test for null.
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
  // Float32 fields must have a float's shape; every other kind is checked as an integer word.
  const robot_variable_qlx::FieldShape& shape =
      kind == FieldKind::Float32 ? robot_variable_qlx::shapeOf<float>() : robot_variable_qlx::integerWord();
  // A field whose shape does not fit is reported with its declaration; only a fitting field is
  // then checked by fieldMismatch.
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

// Pitch is tried only if roll attaches. joints is changed only when both attach, and a failure
// returns false without throwing.
bool TransmissionPrimer::attachAngleSensors(Limb limb, const std::string& node, const std::string& rollField,
                                            const std::string& pitchField,
                                            std::map<std::string, std::shared_ptr<QLX::Resource>>& joints)
{
  auto roll = attach(node + rollField, FieldKind::Float32);
  auto pitch = roll ? attach(node + pitchField, FieldKind::Float32) : nullptr;
  if (!roll || !pitch)
  {
    PRIMER_LOG(Error, "Exception encountered while getting QLX resources for "
                          << limbName(limb)
                          << " joint(s). Skipping them for now, if you believe they should exist, please double "
                             "check your shared memory schedule.");
    return false;
  }
  joints["roll"] = roll;
  joints["pitch"] = pitch;
  return true;
}

// Attaches one offset float and one mode word for each side's actuator under node. Unlike the
// angle sensors, any missing field here throws through primer::stop with message.
void TransmissionPrimer::attachOffsetFields(const std::string& node, const std::string& message, Fields& offsets,
                                            Fields& modes)
{
  for (RobotSide::Side actuator : RobotSide::values)
  {
    // For example, node /trunk and the left side give /trunk/Left_actuator, to which
    // /EncPosOffset_m and /EncPosOffsetMode are appended.
    const std::string prefix = node + "/" + sideWord(actuator) + "_actuator";
    auto offset = attach(prefix + offsetField, FieldKind::Float32);
    if (!offset)
      primer::stop(message);
    offsets.set(actuator, offset);
    auto mode = attach(prefix + offsetModeField, FieldKind::ModeWord);
    if (!mode)
      primer::stop(message);
    modes.set(actuator, mode);
  }
}

// Each step returns false only when its angle sensors are missing. It throws when an actuator or
// position field is missing.
bool TransmissionPrimer::attachLimb(Limb limb)
{
  if (limb == Limb::Torso)
    return torsoStep();
  return isAnkle(limb) ? ankleStep(sideOf(limb)) : wristStep(sideOf(limb));
}

bool TransmissionPrimer::ankleStep(RobotSide::Side side)
{
  const std::string& node = side == RobotSide::LEFT ? leftAnkleNode : rightAnkleNode;
  if (!attachAngleSensors(ankleOf(side), node, ankleRollSensorField, anklePitchSensorField, ankleJointResources[side]))
    return false;
  // insert_or_assign replaces any transmission already held for this side.
  ankleTransmissions.insert_or_assign(side, AnklePushrodTransmission(true, true));

  const std::string actuatorMessage = side == RobotSide::LEFT ?
                                          "Exception encountered while getting QLX resources for ankle actuator(s)." :
                                          "Exception encountered while getting QLX resources for right ankle linear "
                                          "actuators.";
  attachOffsetFields(node, actuatorMessage, ankleOffsetResources[side], ankleOffsetModeResources[side]);
  // A limb is recorded as found only after all its fields attach, since a missing actuator field
  // throws before this line.
  foundLimbs.insert(ankleOf(side));
  return true;
}

bool TransmissionPrimer::wristStep(RobotSide::Side side)
{
  const std::string& node = side == RobotSide::LEFT ? leftWristNode : rightWristNode;
  if (!attachAngleSensors(wristOf(side), node, wristRollSensorField, wristPitchSensorField, wristJointResources[side]))
    return false;
  wristTransmissions.insert_or_assign(side, WristPushrodTransmission(side));

  const std::string actuatorMessage =
      side == RobotSide::LEFT ? "Exception encountered while getting QLX resources for wrist actuators." :
                                "Exception encountered while getting QLX resources for right wrist linear actuators.";
  Fields positions;
  for (RobotSide::Side pushrod : RobotSide::values)
  {
    // For example, node /left_arm/talvex1 and the right pushrod give
    // /left_arm/talvex1/wrist_Right/currentPosMeters.
    auto position = attach(node + "/wrist_" + sideWord(pushrod) + wristPositionField, FieldKind::Float32);
    if (!position)
      primer::stop(actuatorMessage);
    positions.set(pushrod, position);
  }
  // Positions are stored only after both pushrods' fields attach.
  wristPositionResources[side] = positions;
  foundLimbs.insert(wristOf(side));
  return true;
}

bool TransmissionPrimer::torsoStep()
{
  // The torso step keeps no transmission object, only its angle sensors and the actuator offset
  // and mode fields.
  if (!attachAngleSensors(Limb::Torso, torsoNode, torsoRollSensorField, torsoPitchSensorField, torsoJointResources))
    return false;
  attachOffsetFields(torsoNode, "Exception encountered while getting QLX resources for torso actuators.",
                     torsoOffsetResources, torsoOffsetModeResources);
  foundLimbs.insert(Limb::Torso);
  return true;
}

double TransmissionPrimer::readAngle(const std::shared_ptr<QLX::Resource>& sensor)
{
  // The field holds a big-endian float, which is widened to double.
  return big_endian::load<float>(sensor->getPtr(QLX::Resource::READ));
}

void TransmissionPrimer::writePosition(const std::shared_ptr<QLX::Resource>& field, double value)
{
  // The value is narrowed to float before the big-endian store, so precision beyond float is lost.
  big_endian::store<float>(field->getPtr(QLX::Resource::WRITE), static_cast<float>(value));
}

// 1, then 0, in the word's own width.
void TransmissionPrimer::pulse(const std::shared_ptr<QLX::Resource>& modeWord)
{
  void* at = modeWord->getPtr(QLX::Resource::WRITE);
  // The width comes from the field's declared size, so one pulse serves mode words of different
  // widths.
  const int size = modeWord->getInfo().size;
  big_endian::storeWord(at, size, 1);
  // The mode word stays 1 for kPulseLength, blocking the calling thread for 0.3 s.
  std::this_thread::sleep_for(kPulseLength);
  big_endian::storeWord(at, size, 0);
}

}  // namespace robot_transmission_interface
