// The transmission primer's priming of each limb kind: its angles read and
// checked, its pushrod positions computed, checked and written.
#include <tamo_transmissions/TransmissionPrimer.h>

#include <cmath>
#include <sstream>

#include "TransmissionPrimerSupport.h"

namespace robot_transmission_interface
{
namespace
{
// Builds the angle part of a log message, for example anglesText("pitch", 0.1, "roll", -0.2) gives
// "pitch 0.1 rad, roll -0.2 rad". The unreachable-rod error and the success message both use it,
// so the two name the angles in the same order and form.
std::string anglesText(const char* first, double a, const char* second, double b)
{
  std::ostringstream text;
  text << first << " " << a << " rad, " << second << " " << b << " rad";
  return text.str();
}
}  // namespace

// Both pushrod positions are tested at float precision. A NaN or infinite position from the
// kinematics makes this log an error that quotes the angles and return false, so the calling prime
// method returns before taking the write lock and nothing is written for the limb.
bool TransmissionPrimer::reachable(Limb limb, const Eigen::Vector2d& positions, const std::string& angles)
{
  if (std::isfinite(static_cast<float>(positions[0])) && std::isfinite(static_cast<float>(positions[1])))
    return true;
  PRIMER_LOG(Error, "Not priming the " << limbName(limb) << ": its pushrod positions (" << positions[0] << ", "
                                       << positions[1] << ") m at " << angles
                                       << " are out of the rods' reach; nothing is written for it.");
  return false;
}

// The joint is found by limb, then by role. A limb or role that limbJoints does not hold passes
// unchecked. So does a joint flagged swapped or not limited, each with a warning; swapped is
// tested first, so a joint flagged both is reported as swapped. Otherwise the angle must lie in
// [lower - kLimitMargin, upper + kLimitMargin], ends included. A NaN angle fails both comparisons
// and is refused.
bool TransmissionPrimer::withinLimits(Limb limb, const std::string& role, double angle)
{
  const auto joints = limbJoints.find(limb);
  if (joints == limbJoints.end())
    return true;
  const auto joint = joints->second.find(role);
  if (joint == joints->second.end())
    return true;
  const LimbJoint& j = joint->second;
  if (j.swapped)
  {
    PRIMER_LOG(Warn, "Joint " << j.name << " of the " << limbName(limb)
                              << " has swapped position limits in the robot description: its lower limit " << j.lower
                              << " rad lies above its upper limit " << j.upper << " rad; its angle " << angle
                              << " rad is not checked.");
    return true;
  }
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

// An empty text from QLX::staleMapping lets the limb through. Any other text is quoted in the
// error and the limb is refused.
bool TransmissionPrimer::coreServes(Limb limb)
{
  const std::string stale = QLX::staleMapping();
  if (stale.empty())
    return true;
  PRIMER_LOG(Error, "Not priming the " << limbName(limb) << ": " << stale << "; nothing is written for it.");
  return false;
}

// The lock is taken before coreServes runs and is held until return, so the check and the write
// happen under one lock. When the core does not serve, write is never called and false is
// returned.
bool TransmissionPrimer::writeLocked(Limb limb, const std::function<void()>& write)
{
  const auto lock = primer::lockForWriting();
  if (!coreServes(limb))
    return false;
  write();
  return true;
}

// Order kept here: both offsets are written (p[0] to the left actuator, p[1] to the right) before
// either mode field is pulsed, and the right mode is pulsed before the left.
void TransmissionPrimer::writeOffsets(Fields& offsets, Fields& modes, const Eigen::Vector2d& p)
{
  writePosition(offsets.get(RobotSide::LEFT), p[0]);
  writePosition(offsets.get(RobotSide::RIGHT), p[1]);
  pulse(modes.get(RobotSide::RIGHT));
  pulse(modes.get(RobotSide::LEFT));
}

// The torso has its own path. Every other limb is sent to the ankle path when isAnkle holds, and
// to the wrist path otherwise, with its side taken from sideOf.
bool TransmissionPrimer::primeLimb(Limb limb)
{
  if (limb == Limb::Torso)
    return primeTorso();
  return isAnkle(limb) ? primeAnkle(sideOf(limb)) : primeWrist(sideOf(limb));
}

// Steps run in order: read both angles, check both against their limits, compute the pushrod
// positions, check them, then write under the lock. Each check that fails returns false before
// anything is written. The ankle kinematics take the angles as (pitch, roll), and the positions
// are written as encoder offsets followed by mode pulses.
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

  return writeLocked(ankleOf(side), [&] {
    writeOffsets(ankleOffsetResources[side], ankleOffsetModeResources[side], p);
    PRIMER_LOG(Info, "Primed the " << limbName(ankleOf(side)) << ": encoder offsets " << p[0] << " m (left actuator), "
                                   << p[1] << " m (right actuator) at " << anglesText("pitch", pitch, "roll", roll));
  });
}

// The left wrist's roll reading is negated before the kinematics; for example, a sensor reading of
// 0.2 rad enters as roll -0.2. The limit check and the logs still use the raw reading. The
// kinematics take (roll, pitch).
bool TransmissionPrimer::primeWrist(RobotSide::Side side)
{
  auto& joints = wristJointResources[side];
  const double rollSensor = readAngle(joints["roll"]);
  const double roll = side == RobotSide::LEFT ? -rollSensor : rollSensor;
  const double pitch = readAngle(joints["pitch"]);
  if (!withinLimits(wristOf(side), "roll", rollSensor) || !withinLimits(wristOf(side), "pitch", pitch))
    return false;
  Eigen::Vector2d p = wristTransmissions.at(side).getPushrodPositionsFromAngles(Eigen::Vector2d(roll, pitch));
  // The right wrist's positions are negated after the kinematics, and the negated values are what
  // is checked and written. Wrists write pushrod positions directly, with no offsets or mode
  // pulses.
  if (side == RobotSide::RIGHT)
    p = -p;
  if (!reachable(wristOf(side), p, anglesText("roll", rollSensor, "pitch", pitch)))
    return false;

  return writeLocked(wristOf(side), [&] {
    auto& positions = wristPositionResources[side];
    writePosition(positions.get(RobotSide::LEFT), p[0]);
    writePosition(positions.get(RobotSide::RIGHT), p[1]);
    PRIMER_LOG(Info, "Primed the " << limbName(wristOf(side)) << ": pushrod positions " << p[0] << " m (left), " << p[1]
                                   << " m (right) at " << anglesText("roll", rollSensor, "pitch", pitch));
  });
}

// Same order of steps as the ankle, with one transmission for the torso and its angles given as
// (roll, pitch).
bool TransmissionPrimer::primeTorso()
{
  const double roll = readAngle(torsoJointResources["roll"]);
  const double pitch = readAngle(torsoJointResources["pitch"]);
  if (!withinLimits(Limb::Torso, "roll", roll) || !withinLimits(Limb::Torso, "pitch", pitch))
    return false;
  const Eigen::Vector2d p = torsoTransmission.getPushrodPositionsFromAngles(Eigen::Vector2d(roll, pitch));
  if (!reachable(Limb::Torso, p, anglesText("roll", roll, "pitch", pitch)))
    return false;

  return writeLocked(Limb::Torso, [&] {
    writeOffsets(torsoOffsetResources, torsoOffsetModeResources, p);
    PRIMER_LOG(Info, "Primed the torso: encoder offsets " << p[0] << " m (left actuator), " << p[1]
                                                          << " m (right actuator) at "
                                                          << anglesText("roll", roll, "pitch", pitch));
  });
}

}  // namespace robot_transmission_interface
