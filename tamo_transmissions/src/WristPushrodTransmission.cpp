/*
 * Gives the wrist its pushrod geometry and the two wrist-specific kinematic pieces that the shared
 * PushrodKinematics and PushrodTransmission templates use; both templates are instantiated here
 * for this class. rodPoint carries a rod-end point through a rotation about z by the second angle,
 * the joint axis offset, and a rotation about x by the first angle. rodTurns gives that point's
 * derivatives with respect to both angles. The constructors default to the right side, actuator
 * roles bottom 0 and top 1, and joint roles roll 0 and pitch 1.
 */
#include <tamo_transmissions/WristPushrodTransmission.h>

#include <utility>

#include "PushrodKinematicsImpl.h"

namespace robot_transmission_interface
{
namespace
{
// The two rod bases are not mirror images (y 0.0366928 and 0.0366926).
const pushrod::Geometry kWristGeometry = {
  0.0381364,
  { 1.0, 1.0 },
  { 0.0, 0.0 },
  Eigen::Vector3d(0.0, 0.0, 0.0),
  { Eigen::Vector3d(-0.0282575, -0.0000254, -0.0254), Eigen::Vector3d(-0.0282575, -0.0000254, 0.0254) },
  { Eigen::Vector3d(-0.0263549, 0.0366928, -0.015455), Eigen::Vector3d(-0.0263549, 0.0366926, 0.015455) }
};
}  // namespace

WristPushrodTransmission::WristPushrodTransmission() : WristPushrodTransmission(RobotSide::RIGHT) {}

WristPushrodTransmission::WristPushrodTransmission(RobotSide::Side side)
  : WristPushrodTransmission(side, { { "bottom", 0 }, { "top", 1 } }, { { "roll", 0 }, { "pitch", 1 } })
{
}

WristPushrodTransmission::WristPushrodTransmission(RobotSide::Side side,
                                                   std::map<std::string, unsigned int> roleToActuatorIndex,
                                                   std::map<std::string, unsigned int> roleToJointIndex)
  : PushrodTransmission(kWristGeometry, std::move(roleToActuatorIndex), std::move(roleToJointIndex), true), side(side)
{
}

WristPushrodTransmission::~WristPushrodTransmission() = default;

// Computes Rx(q1)·(jointAxisOffset + Rz(q2)·a), with t holding the sines and cosines of both
// angles. With q1 = q2 = 0 the result is jointAxisOffset + a; at other angles, x passes through
// the roll step unchanged while y and z are rotated.
inline Eigen::Vector3d WristPushrodTransmission::rodPoint(const Eigen::Vector3d& a, const pushrod::Trig& t) const
{
  const Eigen::Vector3d w =
      jointAxisOffset + Eigen::Vector3d(t.c2 * a.x() - t.s2 * a.y(), t.s2 * a.x() + t.c2 * a.y(), a.z());
  return Eigen::Vector3d(w.x(), t.c1 * w.y() - t.s1 * w.z(), t.s1 * w.y() + t.c1 * w.z());
}

inline pushrod::RodTurns WristPushrodTransmission::rodTurns(const Eigen::Vector3d& a, const pushrod::Trig& t,
                                                            const Eigen::Vector3d& p) const
{
  // d(Rz(q2) a)/dq2, turned by roll.
  const Eigen::Vector3d v(-t.s2 * a.x() - t.c2 * a.y(), t.c2 * a.x() - t.s2 * a.y(), 0.0);
  // The first derivative is the x axis crossed with the rotated point p: (1,0,0) × (px,py,pz) =
  // (0, -pz, py). The second is the q2 derivative, carried through the same roll rotation as the
  // point.
  return pushrod::RodTurns{ Eigen::Vector3d(0.0, -p.z(), p.y()),
                            Eigen::Vector3d(v.x(), t.c1 * v.y() - t.s1 * v.z(), t.s1 * v.y() + t.c1 * v.z()) };
}

// Explicit instantiations make this unit compile the template definitions from
// PushrodKinematicsImpl.h for the wrist class.
template class PushrodKinematics<WristPushrodTransmission>;
template class PushrodTransmission<WristPushrodTransmission>;

}  // namespace robot_transmission_interface
