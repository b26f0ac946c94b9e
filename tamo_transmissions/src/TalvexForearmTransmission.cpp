/*
 * Converts between one actuator, addressed through a pointer to four doubles, and the wrist roll,
 * wrist pitch, thumb roll and thumb pitch1 joints, found by role through roleToJointIndex. From
 * actuator to joint the slots are copied, with the wrist pitch negated for position and velocity
 * but not effort. From joint to actuator the two wrist values go through wristTransmission to give
 * pushrod positions, velocities or forces, while the thumb values pass straight through in slots 2
 * and 3. The Eigen members keep the latest intermediate results and are overwritten by each call.
 */
#include <tamo_transmissions/TalvexForearmTransmission.h>

#include <utility>

namespace robot_transmission_interface
{
namespace
{
const std::string kWristRoll = "wristRoll";
const std::string kWristPitch = "wristPitch";
const std::string kThumbRoll = "thumbRoll";
const std::string kThumbPitch1 = "thumbPitch1";
}  // namespace

// Every intermediate starts at zero; side chooses the pushrod placement in placeBySide and is also
// given to wristTransmission.
TalvexForearmTransmission::TalvexForearmTransmission(RobotSide::Side side,
                                                     std::map<std::string, unsigned int> roleToJointIndex)
  : roleToJointIndex(std::move(roleToJointIndex)),
    wristAngles(Eigen::Vector2d::Zero()),
    wristRates(Eigen::Vector2d::Zero()),
    wristTorques(Eigen::Vector2d::Zero()),
    pushrodPositions(Eigen::Vector2d::Zero()),
    pushrodVelocities(Eigen::Vector2d::Zero()),
    pushrodForces(Eigen::Vector2d::Zero()),
    wristTransmission(side),
    side(side)
{
}

TalvexForearmTransmission::~TalvexForearmTransmission() = default;

double& TalvexForearmTransmission::joint(const std::vector<double*>& values, const std::string& role)
{
  // operator[] inserts index 0 for a role missing from the map, so such a role reads and writes
  // joint 0.
  return *values[roleToJointIndex[role]];
}

void TalvexForearmTransmission::placeBySide(const Eigen::Vector2d& pushrods, double* values) const
{
  // Example: on the right side, pushrods (0.01, 0.02) become values[0] = -0.02 and values[1] =
  // -0.01; the left side copies them unchanged.
  if (side == RobotSide::RIGHT)
  {
    values[0] = -pushrods[1];
    values[1] = -pushrods[0];
  }
  else
  {
    values[0] = pushrods[0];
    values[1] = pushrods[1];
  }
}

void TalvexForearmTransmission::actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                                                        transmission_interface::JointData& jnt_data)
{
  const double* a = act_data.position[0];
  joint(jnt_data.position, kWristRoll) = a[0];
  // Wrist pitch position is negated from the actuator slot, while jointToActuatorPosition passes
  // the joint's pitch to wristTransmission without negation.
  joint(jnt_data.position, kWristPitch) = -a[1];
  joint(jnt_data.position, kThumbRoll) = a[2];
  joint(jnt_data.position, kThumbPitch1) = a[3];
}

void TalvexForearmTransmission::actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                                                        transmission_interface::JointData& jnt_data)
{
  const double* a = act_data.velocity[0];
  joint(jnt_data.velocity, kWristRoll) = a[0];
  joint(jnt_data.velocity, kWristPitch) = -a[1];
  joint(jnt_data.velocity, kThumbRoll) = a[2];
  joint(jnt_data.velocity, kThumbPitch1) = a[3];
}

void TalvexForearmTransmission::actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                                                      transmission_interface::JointData& jnt_data)
{
  // The pitch effort keeps its sign.
  const double* a = act_data.effort[0];
  joint(jnt_data.effort, kWristRoll) = a[0];
  joint(jnt_data.effort, kWristPitch) = a[1];
  joint(jnt_data.effort, kThumbRoll) = a[2];
  joint(jnt_data.effort, kThumbPitch1) = a[3];
}

void TalvexForearmTransmission::jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                                                        transmission_interface::ActuatorData& act_data)
{
  // Angles are packed as (roll, pitch).
  wristAngles = Eigen::Vector2d(joint(jnt_data.position, kWristRoll), joint(jnt_data.position, kWristPitch));
  pushrodPositions = wristTransmission.getPushrodPositionsFromAngles(wristAngles);
  double* a = act_data.position[0];
  placeBySide(pushrodPositions, a);
  a[2] = joint(jnt_data.position, kThumbRoll);
  a[3] = joint(jnt_data.position, kThumbPitch1);
}

void TalvexForearmTransmission::jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                                                        transmission_interface::ActuatorData& act_data)
{
  // Pushrod velocities depend on the current wrist angles too, so the position data is read along
  // with the rates.
  wristAngles = Eigen::Vector2d(joint(jnt_data.position, kWristRoll), joint(jnt_data.position, kWristPitch));
  wristRates = Eigen::Vector2d(joint(jnt_data.velocity, kWristRoll), joint(jnt_data.velocity, kWristPitch));
  pushrodVelocities = wristTransmission.getPushrodVelocitiesFromAngularRates(wristAngles, wristRates);
  // No placement by side: bottom, top, as computed.
  double* a = act_data.velocity[0];
  a[0] = pushrodVelocities[0];
  a[1] = pushrodVelocities[1];
  a[2] = joint(jnt_data.velocity, kThumbRoll);
  a[3] = joint(jnt_data.velocity, kThumbPitch1);
}

void TalvexForearmTransmission::jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                                                      transmission_interface::ActuatorData& act_data)
{
  wristAngles = Eigen::Vector2d(joint(jnt_data.position, kWristRoll), joint(jnt_data.position, kWristPitch));
  wristTorques = Eigen::Vector2d(joint(jnt_data.effort, kWristRoll), joint(jnt_data.effort, kWristPitch));
  // The force needs pushrod positions for these angles, so they are recomputed here, overwriting
  // the ones jointToActuatorPosition stored.
  pushrodPositions = wristTransmission.getPushrodPositionsFromAngles(wristAngles);
  pushrodForces = wristTransmission.getPushrodForceFromTorque(wristAngles, pushrodPositions, wristTorques);
  double* a = act_data.effort[0];
  placeBySide(pushrodForces, a);
  a[2] = joint(jnt_data.effort, kThumbRoll);
  a[3] = joint(jnt_data.effort, kThumbPitch1);
}

}  // namespace robot_transmission_interface
