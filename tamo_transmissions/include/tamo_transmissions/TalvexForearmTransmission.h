#ifndef TAMO_TRANSMISSIONS_TALVEX_FOREARM_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_TALVEX_FOREARM_TRANSMISSION_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include <tamo_transmissions/RobotSide.h>
#include <tamo_transmissions/WristPushrodTransmission.h>
#include <transmission_interface/transmission.h>

namespace robot_transmission_interface
{
/**
 * One forearm-controller actuator driving the wrist's roll and pitch and the
 * thumb's roll and first pitch joint (roles "wristRoll", "wristPitch",
 * "thumbRoll", "thumbPitch1").
 *
 * The actuator lends one pointer per quantity, to the first of four
 * consecutive values:
 *   value  state (actuator to joint)        command (joint to actuator)
 *   0      wristRoll                        a wrist pushrod (by side)
 *   1      wristPitch (position and         the other wrist pushrod
 *          velocity negated, effort not)
 *   2      thumbRoll                        thumbRoll
 *   3      thumbPitch1                      thumbPitch1
 * Pushrod positions and forces are placed by side: a right forearm sends
 * (-top, -bottom), a left one (bottom, top). Pushrod velocities go as
 * (bottom, top) on either side; the forearm controller expects exactly this.
 *
 * Role lookups add a missing role with joint 0. Calls on one object must not
 * overlap: they share the scratch vectors.
 */
class TalvexForearmTransmission : public transmission_interface::Transmission
{
public:
  TalvexForearmTransmission(RobotSide::Side side, std::map<std::string, unsigned int> roleToJointIndex);
  ~TalvexForearmTransmission() override;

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

  std::size_t numActuators() const override { return 1; }
  std::size_t numJoints() const override { return 4; }

  std::map<std::string, unsigned int> roleToJointIndex;
  // Scratch of the last call; element 0 roll, 1 pitch.
  Eigen::Vector2d wristAngles;
  Eigen::Vector2d wristRates;
  Eigen::Vector2d wristTorques;
  // Scratch of the last call; element 0 the bottom pushrod, 1 the top one.
  Eigen::Vector2d pushrodPositions;
  Eigen::Vector2d pushrodVelocities;
  Eigen::Vector2d pushrodForces;
  WristPushrodTransmission wristTransmission;
  RobotSide::Side side;

private:
  double& joint(const std::vector<double*>& values, const std::string& role);
  // Values 0 and 1 of an actuator quantity from a (bottom, top) pushrod vector.
  void placeBySide(const Eigen::Vector2d& pushrods, double* values) const;
};

}  // namespace robot_transmission_interface

#endif
