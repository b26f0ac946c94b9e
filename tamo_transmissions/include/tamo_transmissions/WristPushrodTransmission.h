#ifndef TAMO_TRANSMISSIONS_WRIST_PUSHROD_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_WRIST_PUSHROD_TRANSMISSION_H

#include <map>
#include <string>

#include <tamo_transmissions/PushrodTransmission.h>
#include <tamo_transmissions/RobotSide.h>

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
 * A wrist's two joints (roll, pitch) driven by a bottom and a top pushrod that
 * move along d = (0, -1, 0); the four tilt members are not read. In the member
 * names Left stands for the bottom rod and Right for the top rod. The hand
 * turns by pitch about z, is shifted by the axis offset, then turns by roll
 * about x. Joint order of the matrices: roll, pitch; pushrod order: bottom,
 * top. Position pass-through: roll <- top, pitch <- bottom. Forces always run
 * along the rods. The kinematics do not read the side; the mappings between
 * actuator and joint values mirror the pushrod side of a left wrist.
 */
class WristPushrodTransmission : public PushrodTransmission<WristPushrodTransmission>
{
public:
  // A right wrist.
  WristPushrodTransmission();
  explicit WristPushrodTransmission(RobotSide::Side side);
  WristPushrodTransmission(RobotSide::Side side, std::map<std::string, unsigned int> roleToActuatorIndex,
                           std::map<std::string, unsigned int> roleToJointIndex);
  ~WristPushrodTransmission() override;

  // The Python module's methods: lists of two numbers in (joint role order),
  // a new list of two numbers out (actuator role order). A left wrist's
  // results are negated.
  boost::python::list getPushrodPositionsPython(boost::python::list angles) const;
  boost::python::list getPushrodVelocitiesPython(boost::python::list angles, boost::python::list rates) const;
  boost::python::list getPushrodForcesPython(boost::python::list angles, boost::python::list torques) const;

  RobotSide::Side side;

private:
  friend class PushrodKinematics<WristPushrodTransmission>;

  inline static const std::string jointRoles[2] = { "roll", "pitch" };
  inline static const std::string actuatorRoles[2] = { "bottom", "top" };
  inline static constexpr int positionPairs[2][2] = { { 0, 1 }, { 1, 0 } };

  Eigen::Vector3d rodPoint(const Eigen::Vector3d& a, const pushrod::Trig& t) const;
  pushrod::RodTurns rodTurns(const Eigen::Vector3d& a, const pushrod::Trig& t, const Eigen::Vector3d& p) const;
  Eigen::Vector3d rodAxis(int) const { return Eigen::Vector3d(0.0, -1.0, 0.0); }
  bool forcesAlongRods() const { return true; }
  bool mirrorsPushrodSide() const { return side == RobotSide::LEFT; }
};

extern template class PushrodKinematics<WristPushrodTransmission>;
extern template class PushrodTransmission<WristPushrodTransmission>;

}  // namespace robot_transmission_interface

#endif
