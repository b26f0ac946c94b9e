#ifndef TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_H
#define TAMO_TRANSMISSIONS_PUSHROD_KINEMATICS_H

#include <cmath>
#include <map>
#include <string>

#include <Eigen/Dense>

#include <transmission_interface/transmission.h>

// The shared helpers are folded into each map, which runs every control cycle.
#define TAMO_PUSHROD_INLINE __attribute__((always_inline))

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

// A rod's distal point p and its partial derivatives by q1 and q2.
struct RodPose
{
  Eigen::Vector3d p;
  Eigen::Vector3d dp1;
  Eigen::Vector3d dp2;
};

// Dot product of two points, written out so that it always folds into the maps.
TAMO_PUSHROD_INLINE inline double dot(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
  return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

// A role's index in a role map; a role the map lacks reads as index 0. Role
// maps hold two short names: a scan that compares lengths, then characters,
// beats a tree search here.
TAMO_PUSHROD_INLINE inline unsigned int roleIndex(const std::map<std::string, unsigned int>& roles,
                                                  const std::string& role)
{
  for (const auto& entry : roles)
  {
    const std::string& name = entry.first;
    if (name.size() != role.size())
      continue;
    std::size_t i = 0;
    while (i < name.size() && name[i] == role[i])
      ++i;
    if (i == name.size())
      return entry.second;
  }
  return 0u;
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
 * - rodPose(a, trig): where the distal point a sits and how it moves;
 * - rodAxis(k): unit axis of actuator k; forcesAlongRods(): the force path;
 * - pushrodSign(): -1 where the pushrod side runs mirrored (a left wrist), else 1.
 *
 * Matrices always have the fixed order (q1, q2) and (rod 0, rod 1); vectors
 * are read and written through the role maps. Nothing is checked: poses out
 * of reach give NaN, singular matrices infinite or NaN entries.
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
  // The six mappings between the robot's actuator and joint values.
  void mapActuatorToJointEffort(const transmission_interface::ActuatorData& act,
                                transmission_interface::JointData& jnt) const;
  void mapActuatorToJointVelocity(const transmission_interface::ActuatorData& act,
                                  transmission_interface::JointData& jnt) const;
  void mapActuatorToJointPosition(const transmission_interface::ActuatorData& act,
                                  transmission_interface::JointData& jnt) const;
  void mapJointToActuatorEffort(const transmission_interface::JointData& jnt,
                                transmission_interface::ActuatorData& act) const;
  void mapJointToActuatorVelocity(const transmission_interface::JointData& jnt,
                                  transmission_interface::ActuatorData& act) const;
  void mapJointToActuatorPosition(const transmission_interface::JointData& jnt,
                                  transmission_interface::ActuatorData& act) const;

private:
  // One rod at one pose: its pushrod equation x^2 + B x + (C - L^2) = 0,
  // with B = -2 d.(p - b) and C = |p - b|^2, and their derivatives.
  struct RodState
  {
    Eigen::Vector3d pb;    // p - b
    Eigen::Vector3d axis;  // d
    Eigen::Vector3d dp1, dp2;
    double B, C, D;
    double dB1, dB2, dC1, dC2;
  };
  struct RodStates
  {
    RodState rod[2];
  };

  // Indices of the roles of q1, q2 and of rods 0, 1, looked up once per call.
  struct Roles
  {
    unsigned int joint[2];
    unsigned int rod[2];
  };

  const Derived& self() const { return static_cast<const Derived&>(*this); }
  TAMO_PUSHROD_INLINE Roles roles() const;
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
};

}  // namespace robot_transmission_interface

#endif
