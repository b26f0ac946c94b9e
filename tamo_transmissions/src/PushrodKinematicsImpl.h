// Definitions of the shared pushrod kinematics and of the transmission
// mappings over them. Included only by the source file of each
// transmission, which instantiates the templates for its class.
#ifndef TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_IMPL_H
#define TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_IMPL_H

#include <vector>

#include <tamo_transmissions/PushrodKinematics.h>
#include <tamo_transmissions/PushrodTransmission.h>

namespace robot_transmission_interface
{
// Fills the tables linking D's fixed role order with the robot's order: joint_[i] and rod_[i] are
// the robot-order indices of the i-th fixed joint and rod. passThrough_ then pairs a joint index
// with a rod index per row of D::positionPairs; with the wrist's rows {0,1} and {1,0}, row 0 pairs
// the roll joint with the top rod and row 1 the pitch joint with the bottom rod.
template <class D>
void PushrodKinematics<D>::resolveRoles(const std::map<std::string, unsigned int>& actuatorRoles,
                                        const std::map<std::string, unsigned int>& jointRoles)
{
  for (int i = 0; i < 2; ++i)
  {
    joint_[i] = pushrod::roleIndex(jointRoles, D::jointRoles[i]);
    rod_[i] = pushrod::roleIndex(actuatorRoles, D::actuatorRoles[i]);
  }
  // Must follow the first loop, since it reads the finished joint_ and rod_.
  for (int i = 0; i < 2; ++i)
  {
    passThrough_[i][0] = joint_[D::positionPairs[i][0]];
    passThrough_[i][1] = rod_[D::positionPairs[i][1]];
  }
}

// With role maps that are no permutation, a later element overwrites an
// earlier one at the same index.
template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::byRole(const Eigen::Vector2d& fixed, const unsigned int (&index)[2])
{
  // Scatters a fixed-order vector into robot order: with index {1, 0}, fixed (0.1, 0.2) becomes
  // (0.2, 0.1).
  Eigen::Vector2d v = Eigen::Vector2d::Zero();
  v[index[0]] = fixed[0];
  v[index[1]] = fixed[1];
  return v;
}

// The pose.

template <class D>
inline typename PushrodKinematics<D>::Pose PushrodKinematics<D>::poseAt(const pushrod::Trig& t) const
{
  // A rod's actuator position x puts its end at base + x·axis, and the rod of length L must reach
  // the distal point, so |pb − x·axis|² = L², that is x² + B·x + (C − L²) = 0 with B = −2·axis·pb
  // and C = pb·pb.
  const D& d = self();
  const double L = d.rodLength;
  Pose pose;
  pose.length = L;
  for (int k = 0; k < 2; ++k)
  {
    const Eigen::Vector3d& distal = k == 0 ? d.distalPointLeft : d.distalPointRight;
    const Eigen::Vector3d p = d.rodPoint(distal, t);
    const pushrod::RodTurns turns = d.rodTurns(distal, t, p);
    const Eigen::Vector3d pb = p - (k == 0 ? d.rodBaseLeft : d.rodBaseRight);
    const Eigen::Vector3d axis = d.rodAxis(k);
    const double B = -2.0 * axis.dot(pb);
    const double C = pb.dot(pb);
    // sqrtD is the root of the discriminant B² − 4(C − L²); where the rod cannot reach the point
    // it is negative, std::sqrt gives NaN, and that NaN runs into every position, Jacobian and
    // force of this pose. The axis and base do not move with the joints, so dB = −2·axis·dp and dC
    // = 2·pb·dp.
    pose.rod[k] = Rod{ pb,
                       axis,
                       B,
                       C,
                       std::sqrt(B * B - 4.0 * C + 4.0 * L * L),
                       turns.dp1,
                       turns.dp2,
                       -2.0 * axis.dot(turns.dp1),
                       -2.0 * axis.dot(turns.dp2),
                       2.0 * pb.dot(turns.dp1),
                       2.0 * pb.dot(turns.dp2) };
  }
  return pose;
}

template <class D>
inline const typename PushrodKinematics<D>::Pose& PushrodKinematics<D>::keptPoseAt(const Eigen::Vector2d& angles) const
{
  // A two-entry cache keyed by the fixed-order angles. In one cycle the mappings ask for the pose
  // at the joint positions and, for actuatorToJointEffort, at the actuators' angles, so two
  // entries let both hit.
  const Eigen::Vector2d q = jointsFixed(angles);
  // The entry used last is tried first. The comparison is bitwise, so 0.0 and −0.0 miss each
  // other.
  for (const int i : { last_, 1 - last_ })
    if (kept_[i].valid && std::memcmp(kept_[i].angles.data(), q.data(), sizeof(double[2])) == 0)
    {
      last_ = i;
      return kept_[i].pose;
    }
  // On a miss the other entry is overwritten, so a returned reference survives one later miss but
  // not two.
  last_ = 1 - last_;
  kept_[last_] = KeptPose{ true, q, poseAt(trigOfFixed(q)) };
  return kept_[last_].pose;
}

template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::Pose::positions() const
{
  // The smaller root of each rod's equation. With B = −0.3, C = 0.03 and L = 0.1, sqrtD = √(0.09 −
  // 0.12 + 0.04) = 0.1 and x = 0.15 − 0.05 = 0.1, not the other root 0.2.
  return Eigen::Vector2d(-0.5 * rod[0].B - 0.5 * rod[0].sqrtD, -0.5 * rod[1].B - 0.5 * rod[1].sqrtD);
}

// dx/dq = -dB/2 - (B dB/2 - dC) / sqrt(D).
template <class D>
inline Eigen::Matrix2d PushrodKinematics<D>::Pose::jacobian() const
{
  // Rows are rods, columns the fixed joints. It follows from x = −B/2 − √D/2 with dD = 2B·dB −
  // 4·dC; where sqrtD is zero, at the rod's reach, the division gives infinities.
  Eigen::Matrix2d J;
  for (int k = 0; k < 2; ++k)
  {
    const Rod& r = rod[k];
    const double invSqrtD = 1.0 / r.sqrtD;
    J(k, 0) = -0.5 * r.dB1 + r.dC1 * invSqrtD - r.dB1 * (0.5 * r.B) * invSqrtD;
    J(k, 1) = -0.5 * r.dB2 + r.dC2 * invSqrtD - r.dB2 * (0.5 * r.B) * invSqrtD;
  }
  return J;
}

// Moments about the two joint axes of a unit rod force at each distal point.
template <class D>
inline Eigen::Matrix2d PushrodKinematics<D>::Pose::forceMap(const Eigen::Vector2d& pushrodPositions) const
{
  Eigen::Matrix2d M;
  for (int k = 0; k < 2; ++k)
  {
    const Rod& r = rod[k];
    // pb − x·axis runs from the rod's actuator end to its distal point; divided by the length it
    // is a unit direction only when x solves that rod's equation, as pose.positions() does.
    const Eigen::Vector3d u = (r.pb - pushrodPositions[k] * r.axis) / length;
    // By virtual work, the moment about joint j of a unit force along rod k is that direction
    // dotted with dp_j, so rows are joints and columns rods.
    M(0, k) = u.dot(r.dp1);
    M(1, k) = u.dot(r.dp2);
  }
  return M;
}

// Along the rods, the inverse force map; along the actuator axes, the
// transposed inverse Jacobian.
template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::forcesFromTorques(const Pose& pose,
                                                               const Eigen::Vector2d& pushrodPositions,
                                                               const Eigen::Vector2d& torques) const
{
  // Along the rods, torques = M·f is solved for f; along the actuator axes, torques = Jᵀ·f gives f
  // = J⁻ᵀ·torques.
  if (self().forcesAlongRods())
    return pose.forceMap(pushrodPositions).inverse() * torques;
  return pose.jacobian().inverse().transpose() * torques;
}

// Public vector operations.

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getPushrodPositionsFromAngles(Eigen::Vector2d angles) const
{
  // Each public operation takes and returns robot-order vectors, works in the fixed order inside
  // and scatters its result back by role.
  return rodsByRole(poseAtAngles(angles).positions());
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getPushrodVelocitiesFromAngularRates(Eigen::Vector2d angles,
                                                                           Eigen::Vector2d rates) const
{
  // Rod velocities are J·q̇, the rates first put into fixed order to match J's columns.
  return rodsByRole(poseAtAngles(angles).jacobian() * jointsFixed(rates));
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getAngularRatesFromPushrodVelocities(Eigen::Vector2d angles,
                                                                           Eigen::Vector2d pushrodVelocities) const
{
  // q̇ = J⁻¹·ẋ, the rod velocities first put into fixed order to match J's rows.
  return jointsByRole(poseAtAngles(angles).jacobian().inverse() * rodsFixed(pushrodVelocities));
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getPushrodForceFromTorque(Eigen::Vector2d angles,
                                                                Eigen::Vector2d pushrodPositions,
                                                                Eigen::Vector2d torques) const
{
  // Uses the caller's pushrod positions rather than the pose's own, which matters on the
  // rod-direction path.
  return rodsByRole(forcesFromTorques(poseAtAngles(angles), rodsFixed(pushrodPositions), jointsFixed(torques)));
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getTorqueFromPushrodForce(Eigen::Vector2d angles,
                                                                Eigen::Vector2d pushrodPositions,
                                                                Eigen::Vector2d forces) const
{
  return jointsByRole(poseAtAngles(angles).forceMap(rodsFixed(pushrodPositions)) * rodsFixed(forces));
}

// Matrices, in the fixed order.

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getJointVelocityToPushrodVelocityMap(const double& s1, const double& s2,
                                                                           const double& c1, const double& c2) const
{
  // The matrix getters take sines and cosines directly, build a fresh pose each call without the
  // cache, and stay in fixed order with no scattering by role.
  return poseAt(pushrod::Trig{ s1, s2, c1, c2 }).jacobian();
}

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getPushrodVelocityToJointVelocityMap(const double& s1, const double& s2,
                                                                           const double& c1, const double& c2) const
{
  return poseAt(pushrod::Trig{ s1, s2, c1, c2 }).jacobian().inverse();
}

// Both constructions give the same matrix.
template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getPushrodForceToJointTorqueMap(const Eigen::Vector2d& pushrodPositions,
                                                                      const double& s1, const double& s2,
                                                                      const double& c1, const double& c2) const
{
  return poseAt(pushrod::Trig{ s1, s2, c1, c2 }).forceMap(rodsFixed(pushrodPositions));
}

template <class D>
Eigen::Matrix2d
PushrodKinematics<D>::getPushrodForceToJointTorqueMapUsingJacobian(const Eigen::Vector2d& pushrodPositions,
                                                                   const double& s1, const double& s2, const double& c1,
                                                                   const double& c2) const
{
  return getPushrodForceToJointTorqueMap(pushrodPositions, s1, s2, c1, c2);
}

template <class D>
Eigen::Matrix2d
PushrodKinematics<D>::getPushrodForceToJointTorqueMapUsingRCrossF(const Eigen::Vector2d& pushrodPositions,
                                                                  const double& s1, const double& s2, const double& c1,
                                                                  const double& c2) const
{
  return getPushrodForceToJointTorqueMap(pushrodPositions, s1, s2, c1, c2);
}

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getJointTorqueToPushrodForceMap(const Eigen::Vector2d& pushrodPositions,
                                                                      const double& s1, const double& s2,
                                                                      const double& c1, const double& c2) const
{
  // Always the rod-direction inverse; unlike forcesFromTorques it does not consult
  // forcesAlongRods.
  return getPushrodForceToJointTorqueMap(pushrodPositions, s1, s2, c1, c2).inverse();
}

// Coefficients of each pushrod's equation and their derivatives.

#define TAMO_PUSHROD_COEFFICIENT(NAME, ROD, FIELD)                                                                \
  template <class D>                                                                                              \
  double PushrodKinematics<D>::NAME(const double& s1, const double& s2, const double& c1, const double& c2) const \
  {                                                                                                               \
    return poseAt(pushrod::Trig{ s1, s2, c1, c2 }).rod[ROD].FIELD;                                                \
  }

// Each getter builds a whole pose for both rods to return one field, so reading several
// coefficients at the same angles repeats the work.
TAMO_PUSHROD_COEFFICIENT(getBLeft, 0, B)
TAMO_PUSHROD_COEFFICIENT(getBRight, 1, B)
TAMO_PUSHROD_COEFFICIENT(getCLeft, 0, C)
TAMO_PUSHROD_COEFFICIENT(getCRight, 1, C)
TAMO_PUSHROD_COEFFICIENT(getDbLeftDq1, 0, dB1)
TAMO_PUSHROD_COEFFICIENT(getDbLeftDq2, 0, dB2)
TAMO_PUSHROD_COEFFICIENT(getDcLeftDq1, 0, dC1)
TAMO_PUSHROD_COEFFICIENT(getDcLeftDq2, 0, dC2)
TAMO_PUSHROD_COEFFICIENT(getDbRightDq1, 1, dB1)
TAMO_PUSHROD_COEFFICIENT(getDbRightDq2, 1, dB2)
TAMO_PUSHROD_COEFFICIENT(getDcRightDq1, 1, dC1)
TAMO_PUSHROD_COEFFICIENT(getDcRightDq2, 1, dC2)

#undef TAMO_PUSHROD_COEFFICIENT

// The transmission's mappings between the robot's actuator and joint values.
// An actuator's position carries the angle of its paired joint and passes
// straight through; velocities and efforts are pushrod quantities, mapped at
// the joint angles, with the pushrod side's sign where it runs mirrored.

namespace pushrod
{
// Reads only the first two pointers, which must be valid.
inline Eigen::Vector2d valuesOf(const std::vector<double*>& data) { return Eigen::Vector2d(*data[0], *data[1]); }

inline void store(const Eigen::Vector2d& values, const std::vector<double*>& data)
{
  *data[0] = values[0];
  *data[1] = values[1];
}
}  // namespace pushrod

template <class D>
void PushrodTransmission<D>::actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  // Copies each paired actuator's position into its joint's slot; with the torso's pairs, left
  // goes to roll and right to pitch. No pose is computed.
  for (const auto& pair : this->passThrough_)
    *jnt_data.position[pair[0]] = *act_data.position[pair[1]];
}

// At the joint positions as they stand: the position mapping of the same
// read has written them.
template <class D>
void PushrodTransmission<D>::actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  // Rod velocities go into fixed order and take the side's sign; J⁻¹ turns them into joint rates,
  // scattered by joint role.
  const auto& pose = this->keptPoseAt(pushrod::valuesOf(jnt_data.position));
  const Eigen::Vector2d velocities = this->pushrodSign() * this->rodsFixed(pushrod::valuesOf(act_data.velocity));
  pushrod::store(this->jointsByRole(pose.jacobian().inverse() * velocities), jnt_data.velocity);
}

// At the angles that the actuators carry, not at the joint positions, and at
// the pose's own pushrod positions.
template <class D>
void PushrodTransmission<D>::actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                                                   transmission_interface::JointData& jnt_data)
{
  // The angles in role order, as the position mapping writes them.
  Eigen::Vector2d angles = Eigen::Vector2d::Zero();
  // Rebuilds the angles as actuatorToJointPosition would, but locally, so this mapping does not
  // rely on that one having run.
  for (const auto& pair : this->passThrough_)
    angles[pair[0]] = *act_data.position[pair[1]];
  const auto& pose = this->keptPoseAt(angles);
  const Eigen::Vector2d forces = this->rodsFixed(pushrod::valuesOf(act_data.effort));
  // torques = M·f with M at the pose's computed pushrod positions; the sign is applied after
  // scattering by joint role.
  pushrod::store(this->pushrodSign() * this->jointsByRole(pose.forceMap(pose.positions()) * forces), jnt_data.effort);
}

template <class D>
void PushrodTransmission<D>::jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  // Solves each rod's equation at the joint angles and scatters the positions into actuator order.
  pushrod::store(this->rodsByRole(this->keptPoseAt(pushrod::valuesOf(jnt_data.position)).positions()),
                 act_data.position);
}

template <class D>
void PushrodTransmission<D>::jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  const auto& pose = this->keptPoseAt(pushrod::valuesOf(jnt_data.position));
  const Eigen::Vector2d rates = this->jointsFixed(pushrod::valuesOf(jnt_data.velocity));
  // ẋ = J·q̇ in fixed order, then scattered into actuator order and signed.
  pushrod::store(this->pushrodSign() * this->rodsByRole(pose.jacobian() * rates), act_data.velocity);
}

// At the pose's own pushrod positions.
template <class D>
void PushrodTransmission<D>::jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                                                   transmission_interface::ActuatorData& act_data)
{
  const auto& pose = this->keptPoseAt(pushrod::valuesOf(jnt_data.position));
  const Eigen::Vector2d torques = this->jointsFixed(pushrod::valuesOf(jnt_data.effort));
  // The force path follows D's forcesAlongRods, evaluated at the pose's own pushrod positions.
  const Eigen::Vector2d forces = this->forcesFromTorques(pose, pose.positions(), torques);
  pushrod::store(this->pushrodSign() * this->rodsByRole(forces), act_data.effort);
}

}  // namespace robot_transmission_interface

#endif
