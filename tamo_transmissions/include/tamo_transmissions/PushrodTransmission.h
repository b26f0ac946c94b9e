#ifndef TAMO_TRANSMISSIONS_PUSHROD_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_PUSHROD_TRANSMISSION_H

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include <tamo_transmissions/JointAngleCarriers.h>
#include <tamo_transmissions/PushrodKinematics.h>
#include <transmission_interface/transmission.h>

namespace robot_transmission_interface
{
namespace pushrod
{
// The fixed geometry of one linkage (see PushrodTransmission's members).
struct Geometry
{
  double length;
  double axisCos[2], axisSin[2];  // rod 0 (Left), rod 1 (Right)
  Eigen::Vector3d offset;
  Eigen::Vector3d distal[2], base[2];
};
}  // namespace pushrod

/**
 * \brief A ros_control transmission of two joints driven by two linear
 * pushrods: the data and the six mappings that the ankle, torso and wrist
 * share; Derived supplies its roles, rotations and rod axes (see
 * PushrodKinematics).
 *
 * Mappings (q joint angles, x pushrod positions, J = dx/dq, M the map from
 * pushrod forces F to joint torques tau, tau = M F):
 *
 * |          | actuator to joint         | joint to actuator              |
 * |----------|---------------------------|--------------------------------|
 * | position | q_j = angle the paired    | x = x(q)                       |
 * |          | actuator carries          |                                |
 * | velocity | qdot = J^-1 xdot at the   | xdot = J qdot at the joint     |
 * |          | joint positions           | state positions                |
 * | effort   | tau = M F at the angles   | F = M^-1 tau (forces along the |
 * |          | the actuators carry       | rods) or J^-T tau (along the   |
 * |          |                           | actuator axes)                 |
 *
 * \pre Every data vector handed to a mapping holds two valid pointers.
 * Lengths in m, angles in rad, forces in N, torques in N·m. Calls on one
 * object must not overlap: the mappings keep the poses they met.
 */
template <class Derived>
class PushrodTransmission : public transmission_interface::Transmission,
                            public PushrodKinematics<Derived>,
                            public JointAngleCarriers
{
public:
  ~PushrodTransmission() override = default;

  // Defined beside the kinematics, whose pose computation each goes through.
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

  /** \brief The position pass-through, by index, as the mappings use it. */
  std::vector<std::size_t> angleCarriers() const override
  {
    std::vector<std::size_t> carriers(2);
    for (const auto& pair : this->passThrough_)
      carriers.at(pair[0]) = pair[1];
    return carriers;
  }

  // Role name to the index of that actuator (joint) in every pushrod-side
  // (joint-side) vector; read once, when the transmission is built.
  std::map<std::string, unsigned int> roleToActuatorIndex;
  std::map<std::string, unsigned int> roleToJointIndex;
  // Which of the two equal force-map constructions is used.
  bool useJacobian;
  // L, the length of each rod.
  double rodLength;
  // Cosine and sine of each rod axis's tilt from straight down.
  double rodAxisCosLeft;
  double rodAxisSinLeft;
  double rodAxisCosRight;
  double rodAxisSinRight;
  // t, the offset between the two joint axes.
  Eigen::Vector3d jointAxisOffset;
  // Each rod's attachment point on the driven link at zero angles.
  Eigen::Vector3d distalPointLeft;
  Eigen::Vector3d distalPointRight;
  // The reference point of each actuator's axis.
  Eigen::Vector3d rodBaseLeft;
  Eigen::Vector3d rodBaseRight;

protected:
  PushrodTransmission(const pushrod::Geometry& g, std::map<std::string, unsigned int> actuatorRoles,
                      std::map<std::string, unsigned int> jointRoles, bool useJacobian)
    : roleToActuatorIndex(std::move(actuatorRoles)),
      roleToJointIndex(std::move(jointRoles)),
      useJacobian(useJacobian),
      rodLength(g.length),
      rodAxisCosLeft(g.axisCos[0]),
      rodAxisSinLeft(g.axisSin[0]),
      rodAxisCosRight(g.axisCos[1]),
      rodAxisSinRight(g.axisSin[1]),
      jointAxisOffset(g.offset),
      distalPointLeft(g.distal[0]),
      distalPointRight(g.distal[1]),
      rodBaseLeft(g.base[0]),
      rodBaseRight(g.base[1])
  {
    this->resolveRoles(roleToActuatorIndex, roleToJointIndex);
  }
};

}  // namespace robot_transmission_interface

#endif
