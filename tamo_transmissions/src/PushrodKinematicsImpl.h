// Definitions of the shared pushrod kinematics. Included only by the source
// file of each transmission, which instantiates the template for its class.
#ifndef TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_IMPL_H
#define TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_IMPL_H

#include <tamo_transmissions/PushrodKinematics.h>
#include <tamo_transmissions/PushrodTransmission.h>

namespace robot_transmission_interface
{
template <class D>
void PushrodKinematics<D>::resolveRoles(const std::map<std::string, unsigned int>& actuatorRoles,
                                        const std::map<std::string, unsigned int>& jointRoles)
{
  for (int i = 0; i < 2; ++i)
  {
    roles_.joint[i] = pushrod::roleIndex(jointRoles, D::jointRoles[i]);
    roles_.rod[i] = pushrod::roleIndex(actuatorRoles, D::actuatorRoles[i]);
  }
  const auto orderOf = [](const unsigned int(&index)[2]) {
    if (index[0] == 0u && index[1] == 1u)
      return pushrod::InOrder;
    return index[0] == 1u && index[1] == 0u ? pushrod::Swapped : pushrod::OtherOrder;
  };
  roles_.joints = orderOf(roles_.joint);
  roles_.rods = orderOf(roles_.rod);
}

// The rod's point, and its pushrod equation.
template <class D>
inline void PushrodKinematics<D>::rodCore(int rod, const pushrod::Trig& t, RodState& r) const
{
  const double L = self().rodLength;
  r.p = self().rodPoint(rod == 0 ? self().distalPointLeft : self().distalPointRight, t);
  r.pb = r.p - (rod == 0 ? self().rodBaseLeft : self().rodBaseRight);
  r.axis = self().rodAxis(rod);
  r.B = -2.0 * self().alongAxis(rod, r.pb);
  r.C = pushrod::dot(r.pb, r.pb);
  r.D = r.B * r.B - 4.0 * r.C + 4.0 * L * L;
  r.sqrtD = std::sqrt(r.D);
}

// The derivatives of the rod's point and of its equation's coefficients.
template <class D>
inline void PushrodKinematics<D>::turnRod(int rod, const pushrod::Trig& t, RodState& r) const
{
  const pushrod::RodTurns turns =
      self().rodTurns(rod == 0 ? self().distalPointLeft : self().distalPointRight, t, r.p);
  r.dp1 = turns.dp1;
  r.dp2 = turns.dp2;
  r.dB1 = -2.0 * self().alongAxis(rod, turns.dp1);
  r.dB2 = -2.0 * self().alongAxis(rod, turns.dp2);
  r.dC1 = 2.0 * pushrod::dot(r.pb, turns.dp1);
  r.dC2 = 2.0 * pushrod::dot(r.pb, turns.dp2);
}

template <class D>
inline typename PushrodKinematics<D>::RodState PushrodKinematics<D>::rodState(int rod, const pushrod::Trig& t) const
{
  RodState r;
  rodCore(rod, t, r);
  turnRod(rod, t, r);
  return r;
}

template <class D>
inline typename PushrodKinematics<D>::RodStates PushrodKinematics<D>::statesAt(const pushrod::Trig& t) const
{
  return RodStates{ { rodState(0, t), rodState(1, t) } };
}

// The smaller root of each pushrod's equation: the moving end stays on the
// rod-base side of the distal point.
template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::positionsOf(const RodStates& s)
{
  return Eigen::Vector2d(-0.5 * s.rod[0].B - 0.5 * s.rod[0].sqrtD, -0.5 * s.rod[1].B - 0.5 * s.rod[1].sqrtD);
}

// The exact derivative of the root by each joint angle.
template <class D>
inline Eigen::Matrix2d PushrodKinematics<D>::jacobianOf(const RodStates& s)
{
  Eigen::Matrix2d J;
  for (int k = 0; k < 2; ++k)
  {
    const RodState& r = s.rod[k];
    const double invSqrtD = 1.0 / r.sqrtD;
    J(k, 0) = -0.5 * r.dB1 + r.dC1 * invSqrtD - r.dB1 * (0.5 * r.B) * invSqrtD;
    J(k, 1) = -0.5 * r.dB2 + r.dC2 * invSqrtD - r.dB2 * (0.5 * r.B) * invSqrtD;
  }
  return J;
}

// Moments about the two joint axes of a unit rod force at each distal point.
// The rod direction comes from the given positions: positions that do not
// belong to the pose give rod vectors that are not unit vectors.
template <class D>
inline Eigen::Matrix2d PushrodKinematics<D>::forceMapOf(const RodStates& s,
                                                        const Eigen::Vector2d& fixedPositions) const
{
  const double L = self().rodLength;
  Eigen::Matrix2d M;
  for (int k = 0; k < 2; ++k)
  {
    const RodState& r = s.rod[k];
    const Eigen::Vector3d u = (r.pb - fixedPositions[k] * r.axis) / L;
    M(0, k) = pushrod::dot(u, r.dp1);
    M(1, k) = pushrod::dot(u, r.dp2);
  }
  return M;
}

template <class D>
inline Eigen::Matrix2d PushrodKinematics<D>::inverseOf(const Eigen::Matrix2d& m)
{
  const double r = 1.0 / (m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1));
  Eigen::Matrix2d n;
  n(0, 0) = m(1, 1) * r;
  n(1, 0) = -m(1, 0) * r;
  n(0, 1) = -m(0, 1) * r;
  n(1, 1) = m(0, 0) * r;
  return n;
}

