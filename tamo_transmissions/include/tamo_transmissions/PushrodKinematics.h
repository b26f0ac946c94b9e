#ifndef TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_H
#define TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_H

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include <Eigen/Dense>

namespace robot_transmission_interface
{
namespace pushrod
{
// Sines and cosines of the two joint angles q1 and q2.
struct Trig
{
  double s1, s2, c1, c2;
};

inline Trig trigOf(double q1, double q2) { return Trig{ std::sin(q1), std::sin(q2), std::cos(q1), std::cos(q2) }; }

// The partial derivatives of a rod's distal point p by q1 and q2.
struct RodTurns
{
  Eigen::Vector3d dp1;
  Eigen::Vector3d dp2;
};

// A role's index in a role map; a role the map lacks reads as index 0.
inline unsigned int roleIndex(const std::map<std::string, unsigned int>& roles, const std::string& role)
{
  const auto it = roles.find(role);
  return it == roles.end() ? 0u : it->second;
}

}  // namespace pushrod

/**
 * \brief The closed-form kinematics shared by the ankle, torso and wrist
 * pushrod transmissions: two linear actuators, each joined to the driven link
 * by a rod of fixed length L, driving two joints q = (q1, q2).
 *
 * Rod k's distal point p_k(q) sits on the driven link; its moving end sits at
 * b_k + x_k d_k, on the actuator axis through the base point b_k with unit
 * direction d_k. The rod keeps its length, |p_k - b_k - x_k d_k| = L, so
 *
 *     x_k^2 + B_k x_k + (C_k - L^2) = 0,  B_k = -2 d_k.(p_k - b_k),  C_k = |p_k - b_k|^2,
 *     x_k = (-B_k - sqrt(D_k)) / 2,        D_k = B_k^2 - 4 C_k + 4 L^2,
 *
 * the smaller root: the moving end stays on the rod-base side of p_k. The
 * Jacobian J(k, j) = dx_k/dq_j is the root's exact derivative. A force F_k
 * along rod k, unit direction u_k = (p_k - b_k - x_k d_k) / L, gives the
 * joint torques tau = M F with M(j, k) = u_k.dp_k/dq_j, at the pushrod
 * positions given. Forces along the actuator axes give tau = J^T F.
 *
 * Every operation, public or a transmission mapping, works from one pose
 * computation (poseAt). The public operations compute afresh on every call;
 * the mappings keep the last two poses they met, keyed on the exact bits of
 * the two angles, because a cycle maps position, velocity and effort at its
 * state angles and position at its command angles (the benchmark's cycle
 * takes about twice as long without them). The geometry members must not
 * change once a mapping has run.
 *
 * Derived supplies the geometry members (rodLength, jointAxisOffset,
 * distalPointLeft/Right, rodBaseLeft/Right, useJacobian, the role maps) and:
 * - jointRoles[2]: role names of q1 and q2; actuatorRoles[2]: of rods 0 and 1;
 * - positionPairs[2][2]: the position pass-through, in copying order, as
 *   {joint (0 = q1, 1 = q2), the rod (0, 1) whose actuator carries its angle};
 * - rodPoint(a, trig): where the distal point a sits at the pose;
 * - rodTurns(a, trig, p): how it moves there with each angle;
 * - rodAxis(k): the unit axis d_k of actuator k;
 * - forcesAlongRods(): the force path, along the rods or the actuator axes;
 * - mirrorsPushrodSide(): true where the pushrod side runs mirrored (a left wrist).
 *
 * Matrices always have the fixed order (q1, q2) and (rod 0, rod 1); vectors
 * are read and written through the role maps, whose indices are resolved once,
 * by resolveRoles(), when the transmission is built. Nothing is checked: poses
 * out of reach give NaN, singular matrices infinite or NaN entries. Lengths
 * in m, angles in rad, forces in N, torques in N·m.
 */
template <class Derived>
class PushrodKinematics
{
public:
  Eigen::Vector2d getPushrodPositionsFromAngles(Eigen::Vector2d angles) const;
  Eigen::Vector2d getPushrodVelocitiesFromAngularRates(Eigen::Vector2d angles, Eigen::Vector2d rates) const;
  Eigen::Vector2d getAngularRatesFromPushrodVelocities(Eigen::Vector2d angles, Eigen::Vector2d pushrodVelocities) const;
  Eigen::Vector2d getPushrodForceFromTorque(Eigen::Vector2d angles, Eigen::Vector2d pushrodPositions,
                                            Eigen::Vector2d torques) const;
  Eigen::Vector2d getTorqueFromPushrodForce(Eigen::Vector2d angles, Eigen::Vector2d pushrodPositions,
                                            Eigen::Vector2d forces) const;

