#ifndef TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_H
#define TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <Eigen/Dense>

#include <transmission_interface/transmission.h>

// The shared helpers are folded into each map, which runs every control cycle.
#define TAMO_PUSHROD_INLINE __attribute__((always_inline))
// Helpers that only the library's own maps call: called directly, not through
// the procedure linkage table.
#define TAMO_PUSHROD_LOCAL __attribute__((visibility("hidden")))

namespace robot_transmission_interface
{
namespace pushrod
{
// Sines and cosines of the two joint angles q1 and q2.
struct Trig
{
  double s1, s2, c1, c2;
};

inline Trig trigOf(double q1, double q2)
{
  return Trig{ std::sin(q1), std::sin(q2), std::cos(q1), std::cos(q2) };
}

// The partial derivatives of a rod's distal point p by q1 and q2.
struct RodTurns
{
  Eigen::Vector3d dp1;
  Eigen::Vector3d dp2;
};

// Dot product of two points, written out so that it always folds into the maps.
TAMO_PUSHROD_INLINE inline double dot(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
  return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

// How the role indices of a pair order it: (0, 1), (1, 0), or otherwise
// (role maps that are no permutation).
enum RoleOrder
{
  InOrder,
  Swapped,
  OtherOrder
};

// A role's index in a role map; a role the map lacks reads as index 0.
inline unsigned int roleIndex(const std::map<std::string, unsigned int>& roles, const std::string& role)
{
  const auto it = roles.find(role);
  return it == roles.end() ? 0u : it->second;
}

}  // namespace pushrod

/**
 * The closed-form kinematics shared by the ankle, torso and wrist pushrod
 * transmissions: two linear actuators, each joined to the driven link by a rod
 * of fixed length, driving two joints.
 *
 * Derived supplies the geometry members (rodLength, jointAxisOffset,
 * distalPointLeft/Right, rodBaseLeft/Right, useJacobian, the role maps) and:
 * - jointRoles[2]: role names of q1 and q2; actuatorRoles[2]: of rods 0 and 1;
 * - positionPairs[2][2]: the position pass-through, in copying order, as
 *   {joint (0 = q1, 1 = q2), the rod (0, 1) whose actuator carries its angle};
 * - rodPoint(a, trig): where the distal point a sits at the pose;
 * - rodTurns(a, trig, p): how it moves there with each angle;
 * - rodAxis(k): unit axis of actuator k; alongAxis(k, v): v's component
 *   along it, without the axis's zero terms; forcesAlongRods(): the force path;
 * - pushrodSign(): -1 where the pushrod side runs mirrored (a left wrist), else 1.
 *
 * Matrices always have the fixed order (q1, q2) and (rod 0, rod 1); vectors
 * are read and written through the role maps, whose indices are resolved once,
 * by resolveRoles(), when the transmission is built. Nothing is checked: poses
 * out of reach give NaN, singular matrices infinite or NaN entries.
 *
 * The public kinematic operations compute afresh on every call. The six
 * mappings keep the geometry of the last two poses they met (keyed on the
 * exact bits of the two angles) with the products derived from it, so that
 * a cycle's position, velocity and effort maps at one pose compute its sines,
 * cosines and rod geometry once; the results are those of a fresh
 * computation, bit for bit. The mappings' force maps act at the pose's own
 * pushrod positions, where M(j, k) = (u_k.d_k) J(k, j) with u_k.d_k =
 * sqrt(D_k) / 2L, so they take M and its inverse from the Jacobian and its
 * inverse (equal to the public lever-arm construction within rounding). The
 * geometry members must not change once a mapping has run.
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
  Eigen::Matrix2d getPushrodForceToJointTorqueMapUsingRCrossF(const Eigen::Vector2d& pushrodPositions,
                                                              const double& s1, const double& s2, const double& c1,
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
  // Looks up the role indices in the transmission's role maps, once, when
  // it is built.
  void resolveRoles(const std::map<std::string, unsigned int>& actuatorRoles,
                    const std::map<std::string, unsigned int>& jointRoles);

  // The six mappings between the robot's actuator and joint values, folded
  // into the transmission's own operations.
  TAMO_PUSHROD_INLINE void mapActuatorToJointEffort(const transmission_interface::ActuatorData& act,
                                                    transmission_interface::JointData& jnt) const;
  TAMO_PUSHROD_INLINE void mapActuatorToJointVelocity(const transmission_interface::ActuatorData& act,
                                                      transmission_interface::JointData& jnt) const;
  TAMO_PUSHROD_INLINE void mapActuatorToJointPosition(const transmission_interface::ActuatorData& act,
                                                      transmission_interface::JointData& jnt) const;
  TAMO_PUSHROD_INLINE void mapJointToActuatorEffort(const transmission_interface::JointData& jnt,
                                                    transmission_interface::ActuatorData& act) const;
  TAMO_PUSHROD_INLINE void mapJointToActuatorVelocity(const transmission_interface::JointData& jnt,
                                                      transmission_interface::ActuatorData& act) const;
  TAMO_PUSHROD_INLINE void mapJointToActuatorPosition(const transmission_interface::JointData& jnt,
                                                      transmission_interface::ActuatorData& act) const;

private:
  // One rod at one pose: its pushrod equation x^2 + B x + (C - L^2) = 0,
  // with B = -2 d.(p - b) and C = |p - b|^2, and their derivatives.
  struct RodState
  {
    Eigen::Vector3d p;
    Eigen::Vector3d pb;    // p - b
    Eigen::Vector3d axis;  // d
    double B, C, D;
    double sqrtD;
    // The derivatives, which positions alone do not need.
    Eigen::Vector3d dp1, dp2;
    double dB1, dB2, dC1, dC2;
  };
  struct RodStates
  {
    RodState rod[2];
  };

  // Indices of the roles of q1, q2 and of rods 0, 1, and whether they are
  // in order (0, 1) or swapped (1, 0).
  struct Roles
  {
    unsigned int joint[2] = { 0u, 1u };
    unsigned int rod[2] = { 0u, 1u };
    pushrod::RoleOrder joints = pushrod::InOrder, rods = pushrod::InOrder;
  };

  // What a pose keeps of each rod: its point and the pushrod equation's B
  // and square-rooted discriminant.
  struct PoseRod
  {
    Eigen::Vector3d p;
    double B, sqrtD;
  };

  // One pose the mappings met, and what they have derived from it so far.
  struct Pose
  {
    enum : unsigned
    {
      Valid = 1u,
      Positions = 2u,
      Derivatives = 4u  // the Jacobian, the force map and their inverses
    };
    std::uint64_t key[2];  // bits of q1 and q2
    unsigned ready = 0u;
    pushrod::Trig trig;
    PoseRod rods[2];
    double positions[2];  // in role order
    Eigen::Matrix2d jacobian, inverseJacobian;
    Eigen::Matrix2d forceMap, inverseForceMap;  // at the pose's own positions
  };

  const Derived& self() const { return static_cast<const Derived&>(*this); }
  const Roles& roles() const { return roles_; }

  // The pose of these angles (role order), from the two kept or computed anew
  // in place of the one used longer ago; and its derived products.
  TAMO_PUSHROD_INLINE Pose& poseAt(const double (&angles)[2]) const;
  TAMO_PUSHROD_LOCAL Pose& newPose(double q1, double q2, const std::uint64_t (&key)[2]) const;
  TAMO_PUSHROD_INLINE const double (&positionsAt(Pose& pose) const)[2];
  // Computes all four matrices at once, so that their work overlaps.
  TAMO_PUSHROD_INLINE const Pose& derivativesAt(Pose& pose) const;
  TAMO_PUSHROD_LOCAL void derive(Pose& pose) const;
  TAMO_PUSHROD_INLINE void rodCore(int rod, const pushrod::Trig& t, RodState& r) const;
  TAMO_PUSHROD_INLINE void turnRod(int rod, const pushrod::Trig& t, RodState& r) const;
  TAMO_PUSHROD_INLINE RodState rodState(int rod, const pushrod::Trig& t) const;
  TAMO_PUSHROD_INLINE RodStates statesAt(const pushrod::Trig& t) const;

  TAMO_PUSHROD_INLINE static Eigen::Vector2d positionsOf(const RodStates& s);
  TAMO_PUSHROD_INLINE static Eigen::Matrix2d jacobianOf(const RodStates& s);
  TAMO_PUSHROD_INLINE Eigen::Matrix2d forceMapOf(const RodStates& s, const Eigen::Vector2d& fixedPositions) const;
  TAMO_PUSHROD_INLINE Eigen::Vector2d forceFromTorque(const RodStates& s, const Roles& r,
                                                      const Eigen::Vector2d& pushrodPositions,
                                                      const Eigen::Vector2d& torques) const;
  TAMO_PUSHROD_INLINE Eigen::Vector2d torqueFromForce(const RodStates& s, const Roles& r,
                                                      const Eigen::Vector2d& pushrodPositions,
                                                      const Eigen::Vector2d& forces) const;

  // Role-ordered vectors to and from the fixed (q1, q2) and (rod 0, rod 1) order.
  TAMO_PUSHROD_INLINE static Eigen::Vector2d jointsFixed(const Eigen::Vector2d& v, const Roles& r);
  TAMO_PUSHROD_INLINE static Eigen::Vector2d jointsByRole(const Eigen::Vector2d& fixed, const Roles& r);
  TAMO_PUSHROD_INLINE static Eigen::Vector2d rodsFixed(const Eigen::Vector2d& v, const Roles& r);
  TAMO_PUSHROD_INLINE static Eigen::Vector2d rodsByRole(const Eigen::Vector2d& fixed, const Roles& r);
  TAMO_PUSHROD_INLINE static pushrod::Trig trigOfRoles(const Eigen::Vector2d& angles, const Roles& r);

  TAMO_PUSHROD_INLINE static Eigen::Matrix2d inverseOf(const Eigen::Matrix2d& m);

  Roles roles_;
  mutable Pose poses_[2];
  mutable int recent_ = 0;  // the pose used last
  // The rod length and 0.5 / length, worked out when the length is new.
  mutable double halfInverseOf_[2] = { std::nan(""), 0.0 };
};

}  // namespace robot_transmission_interface

#endif