// Vectors in role order hold (q1, q2) or (rod 0, rod 1) in order, swapped or,
// for role maps that are no permutation, as their indices say.
namespace pushrod
{
TAMO_PUSHROD_INLINE inline void toFixed(const double (&v)[2], RoleOrder order, const unsigned int (&index)[2],
                                        double (&fixed)[2])
{
  if (order == InOrder)
  {
    fixed[0] = v[0];
    fixed[1] = v[1];
  }
  else if (order == Swapped)
  {
    fixed[0] = v[1];
    fixed[1] = v[0];
  }
  else
  {
    fixed[0] = v[index[0]];
    fixed[1] = v[index[1]];
  }
}

TAMO_PUSHROD_INLINE inline void toRoles(const double (&fixed)[2], RoleOrder order, const unsigned int (&index)[2],
                                        double (&v)[2])
{
  if (order == InOrder)
  {
    v[0] = fixed[0];
    v[1] = fixed[1];
  }
  else if (order == Swapped)
  {
    v[0] = fixed[1];
    v[1] = fixed[0];
  }
  else
  {
    double w[2] = { 0.0, 0.0 };
    w[index[0]] = fixed[0];
    w[index[1]] = fixed[1];
    v[0] = w[0];
    v[1] = w[1];
  }
}

TAMO_PUSHROD_INLINE inline Eigen::Vector2d toFixed(const Eigen::Vector2d& v, RoleOrder order,
                                                   const unsigned int (&index)[2])
{
  const double in[2] = { v[0], v[1] };
  double out[2];
  toFixed(in, order, index, out);
  return Eigen::Vector2d(out[0], out[1]);
}

TAMO_PUSHROD_INLINE inline Eigen::Vector2d toRoles(const Eigen::Vector2d& fixed, RoleOrder order,
                                                   const unsigned int (&index)[2])
{
  const double in[2] = { fixed[0], fixed[1] };
  double out[2];
  toRoles(in, order, index, out);
  return Eigen::Vector2d(out[0], out[1]);
}

// y = m x, and y = m^T x, summed as Eigen sums them.
TAMO_PUSHROD_INLINE inline void apply(const Eigen::Matrix2d& m, const double (&x)[2], double (&y)[2])
{
  y[0] = m(0, 0) * x[0] + m(0, 1) * x[1];
  y[1] = m(1, 0) * x[0] + m(1, 1) * x[1];
}

TAMO_PUSHROD_INLINE inline void applyTransposed(const Eigen::Matrix2d& m, const double (&x)[2], double (&y)[2])
{
  y[0] = m(0, 0) * x[0] + m(1, 0) * x[1];
  y[1] = m(0, 1) * x[0] + m(1, 1) * x[1];
}
}  // namespace pushrod

template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::jointsFixed(const Eigen::Vector2d& v, const Roles& r)
{
  return pushrod::toFixed(v, r.joints, r.joint);
}

template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::jointsByRole(const Eigen::Vector2d& fixed, const Roles& r)
{
  return pushrod::toRoles(fixed, r.joints, r.joint);
}

template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::rodsFixed(const Eigen::Vector2d& v, const Roles& r)
{
  return pushrod::toFixed(v, r.rods, r.rod);
}

