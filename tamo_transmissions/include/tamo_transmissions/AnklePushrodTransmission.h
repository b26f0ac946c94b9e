#ifndef TAMO_TRANSMISSIONS_ANKLE_PUSHROD_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_ANKLE_PUSHROD_TRANSMISSION_H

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
 * An ankle's two joints (pitch, roll) driven by a left and a right pushrod
 * that move straight down, d = (0, 0, -1); the four tilt members are not
 * read. Points are in the shank frame: origin on the pitch axis, +y to the
 * robot's left, +z from the foot towards the rod bases. The foot turns by roll
 * about x, is shifted by the axis offset, then turns by pitch about y.
 * Joint order of the matrices: pitch, roll; pushrod order: left, right.
 * Position pass-through: pitch <- right, roll <- left.
 */
class AnklePushrodTransmission : public PushrodTransmission<AnklePushrodTransmission>
{
public:
  AnklePushrodTransmission();
  AnklePushrodTransmission(const bool& useFutek, const bool& useJacobian);
  AnklePushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                           std::map<std::string, unsigned int> roleToJointIndex, bool useFutek);
  ~AnklePushrodTransmission() override;

  // The Python module's methods: lists of two numbers in (joint role order),
  // a new list of two numbers out (actuator role order).
  boost::python::list getPushrodPositionsPython(boost::python::list angles) const;
  boost::python::list getPushrodVelocitiesPython(boost::python::list angles, boost::python::list rates) const;
  boost::python::list getPushrodForcesPython(boost::python::list angles, boost::python::list torques) const;

  // Forces along the rods (load cells) when true, along the actuator axes when false.
  bool useFutek;

private:
  friend class PushrodKinematics<AnklePushrodTransmission>;

  inline static const std::string jointRoles[2] = { "pitch", "roll" };
  inline static const std::string actuatorRoles[2] = { "left", "right" };
  inline static constexpr int positionPairs[2][2] = { { 0, 1 }, { 1, 0 } };

  Eigen::Vector3d rodPoint(const Eigen::Vector3d& a, const pushrod::Trig& t) const;
  pushrod::RodTurns rodTurns(const Eigen::Vector3d& a, const pushrod::Trig& t, const Eigen::Vector3d& p) const;
  Eigen::Vector3d rodAxis(int) const { return Eigen::Vector3d(0.0, 0.0, -1.0); }
  bool forcesAlongRods() const { return useFutek; }
  bool mirrorsPushrodSide() const { return false; }
};

extern template class PushrodKinematics<AnklePushrodTransmission>;
extern template class PushrodTransmission<AnklePushrodTransmission>;

}  // namespace robot_transmission_interface

#endif
