/*
 * Supplies the ankle's geometry and its two pose hooks to the shared pushrod kinematics, and
 * instantiates the kinematics and transmission templates for the ankle. The first joint angle (s1,
 * c1) turns about y and the second (s2, c2) about x: a distal point is turned about x, shifted by
 * the joint axis offset, then turned about y. rodPoint gives that point and rodTurns its two
 * derivatives, which poseAt combines into each rod's equation.
 */
#include <tamo_transmissions/AnklePushrodTransmission.h>

#include <utility>

#include "PushrodKinematicsImpl.h"

namespace robot_transmission_interface
{
namespace
{
// The left and right vectors of each pair differ only in the sign of y, so the two rods mirror
// each other across the x-z plane.
const pushrod::Geometry kAnkleGeometry = {
  0.104965,
  { 1.0, 1.0 },
  { 0.0, 0.0 },
  Eigen::Vector3d(0.0, 0.0, 0.0),
  { Eigen::Vector3d(-0.0362189, 0.0413004, 0.0176054), Eigen::Vector3d(-0.0362189, -0.0413004, 0.0176054) },
  { Eigen::Vector3d(-0.0292628, 0.0412737, 0.12234), Eigen::Vector3d(-0.0292628, -0.0412737, 0.12234) }
};
}  // namespace

// Both flags true: forces along the rods, actuators left then right, joints pitch then roll.
AnklePushrodTransmission::AnklePushrodTransmission() : AnklePushrodTransmission(true, true) {}

AnklePushrodTransmission::AnklePushrodTransmission(const bool& useFutek, const bool& useJacobian)
  : PushrodTransmission(kAnkleGeometry, { { "left", 0 }, { "right", 1 } }, { { "pitch", 0 }, { "roll", 1 } }, useJacobian),
    useFutek(useFutek)
{
}

AnklePushrodTransmission::AnklePushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                                                   std::map<std::string, unsigned int> roleToJointIndex, bool useFutek)
  : PushrodTransmission(kAnkleGeometry, std::move(roleToActuatorIndex), std::move(roleToJointIndex), true),
    useFutek(useFutek)
{
}

AnklePushrodTransmission::~AnklePushrodTransmission() = default;

inline Eigen::Vector3d AnklePushrodTransmission::rodPoint(const Eigen::Vector3d& a, const pushrod::Trig& t) const
{
  const Eigen::Vector3d w =
      jointAxisOffset + Eigen::Vector3d(a.x(), t.c2 * a.y() - t.s2 * a.z(), t.s2 * a.y() + t.c2 * a.z());
  return Eigen::Vector3d(t.c1 * w.x() + t.s1 * w.z(), w.y(), -t.s1 * w.x() + t.c1 * w.z());
}

inline pushrod::RodTurns AnklePushrodTransmission::rodTurns(const Eigen::Vector3d& a, const pushrod::Trig& t,
                                                            const Eigen::Vector3d& p) const
{
  // d(Rx(q2) a)/dq2, turned by pitch.
  const Eigen::Vector3d v(0.0, -t.s2 * a.y() - t.c2 * a.z(), t.c2 * a.y() - t.s2 * a.z());
  // The turn about y is applied last, so dp/dq1 is the y unit vector crossed with p, (0,1,0) × p =
  // (pz, 0, -px); the axis offset is constant and drops out of both derivatives.
  return pushrod::RodTurns{ Eigen::Vector3d(p.z(), 0.0, -p.x()),
                            Eigen::Vector3d(t.c1 * v.x() + t.s1 * v.z(), v.y(), -t.s1 * v.x() + t.c1 * v.z()) };
}

template class PushrodKinematics<AnklePushrodTransmission>;
template class PushrodTransmission<AnklePushrodTransmission>;

}  // namespace robot_transmission_interface