template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::rodsByRole(const Eigen::Vector2d& fixed, const Roles& r)
{
  return pushrod::toRoles(fixed, r.rods, r.rod);
}

template <class D>
inline pushrod::Trig PushrodKinematics<D>::trigOfRoles(const Eigen::Vector2d& angles, const Roles& r)
{
  return pushrod::trigOf(angles[r.joint[0]], angles[r.joint[1]]);
}

template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::forceFromTorque(const RodStates& s, const Roles& r,
                                                             const Eigen::Vector2d& pushrodPositions,
                                                             const Eigen::Vector2d& torques) const
{
  const Eigen::Vector2d tau = jointsFixed(torques, r);
  Eigen::Vector2d f;
  if (self().forcesAlongRods())
  {
    // Both ways of building the force map give the same matrix.
    f = inverseOf(forceMapOf(s, rodsFixed(pushrodPositions, r))) * tau;
  }
  else
  {
    // Forces along the actuator axes: the transposed inverse Jacobian.
    f = inverseOf(jacobianOf(s)).transpose() * tau;
  }
  return rodsByRole(f, r);
}

template <class D>
inline Eigen::Vector2d PushrodKinematics<D>::torqueFromForce(const RodStates& s, const Roles& r,
                                                             const Eigen::Vector2d& pushrodPositions,
                                                             const Eigen::Vector2d& forces) const
{
  const Eigen::Matrix2d M = forceMapOf(s, rodsFixed(pushrodPositions, r));
  return jointsByRole(M * rodsFixed(forces, r), r);
}

// The mappings' poses.

template <class D>
inline typename PushrodKinematics<D>::Pose& PushrodKinematics<D>::poseAt(const double (&angles)[2]) const
{
  double q[2];
  pushrod::toFixed(angles, roles_.joints, roles_.joint, q);
  const double q1 = q[0];
  const double q2 = q[1];
  std::uint64_t key[2];
  std::memcpy(&key[0], &q1, sizeof q1);
  std::memcpy(&key[1], &q2, sizeof q2);
  const auto holds = [&key](const Pose& pose) {
    return (pose.ready & Pose::Valid) && pose.key[0] == key[0] && pose.key[1] == key[1];
  };
  Pose& last = poses_[recent_];
  if (holds(last))
    return last;
  Pose& other = poses_[1 - recent_];
  if (holds(other))
  {
    recent_ = 1 - recent_;
    return other;
  }
  return newPose(q1, q2, key);
}

// In place of the pose used longer ago.
template <class D>
typename PushrodKinematics<D>::Pose& PushrodKinematics<D>::newPose(double q1, double q2,
                                                                    const std::uint64_t (&key)[2]) const
{
  recent_ = 1 - recent_;
  Pose& pose = poses_[recent_];
  pose.key[0] = key[0];
  pose.key[1] = key[1];
  pose.trig = pushrod::trigOf(q1, q2);
  for (int k = 0; k < 2; ++k)
  {
    RodState r;
    rodCore(k, pose.trig, r);
    pose.rods[k] = PoseRod{ r.p, r.B, r.sqrtD };
  }
  pose.ready = Pose::Valid;
  return pose;
}

template <class D>
inline const double (&PushrodKinematics<D>::positionsAt(Pose& pose) const)[2]
{
  if (!(pose.ready & Pose::Positions))
  {
    const PoseRod(&r)[2] = pose.rods;
    const double fixed[2] = { -0.5 * r[0].B - 0.5 * r[0].sqrtD, -0.5 * r[1].B - 0.5 * r[1].sqrtD };
    pushrod::toRoles(fixed, roles_.rods, roles_.rod, pose.positions);
    pose.ready |= Pose::Positions;
  }
  return pose.positions;
}

template <class D>
inline const typename PushrodKinematics<D>::Pose& PushrodKinematics<D>::derivativesAt(Pose& pose) const
{
  if (!(pose.ready & Pose::Derivatives))
    derive(pose);
  return pose;
}

