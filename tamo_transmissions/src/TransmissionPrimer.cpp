/*
 * Sets up and runs the transmission primer. The constructor fixes the QLX node and field paths and
 * throws unless a local QLXCore answers. initializeFromRosRobotDescription reads the robot
 * description and passes each transmission's actuator node names to takeLimbsOf, which records the
 * limbs as named, refused or found. initializeLinearActuatorPositions then primes each found,
 * unrefused limb in a fixed order and reports the named limbs left unprimed. The primer namespace
 * supplies stop, which logs and throws, and a write lock that stopWriting can close for good.
 */
#include <tamo_transmissions/TransmissionPrimer.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <transmission_interface/transmission_info.h>

#include "TransmissionPrimerSupport.h"

namespace robot_transmission_interface
{
namespace primer
{
// The error is logged before the throw, so a record remains even when a caller catches
// TransmissionPrimerStop.
void stop(const std::string& message)
{
  PRIMER_LOG(Error, message);
  throw TransmissionPrimerStop(message);
}

namespace
{
// Held while a limb is written; once writing is stopped, no limb starts.
std::mutex writeMutex;
// Nothing in this file notifies this variable. A writer that finds writingStopped set waits here
// with writeMutex released and only rechecks on spurious wakeups.
std::condition_variable neverNotified;
std::atomic<bool> writingStopped{ false };
}  // namespace

// The lock is returned held, so the caller writes under writeMutex until it destroys the lock.
// Once stopWriting has run, this call blocks indefinitely.
std::unique_lock<std::mutex> lockForWriting()
{
  std::unique_lock<std::mutex> lock(writeMutex);
  neverNotified.wait(lock, [] { return !writingStopped.load(); });
  return lock;
}
}  // namespace primer

TransmissionPrimer::TransmissionPrimer()
  : torsoNode("/trunk"),
    rightAnkleNode("/right_leg/ankle"),
    leftAnkleNode("/left_leg/ankle"),
    rightWristNode("/right_arm/talvex1"),
    leftWristNode("/left_arm/talvex1"),
    wristRollSensorField("/wrist_left/JointAPS_Angle_Rad"),
    wristPitchSensorField("/wrist_right/JointAPS_Angle_Rad"),
    ankleRollSensorField("/left_actuator/JointAPS_Angle_Rad"),
    anklePitchSensorField("/right_actuator/JointAPS_Angle_Rad"),
    torsoRollSensorField("/left_actuator/JointAPS_Angle_Rad"),
    torsoPitchSensorField("/right_actuator/JointAPS_Angle_Rad"),
    offsetField("/EncPosOffset_m"),
    offsetModeField("/EncPosOffsetMode"),
    wristPositionField("/currentPosMeters")
{
  // Without a live core the constructor throws, so no primer exists that cannot reach shared
  // memory.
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

void TransmissionPrimer::stopWriting()
{
  // Set first: a writer that takes the lock from here on waits, releasing it.
  primer::writingStopped = true;
  // Taking and dropping the mutex waits for any limb write already holding it, so no write is in
  // progress when stopWriting returns.
  std::lock_guard<std::mutex> lock(primer::writeMutex);
}

std::string TransmissionPrimer::limbName(Limb limb)
{
  switch (limb)
  {
    case Limb::RightAnkle: return "right ankle";
    case Limb::LeftAnkle: return "left ankle";
    case Limb::RightWrist: return "right wrist";
    case Limb::LeftWrist: return "left wrist";
    case Limb::Torso: return "torso";
  }
  // Reached only for a Limb value outside the five listed cases.
  return "limb";
}

bool TransmissionPrimer::initializeFromRosRobotDescription(const std::string& param, const ros::NodeHandle& nh)
{
  std::string description;
  std::vector<transmission_interface::TransmissionInfo> transmissions;
  // readDescription logs its own reason before returning false.
  if (!readDescription(param, nh, description, transmissions))
    return false;

  const JointLimits jointLimits = readJointLimits(description);
  RolesJudged judged;
  for (const auto& transmission : transmissions)
  {
    bool named = false;
    std::string nodes;
    for (const auto& actuator : transmission.actuators_)
    {
      const std::string node = getActuatorNodeName(actuator.xml_element_);
      // takeLimbsOf is called before the || so every actuator is examined, even after an earlier
      // one has named a limb.
      named = takeLimbsOf(node, transmission, jointLimits, judged) || named;
      nodes += (nodes.empty() ? "" : ", ") + node;
    }
    // Only the three pushrod loader types get this warning; other transmissions whose nodes name
    // no limb pass silently.
    if (!named && primer::isPushrodTransmission(transmission))
      PRIMER_LOG(Warn, "Transmission " << transmission.name_ << " (" << transmission.type_
                                       << ") is not primed: none of its actuators' nodes (" << nodes
                                       << ") names an ankle (right_leg or left_leg with ankle), a wrist (right_arm or "
                                          "left_arm with talvex1) or the torso (trunk).");
  }

  if (namedLimbs.empty())
    PRIMER_LOG(Warn, "Nothing is primed: no transmission of the robot description "
                         << param
                         << " has an actuator whose node names an ankle (right_leg or left_leg with ankle), "
                            "a wrist (right_arm or left_arm with talvex1) or the torso (trunk).");
  // Any refused limb makes the result false, as does any named limb that was not found. For
  // example, a torso refused for its roles fails initialization even if both ankles attach.
  bool allFound = refusedLimbs.empty();
  for (Limb limb : namedLimbs)
    allFound = allFound && found(limb);
  return allFound;
}

bool TransmissionPrimer::initializeLinearActuatorPositions()
{
  // Each side's ankle and wrist, then the torso.
  std::vector<Limb> order;
  // Both limbs of one side come before either limb of the next side, and the torso is last.
  for (RobotSide::Side side : RobotSide::values)
    order.insert(order.end(), { ankleOf(side), wristOf(side) });
  order.push_back(Limb::Torso);

  std::set<Limb> written;
  for (Limb limb : order)
    if (found(limb) && !refusedLimbs.count(limb) && primeLimb(limb))
      written.insert(limb);

  std::string left;
  // Named limbs that were never written are listed, including refused and unfound ones, so any of
  // them makes the call return false.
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
