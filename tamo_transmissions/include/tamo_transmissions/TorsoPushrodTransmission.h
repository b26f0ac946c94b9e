#ifndef TAMO_TRANSMISSIONS_TORSO_PUSHROD_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_TORSO_PUSHROD_TRANSMISSION_H

#include <map>
#include <string>

#include <tamo_transmissions/PushrodTransmission.h>

namespace boost
{
namespace python
{
class list;
}
}  // namespace boost

namespace robot_transmission_interface
{
/**
 * The torso's two joints (roll, pitch) driven by a left and a right pushrod
 * whose axes tilt from straight down towards -x: d_k = (-sin, 0, -cos) of
 * rod k's stored tilt. Points are in the frame of the link carrying the
 * actuators: +y to the robot's left, +z from the driven link towards the rod
 * bases; the driven link turns by the negated pitch about y, is shifted by the
 * axis offset, then turns by the negated roll about x.
 * Joint order of the matrices: roll, pitch; pushrod order: left, right.
 * Position pass-through: roll <- left, pitch <- right.
 */
class TorsoPushrodTransmission : public PushrodTransmission<TorsoPushrodTransmission>
{
public:
  TorsoPushrodTransmission();
  TorsoPushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                           std::map<std::string, unsigned int> roleToJointIndex, bool useFutek);
  ~TorsoPushrodTransmission() override;

  // The Python module's methods: lists of two numbers in (joint role order),
  // a new list of two numbers out (actuator role order).
  boost::python::list getPushrodPositionsPython(boost::python::list angles) const;
  boost::python::list getPushrodVelocitiesPython(boost::python::list angles, boost::python::list rates) const;
  boost::python::list getPushrodForcesPython(boost::python::list angles, boost::python::list torques) const;

  // Forces along the rods (load cells) when true, along the actuator axes when false.
  bool useFutek;
  // The tilt angles themselves (rad); the kinematics use the stored sines and cosines.
  double rodTiltLeft;
  double rodTiltRight;

private:
  friend class PushrodKinematics<TorsoPushrodTransmission>;

  inline static const std::string jointRoles[2] = { "roll", "pitch" };
  inline static const std::string actuatorRoles[2] = { "left", "right" };
  inline static constexpr int positionPairs[2][2] = { { 0, 0 }, { 1, 1 } };

  Eigen::Vector3d rodPoint(const Eigen::Vector3d& a, const pushrod::Trig& t) const;
  pushrod::RodTurns rodTurns(const Eigen::Vector3d& a, const pushrod::Trig& t, const Eigen::Vector3d& p) const;
  Eigen::Vector3d rodAxis(int rod) const;
  bool forcesAlongRods() const { return useFutek; }
  bool mirrorsPushrodSide() const { return false; }
};

extern template class PushrodKinematics<TorsoPushrodTransmission>;
extern template class PushrodTransmission<TorsoPushrodTransmission>;

}  // namespace robot_transmission_interface

#endif