// At the pose's own positions u_k.d_k = sqrt(D_k) / 2L, so the force map is
// the transposed Jacobian with column k scaled by it, and its inverse the
// inverse Jacobian's transpose with row k scaled by 2L / sqrt(D_k): besides
// 1 / 2L, one division for each rod and one for the determinant. A rod at
// the edge of its reach (D_k = 0) takes the force map from the lever arms.
template <class D>
void PushrodKinematics<D>::derive(Pose& pose) const
{
  // The rods as the pose keeps them, with their derivatives.
  RodStates s;
  for (int k = 0; k < 2; ++k)
  {
    RodState& r = s.rod[k];
    r.p = pose.rods[k].p;
    r.pb = r.p - (k == 0 ? self().rodBaseLeft : self().rodBaseRight);
    r.axis = self().rodAxis(k);
    r.B = pose.rods[k].B;
    r.sqrtD = pose.rods[k].sqrtD;
    turnRod(k, pose.trig, r);
  }
  const double L = self().rodLength;
  const double twoL = 2.0 * L;
  if (!(L == halfInverseOf_[0]))
  {
    halfInverseOf_[0] = L;
    halfInverseOf_[1] = 0.5 / L;
  }
  const double halfInverseL = halfInverseOf_[1];
  const double inv[2] = { 1.0 / s.rod[0].sqrtD, 1.0 / s.rod[1].sqrtD };
  Eigen::Matrix2d& J = pose.jacobian;
  for (int k = 0; k < 2; ++k)
  {
    const RodState& r = s.rod[k];
    J(k, 0) = -0.5 * r.dB1 + r.dC1 * inv[k] - r.dB1 * (0.5 * r.B) * inv[k];
    J(k, 1) = -0.5 * r.dB2 + r.dC2 * inv[k] - r.dB2 * (0.5 * r.B) * inv[k];
  }
  const Eigen::Matrix2d& V = pose.inverseJacobian = inverseOf(J);
  if (s.rod[0].sqrtD != 0.0 && s.rod[1].sqrtD != 0.0)
  {
    for (int k = 0; k < 2; ++k)
    {
      const double cosine = s.rod[k].sqrtD * halfInverseL;
      const double secant = twoL * inv[k];
      pose.forceMap(0, k) = J(k, 0) * cosine;
      pose.forceMap(1, k) = J(k, 1) * cosine;
      pose.inverseForceMap(k, 0) = V(0, k) * secant;
      pose.inverseForceMap(k, 1) = V(1, k) * secant;
    }
  }
  else
  {
    const double(&x)[2] = positionsAt(pose);
    pose.forceMap = forceMapOf(s, rodsFixed(Eigen::Vector2d(x[0], x[1]), roles_));
    pose.inverseForceMap = inverseOf(pose.forceMap);
  }
  pose.ready |= Pose::Derivatives;
}

