#ifndef TAMO_TRANSMISSIONS_TORSO_PUSHROD_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_TORSO_PUSHROD_TRANSMISSION_H

#include <cstddef>
#include <map>
#include <string>

#include <Eigen/Dense>

#include <tamo_transmissions/PushrodKinematics.h>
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
 * The torso's two joints (roll, pitch) driven by a left and a right pushrod
 * whose axes tilt from straight down towards -x. Points are in the frame of
 * the link carrying the actuators: +y to the robot's left, +z from the driven
 * link towards the rod bases; the driven link turns by the negated angles.
 * Joint order of the matrices: roll, pitch; pushrod order: left, right.
 */
class TorsoPushrodTransmission : public transmission_interface::Transmission,
                                 public PushrodKinematics<TorsoPushrodTransmission>
{
public:
  TorsoPushrodTransmission();
  TorsoPushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                           std::map<std::string, unsigned int> roleToJointIndex, bool useFutek);
  ~TorsoPushrodTransmission() override;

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
  // a new list of two numbers out (actuator role order).
  boost::python::list getPushrodPositionsPython(boost::python::list angles) const;
  boost::python::list getPushrodVelocitiesPython(boost::python::list angles, boost::python::list rates) const;
  boost::python::list getPushrodForcesPython(boost::python::list angles, boost::python::list torques) const;

  std::map<std::string, unsigned int> roleToActuatorIndex;
  std::map<std::string, unsigned int> roleToJointIndex;
  bool useJacobian;
  // Forces along the rods (load cells) when true, along the actuator axes when false.
  bool useFutek;
  double rodLength;
  // Each rod's axis is (-sin, 0, -cos) of its own tilt.
  double rodAxisCosLeft;
  double rodAxisSinLeft;
  double rodAxisCosRight;
  double rodAxisSinRight;
  Eigen::Vector3d jointAxisOffset;
  Eigen::Vector3d distalPointLeft;
  Eigen::Vector3d distalPointRight;
  Eigen::Vector3d rodBaseLeft;
  // The tilt angles themselves; the kinematics use the stored sines and cosines.
  double rodTiltLeft;
  double rodTiltRight;
  Eigen::Vector3d rodBaseRight;

private:
  friend class PushrodKinematics<TorsoPushrodTransmission>;

  inline static const std::string jointRoles[2] = { "roll", "pitch" };
  inline static const std::string actuatorRoles[2] = { "left", "right" };
  // roll <- left, pitch <- right
  inline static constexpr int positionPairs[2][2] = { { 0, 0 }, { 1, 1 } };

  void setGeometry();
  TAMO_PUSHROD_INLINE pushrod::RodPose rodPose(const Eigen::Vector3d& a, const pushrod::Trig& t) const;
  TAMO_PUSHROD_INLINE Eigen::Vector3d rodAxis(int rod) const;
  bool forcesAlongRods() const { return useFutek; }
  bool mirrorsPushrodSide() const { return false; }
};

extern template class PushrodKinematics<TorsoPushrodTransmission>;

}  // namespace robot_transmission_interface

#endif
