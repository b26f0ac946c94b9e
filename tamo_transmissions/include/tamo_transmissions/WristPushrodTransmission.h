#ifndef TAMO_TRANSMISSIONS_WRIST_PUSHROD_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_WRIST_PUSHROD_TRANSMISSION_H

#include <cstddef>
#include <map>
#include <string>

#include <Eigen/Dense>

#include <tamo_transmissions/PushrodKinematics.h>
#include <tamo_transmissions/RobotSide.h>
#include <transmission_interface/transmission.h>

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
 * move along -y. In the member names Left stands for the bottom rod and Right
 * for the top rod. Joint order of the matrices: roll, pitch; pushrod order:
 * bottom, top. The kinematics do not read the side; the mappings between
 * actuator and joint values mirror the pushrod side of a left wrist.
 */
class WristPushrodTransmission : public transmission_interface::Transmission,
                                 public PushrodKinematics<WristPushrodTransmission>
{
public:
  // A right wrist.
  WristPushrodTransmission();
  explicit WristPushrodTransmission(RobotSide::Side side);
  WristPushrodTransmission(RobotSide::Side side, std::map<std::string, unsigned int> roleToActuatorIndex,
                           std::map<std::string, unsigned int> roleToJointIndex);
  ~WristPushrodTransmission() override;

  void actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                             transmission_interface::JointData& jnt_data) override;
  void actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                               transmission_interface::JointData& jnt_data) override;
  void actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                               transmission_interface::JointData& jnt_data) override;
  void jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                             transmission_interface::ActuatorData& act_data) override;
  void jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                               transmission_interface::ActuatorData& act_data) override;
  void jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                               transmission_interface::ActuatorData& act_data) override;

  std::size_t numActuators() const override { return 2; }
  std::size_t numJoints() const override { return 2; }

  // The Python module's methods: lists of two numbers in (joint role order),
  // a new list of two numbers out (actuator role order). A left wrist's
  // results are negated.
  boost::python::list getPushrodPositionsPython(boost::python::list angles) const;
  boost::python::list getPushrodVelocitiesPython(boost::python::list angles, boost::python::list rates) const;
  boost::python::list getPushrodForcesPython(boost::python::list angles, boost::python::list torques) const;

  RobotSide::Side side;
  std::map<std::string, unsigned int> roleToActuatorIndex;
  std::map<std::string, unsigned int> roleToJointIndex;
  bool useJacobian;
  double rodLength;
  // Not read: the wrist's rods move along -y.
  double rodAxisCosLeft;
  double rodAxisSinLeft;
  double rodAxisCosRight;
  double rodAxisSinRight;
  Eigen::Vector3d jointAxisOffset;
  Eigen::Vector3d distalPointLeft;
  Eigen::Vector3d distalPointRight;
  Eigen::Vector3d rodBaseLeft;
  Eigen::Vector3d rodBaseRight;

private:
  friend class PushrodKinematics<WristPushrodTransmission>;

  inline static const std::string jointRoles[2] = { "roll", "pitch" };
  inline static const std::string actuatorRoles[2] = { "bottom", "top" };
  // roll <- top, pitch <- bottom
  inline static constexpr int positionPairs[2][2] = { { 0, 1 }, { 1, 0 } };

  void setGeometry();
  TAMO_PUSHROD_INLINE pushrod::RodPose rodPose(const Eigen::Vector3d& a, const pushrod::Trig& t) const;
  Eigen::Vector3d rodAxis(int) const { return Eigen::Vector3d(0.0, -1.0, 0.0); }
  bool forcesAlongRods() const { return true; }
  bool mirrorsPushrodSide() const { return side == RobotSide::LEFT; }
};

extern template class PushrodKinematics<WristPushrodTransmission>;

}  // namespace robot_transmission_interface

#endif