// Public vector operations.

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getPushrodPositionsFromAngles(Eigen::Vector2d angles) const
{
  const Roles r = roles();
  return rodsByRole(positionsOf(statesAt(trigOfRoles(angles, r))), r);
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getPushrodVelocitiesFromAngularRates(Eigen::Vector2d angles,
                                                                           Eigen::Vector2d rates) const
{
  const Roles r = roles();
  const Eigen::Matrix2d J = jacobianOf(statesAt(trigOfRoles(angles, r)));
  return rodsByRole(J * jointsFixed(rates, r), r);
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getAngularRatesFromPushrodVelocities(Eigen::Vector2d angles,
                                                                           Eigen::Vector2d pushrodVelocities) const
{
  const Roles r = roles();
  const Eigen::Matrix2d V = inverseOf(jacobianOf(statesAt(trigOfRoles(angles, r))));
  return jointsByRole(V * rodsFixed(pushrodVelocities, r), r);
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getPushrodForceFromTorque(Eigen::Vector2d angles,
                                                                Eigen::Vector2d pushrodPositions,
                                                                Eigen::Vector2d torques) const
{
  const Roles r = roles();
  return forceFromTorque(statesAt(trigOfRoles(angles, r)), r, pushrodPositions, torques);
}

template <class D>
Eigen::Vector2d PushrodKinematics<D>::getTorqueFromPushrodForce(Eigen::Vector2d angles,
                                                                Eigen::Vector2d pushrodPositions,
                                                                Eigen::Vector2d forces) const
{
  const Roles r = roles();
  return torqueFromForce(statesAt(trigOfRoles(angles, r)), r, pushrodPositions, forces);
}

// Matrices, in the fixed order.

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getJointVelocityToPushrodVelocityMap(const double& s1, const double& s2,
                                                                           const double& c1, const double& c2) const
{
  return jacobianOf(statesAt(pushrod::Trig{ s1, s2, c1, c2 }));
}

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getPushrodVelocityToJointVelocityMap(const double& s1, const double& s2,
                                                                           const double& c1, const double& c2) const
{
  return inverseOf(jacobianOf(statesAt(pushrod::Trig{ s1, s2, c1, c2 })));
}

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getPushrodForceToJointTorqueMap(const Eigen::Vector2d& pushrodPositions,
                                                                      const double& s1, const double& s2,
                                                                      const double& c1, const double& c2) const
{
  return self().useJacobian ? getPushrodForceToJointTorqueMapUsingJacobian(pushrodPositions, s1, s2, c1, c2) :
                              getPushrodForceToJointTorqueMapUsingRCrossF(pushrodPositions, s1, s2, c1, c2);
}

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getPushrodForceToJointTorqueMapUsingJacobian(
    const Eigen::Vector2d& pushrodPositions, const double& s1, const double& s2, const double& c1,
    const double& c2) const
{
  return forceMapOf(statesAt(pushrod::Trig{ s1, s2, c1, c2 }), rodsFixed(pushrodPositions, roles_));
}

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getPushrodForceToJointTorqueMapUsingRCrossF(
    const Eigen::Vector2d& pushrodPositions, const double& s1, const double& s2, const double& c1,
    const double& c2) const
{
  return forceMapOf(statesAt(pushrod::Trig{ s1, s2, c1, c2 }), rodsFixed(pushrodPositions, roles_));
}

template <class D>
Eigen::Matrix2d PushrodKinematics<D>::getJointTorqueToPushrodForceMap(const Eigen::Vector2d& pushrodPositions,
                                                                      const double& s1, const double& s2,
                                                                      const double& c1, const double& c2) const
{
  return inverseOf(getPushrodForceToJointTorqueMap(pushrodPositions, s1, s2, c1, c2));
}

// Coefficients of each pushrod's equation and their derivatives.

#define TAMO_PUSHROD_COEFFICIENT(NAME, ROD, FIELD)                                                                  \
  template <class D>                                                                                                \
  double PushrodKinematics<D>::NAME(const double& s1, const double& s2, const double& c1, const double& c2) const \
  {                                                                                                                 \
    return rodState(ROD, pushrod::Trig{ s1, s2, c1, c2 }).FIELD;                                                    \
  }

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

// Mappings between the robot's actuator and joint values. An actuator's
// position carries the angle of its paired joint and passes straight through;
// velocities and efforts are pushrod quantities, mapped at the joint angles.

template <class D>
inline void PushrodKinematics<D>::mapActuatorToJointPosition(const transmission_interface::ActuatorData& act,
                                                             transmission_interface::JointData& jnt) const
{
  for (const auto& pair : D::positionPairs)
    *jnt.position[roles_.joint[pair[0]]] = *act.position[roles_.rod[pair[1]]];
}

// Computes at the joint positions that the position mapping has written.
template <class D>
inline void PushrodKinematics<D>::mapActuatorToJointVelocity(const transmission_interface::ActuatorData& act,
                                                             transmission_interface::JointData& jnt) const
{
  const double q[2] = { *jnt.position[0], *jnt.position[1] };
  double s[2] = { *act.velocity[0], *act.velocity[1] };
  if (self().mirrorsPushrodSide())
  {
    s[0] = -s[0];
    s[1] = -s[1];
  }
  const Eigen::Matrix2d& V = derivativesAt(poseAt(q)).inverseJacobian;
  double sFixed[2], wFixed[2], w[2];
  pushrod::toFixed(s, roles_.rods, roles_.rod, sFixed);
  pushrod::apply(V, sFixed, wFixed);
  pushrod::toRoles(wFixed, roles_.joints, roles_.joint, w);
  *jnt.velocity[0] = w[0];
  *jnt.velocity[1] = w[1];
}

// Computes at the angles that the actuators carry, not at the joint positions.
template <class D>
inline void PushrodKinematics<D>::mapActuatorToJointEffort(const transmission_interface::ActuatorData& act,
                                                           transmission_interface::JointData& jnt) const
{
  // The angles in role order, as the position mapping writes them.
  double q[2] = { 0.0, 0.0 };
  if (roles_.joints == pushrod::InOrder && roles_.rods == pushrod::InOrder)
  {
    for (const auto& pair : D::positionPairs)
      q[pair[0]] = *act.position[pair[1]];
  }
  else
  {
    for (const auto& pair : D::positionPairs)
      q[roles_.joint[pair[0]]] = *act.position[roles_.rod[pair[1]]];
  }
  const double f[2] = { *act.effort[0], *act.effort[1] };
  // The force map at the pose's own pushrod positions.
  const Eigen::Matrix2d& M = derivativesAt(poseAt(q)).forceMap;
  double fFixed[2], tauFixed[2], tau[2];
  pushrod::toFixed(f, roles_.rods, roles_.rod, fFixed);
  pushrod::apply(M, fFixed, tauFixed);
  pushrod::toRoles(tauFixed, roles_.joints, roles_.joint, tau);
  if (self().mirrorsPushrodSide())
  {
    tau[0] = -tau[0];
    tau[1] = -tau[1];
  }
  *jnt.effort[0] = tau[0];
  *jnt.effort[1] = tau[1];
}

template <class D>
inline void PushrodKinematics<D>::mapJointToActuatorPosition(const transmission_interface::JointData& jnt,
                                                             transmission_interface::ActuatorData& act) const
{
  const double q[2] = { *jnt.position[0], *jnt.position[1] };
  const double(&x)[2] = positionsAt(poseAt(q));
  *act.position[0] = x[0];
  *act.position[1] = x[1];
}

template <class D>
inline void PushrodKinematics<D>::mapJointToActuatorVelocity(const transmission_interface::JointData& jnt,
                                                             transmission_interface::ActuatorData& act) const
{
  const double q[2] = { *jnt.position[0], *jnt.position[1] };
  const double w[2] = { *jnt.velocity[0], *jnt.velocity[1] };
  const Eigen::Matrix2d& J = derivativesAt(poseAt(q)).jacobian;
  double wFixed[2], sFixed[2], s[2];
  pushrod::toFixed(w, roles_.joints, roles_.joint, wFixed);
  pushrod::apply(J, wFixed, sFixed);
  pushrod::toRoles(sFixed, roles_.rods, roles_.rod, s);
  if (self().mirrorsPushrodSide())
  {
    s[0] = -s[0];
    s[1] = -s[1];
  }
  *act.velocity[0] = s[0];
  *act.velocity[1] = s[1];
}

// Forces along the rods from the inverse force map at the pose's own
// positions; along the actuator axes from the transposed inverse Jacobian.
template <class D>
inline void PushrodKinematics<D>::mapJointToActuatorEffort(const transmission_interface::JointData& jnt,
                                                           transmission_interface::ActuatorData& act) const
{
  const double q[2] = { *jnt.position[0], *jnt.position[1] };
  const Pose& pose = derivativesAt(poseAt(q));
  const double e[2] = { *jnt.effort[0], *jnt.effort[1] };
  double tau[2], fFixed[2], f[2];
  pushrod::toFixed(e, roles_.joints, roles_.joint, tau);
  if (self().forcesAlongRods())
    pushrod::apply(pose.inverseForceMap, tau, fFixed);
  else
    pushrod::applyTransposed(pose.inverseJacobian, tau, fFixed);
  pushrod::toRoles(fFixed, roles_.rods, roles_.rod, f);
  if (self().mirrorsPushrodSide())
  {
    f[0] = -f[0];
    f[1] = -f[1];
  }
  *act.effort[0] = f[0];
  *act.effort[1] = f[1];
}

// The transmission's operations.

template <class D>
void PushrodTransmission<D>::actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                                                   transmission_interface::JointData& jnt_data)
{
  this->mapActuatorToJointEffort(act_data, jnt_data);
}

template <class D>
void PushrodTransmission<D>::actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  this->mapActuatorToJointVelocity(act_data, jnt_data);
}

template <class D>
void PushrodTransmission<D>::actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  this->mapActuatorToJointPosition(act_data, jnt_data);
}

template <class D>
void PushrodTransmission<D>::jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                                                   transmission_interface::ActuatorData& act_data)
{
  this->mapJointToActuatorEffort(jnt_data, act_data);
}

template <class D>
void PushrodTransmission<D>::jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  this->mapJointToActuatorVelocity(jnt_data, act_data);
}

template <class D>
void PushrodTransmission<D>::jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  this->mapJointToActuatorPosition(jnt_data, act_data);
}

}  // namespace robot_transmission_interface

#endif
