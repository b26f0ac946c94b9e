/*
 * Defines the torso's pushrod transmission by supplying a fixed geometry and per-rod kinematic
 * members to the shared PushrodKinematics and PushrodTransmission templates. Both templates are
 * explicitly instantiated here for this class. The default constructor maps the left and right
 * actuators and the roll and pitch joints to indices 0 and 1. rodPoint places an attachment point
 * by a pitch rotation, an offset and then a roll rotation; rodTurns gives that point's derivatives
 * with respect to both angles.
 */
#include <tamo_transmissions/TorsoPushrodTransmission.h>

#include <utility>

#include "PushrodKinematicsImpl.h"

namespace robot_transmission_interface
{
namespace
{
// Both rods tilt by 0.41888 rad.
const double kTilt = 0.41888;
// The second and third pairs are the cosine and sine of kTilt for each rod (cos 0.41888 ≈ 0.9135,
// sin 0.41888 ≈ 0.4067). The two rods' points differ only in the sign of y.
const pushrod::Geometry kTorsoGeometry = {
  0.131,
  { 0.9135450592349325, 0.9135450592349325 },
  { 0.40673753791289496, 0.40673753791289496 },
  Eigen::Vector3d(0.0, 0.0, -0.02032),
  { Eigen::Vector3d(-0.0762013, 0.0508029, 0.0), Eigen::Vector3d(-0.0762013, -0.0508029, 0.0) },
  { Eigen::Vector3d(-0.00598423, 0.0698512, 0.0886197), Eigen::Vector3d(-0.00598423, -0.0698512, 0.0886197) }
};
}  // namespace

TorsoPushrodTransmission::TorsoPushrodTransmission()
  : TorsoPushrodTransmission({ { "left", 0 }, { "right", 1 } }, { { "roll", 0 }, { "pitch", 1 } }, true)
{
}

TorsoPushrodTransmission::TorsoPushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                                                   std::map<std::string, unsigned int> roleToJointIndex, bool useFutek)
  : PushrodTransmission(kTorsoGeometry, std::move(roleToActuatorIndex), std::move(roleToJointIndex), true),
    useFutek(useFutek),
    rodTiltLeft(kTilt),
    rodTiltRight(kTilt)
{
}

TorsoPushrodTransmission::~TorsoPushrodTransmission() = default;

inline Eigen::Vector3d TorsoPushrodTransmission::rodAxis(int rod) const
{
  // Rod 0 selects the left values; any other index gives the right ones. The axis lies in the x-z
  // plane with negative x and z components set by the rod's tilt.
  return rod == 0 ? Eigen::Vector3d(-rodAxisSinLeft, 0.0, -rodAxisCosLeft) :
                    Eigen::Vector3d(-rodAxisSinRight, 0.0, -rodAxisCosRight);
}

inline Eigen::Vector3d TorsoPushrodTransmission::rodPoint(const Eigen::Vector3d& a, const pushrod::Trig& t) const
{
  // a is rotated by Ry(-q2) using c2/s2 and shifted by jointAxisOffset. The next line then applies
  // Rx(-q1) using c1/s1.
  const Eigen::Vector3d w =
      jointAxisOffset + Eigen::Vector3d(t.c2 * a.x() - t.s2 * a.z(), a.y(), t.s2 * a.x() + t.c2 * a.z());
  return Eigen::Vector3d(w.x(), t.c1 * w.y() + t.s1 * w.z(), -t.s1 * w.y() + t.c1 * w.z());
}

inline pushrod::RodTurns TorsoPushrodTransmission::rodTurns(const Eigen::Vector3d& a, const pushrod::Trig& t,
                                                            const Eigen::Vector3d& p) const
{
  // d(Ry(-q2) a)/dq2, turned by the negated roll.
  const Eigen::Vector3d v(-t.s2 * a.x() - t.c2 * a.z(), 0.0, t.c2 * a.x() - t.s2 * a.z());
  // The first vector is the q1 derivative of Rx(-q1)w, which works out to (0, p.z, -p.y) from p
  // itself. The second is the q2 derivative computed above.
  return pushrod::RodTurns{ Eigen::Vector3d(0.0, p.z(), -p.y()),
                            Eigen::Vector3d(v.x(), t.c1 * v.y() + t.s1 * v.z(), -t.s1 * v.y() + t.c1 * v.z()) };
}

// These instantiations compile the template bodies from PushrodKinematicsImpl.h once, here, for
// this transmission.
template class PushrodKinematics<TorsoPushrodTransmission>;
template class PushrodTransmission<TorsoPushrodTransmission>;

}  // namespace robot_transmission_interface