  Eigen::Matrix2d getJointVelocityToPushrodVelocityMap(const double& s1, const double& s2, const double& c1,
                                                       const double& c2) const;
  Eigen::Matrix2d getPushrodVelocityToJointVelocityMap(const double& s1, const double& s2, const double& c1,
                                                       const double& c2) const;
  Eigen::Matrix2d getPushrodForceToJointTorqueMap(const Eigen::Vector2d& pushrodPositions, const double& s1,
                                                  const double& s2, const double& c1, const double& c2) const;
  Eigen::Matrix2d getPushrodForceToJointTorqueMapUsingJacobian(const Eigen::Vector2d& pushrodPositions,
                                                               const double& s1, const double& s2, const double& c1,
                                                               const double& c2) const;
  Eigen::Matrix2d getPushrodForceToJointTorqueMapUsingRCrossF(const Eigen::Vector2d& pushrodPositions, const double& s1,
                                                              const double& s2, const double& c1,
                                                              const double& c2) const;
  Eigen::Matrix2d getJointTorqueToPushrodForceMap(const Eigen::Vector2d& pushrodPositions, const double& s1,
                                                  const double& s2, const double& c1, const double& c2) const;

  double getALeft() const { return 1.0; }
  double getARight() const { return 1.0; }
  double getBLeft(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getBRight(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getCLeft(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getCRight(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDbLeftDq1(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDbLeftDq2(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDcLeftDq1(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDcLeftDq2(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDbRightDq1(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDbRightDq2(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDcRightDq1(const double& s1, const double& s2, const double& c1, const double& c2) const;
  double getDcRightDq2(const double& s1, const double& s2, const double& c1, const double& c2) const;

protected:
  // One rod at one pose: its pushrod equation and their derivatives by q1, q2.
  struct Rod
  {
    Eigen::Vector3d pb;    // p - b
    Eigen::Vector3d axis;  // d
    double B, C, sqrtD;
    Eigen::Vector3d dp1, dp2;
    double dB1, dB2, dC1, dC2;
  };

  // Both rods at one pose, and what follows from them, in the fixed order.
  struct Pose
  {
    Rod rod[2];
    double length;  // L

    Eigen::Vector2d positions() const;
    Eigen::Matrix2d jacobian() const;
    // M at the given pushrod positions: positions that do not belong to the
    // pose give rod vectors that are not unit vectors.
    Eigen::Matrix2d forceMap(const Eigen::Vector2d& pushrodPositions) const;
  };

  // Looks up the role indices in the transmission's role maps, once, when
  // it is built.
  void resolveRoles(const std::map<std::string, unsigned int>& actuatorRoles,
                    const std::map<std::string, unsigned int>& jointRoles);

  // The pose computation that every operation goes through.
  Pose poseAt(const pushrod::Trig& t) const;
  // At the angles in role order.
  Pose poseAtAngles(const Eigen::Vector2d& angles) const { return poseAt(trigOfFixed(jointsFixed(angles))); }
  // F from tau on the transmission's force path, at the given pushrod positions.
  Eigen::Vector2d forcesFromTorques(const Pose& pose, const Eigen::Vector2d& pushrodPositions,
                                    const Eigen::Vector2d& torques) const;
  // The mappings' pose at these angles (role order): one of the two kept, or
  // computed anew in place of the one used longer ago.
  const Pose& keptPoseAt(const Eigen::Vector2d& angles) const;
  // -1 where the pushrod side runs mirrored, else 1.
  double pushrodSign() const { return self().mirrorsPushrodSide() ? -1.0 : 1.0; }

  // Role-ordered vectors to and from the fixed (q1, q2) and (rod 0, rod 1)
  // order; an element that no role is stored at is zero.
  Eigen::Vector2d jointsFixed(const Eigen::Vector2d& v) const { return Eigen::Vector2d(v[joint_[0]], v[joint_[1]]); }
  Eigen::Vector2d rodsFixed(const Eigen::Vector2d& v) const { return Eigen::Vector2d(v[rod_[0]], v[rod_[1]]); }
  Eigen::Vector2d jointsByRole(const Eigen::Vector2d& fixed) const { return byRole(fixed, joint_); }
  Eigen::Vector2d rodsByRole(const Eigen::Vector2d& fixed) const { return byRole(fixed, rod_); }

  // Role indices of q1, q2 and of rods 0, 1; the position pass-through as
  // {joint index, index of the actuator that carries its angle}, in copying order.
  unsigned int joint_[2] = { 0u, 1u };
  unsigned int rod_[2] = { 0u, 1u };
  unsigned int passThrough_[2][2] = {};

private:
  struct KeptPose
  {
    bool valid = false;
    Eigen::Vector2d angles;  // fixed order, compared bit for bit
    Pose pose;
  };

  const Derived& self() const { return static_cast<const Derived&>(*this); }
  static pushrod::Trig trigOfFixed(const Eigen::Vector2d& q) { return pushrod::trigOf(q[0], q[1]); }
  static Eigen::Vector2d byRole(const Eigen::Vector2d& fixed, const unsigned int (&index)[2]);

  mutable KeptPose kept_[2];
  mutable int last_ = 0;  // the pose used last
};

}  // namespace robot_transmission_interface

#endif
