#ifndef TAMO_TRANSMISSIONS_ANKLE_PUSHROD_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_ANKLE_PUSHROD_TRANSMISSION_H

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
 * An ankle's two joints (pitch, roll) driven by a left and a right pushrod
 * that move straight down. Points are in the shank frame: origin on the pitch
 * axis, +y to the robot's left, +z from the foot towards the rod bases.
 * Joint order of the matrices: pitch, roll; pushrod order: left, right.
 */
class AnklePushrodTransmission : public transmission_interface::Transmission,
                                 public PushrodKinematics<AnklePushrodTransmission>
{
public:
  AnklePushrodTransmission();
  AnklePushrodTransmission(const bool& useFutek, const bool& useJacobian);
  AnklePushrodTransmission(std::map<std::string, unsigned int> roleToActuatorIndex,
                           std::map<std::string, unsigned int> roleToJointIndex, bool useFutek);
  ~AnklePushrodTransmission() override;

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
  // Not read: the ankle's rods move straight down.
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
  friend class PushrodKinematics<AnklePushrodTransmission>;

  inline static const std::string jointRoles[2] = { "pitch", "roll" };
  inline static const std::string actuatorRoles[2] = { "left", "right" };
  // pitch <- right, roll <- left
  inline static constexpr int positionPairs[2][2] = { { 0, 1 }, { 1, 0 } };

  void setGeometry();
  TAMO_PUSHROD_INLINE pushrod::RodPose rodPose(const Eigen::Vector3d& a, const pushrod::Trig& t) const;
  Eigen::Vector3d rodAxis(int) const { return Eigen::Vector3d(0.0, 0.0, -1.0); }
  bool forcesAlongRods() const { return useFutek; }
  bool mirrorsPushrodSide() const { return false; }
};

extern template class PushrodKinematics<AnklePushrodTransmission>;

}  // namespace robot_transmission_interface

#endif
