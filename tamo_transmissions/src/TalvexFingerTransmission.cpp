/*
 * Passes values unchanged between four joints and one actuator whose value pointer addresses four
 * consecutive doubles. roles fixes the slot order of that actuator array, and roleToJointIndex,
 * given at construction, says which joint pointer each role's value belongs to. All six
 * conversions route through toJoints and toActuator.
 */
#include <tamo_transmissions/TalvexFingerTransmission.h>

#include <utility>

namespace robot_transmission_interface
{
const std::string TalvexFingerTransmission::roles[4] = { "indexFingerPitch1", "middleFingerPitch1", "pinkyPitch1",
                                                         "thumbPitch2" };

TalvexFingerTransmission::TalvexFingerTransmission(std::map<std::string, unsigned int> roleToJointIndex)
  : roleToJointIndex(std::move(roleToJointIndex))
{
}

TalvexFingerTransmission::~TalvexFingerTransmission() = default;

void TalvexFingerTransmission::toJoints(const std::vector<double*>& actuator, const std::vector<double*>& joints)
{
  // Only actuator[0] is used; slot k is read as a[k], so it must point to at least four doubles.
  const double* a = actuator[0];
  // Example: slot 2 holds pinkyPitch1, so a[2] is written to
  // *joints[roleToJointIndex["pinkyPitch1"]]. A role missing from the map is inserted by
  // operator[] with index 0.
  for (std::size_t k = 0; k < 4; ++k)
  {
    *joints[roleToJointIndex[roles[k]]] = a[k];
  }
}

void TalvexFingerTransmission::toActuator(const std::vector<double*>& joints, const std::vector<double*>& actuator)
{
  // Writes the four slots in the order of roles, reading each from its mapped joint.
  double* a = actuator[0];
  for (std::size_t k = 0; k < 4; ++k)
  {
    a[k] = *joints[roleToJointIndex[roles[k]]];
  }
}

// Effort, velocity and position use the same copy; no reduction or sign is applied.
void TalvexFingerTransmission::actuatorToJointEffort(const transmission_interface::ActuatorData& act_data,
                                                     transmission_interface::JointData& jnt_data)
{
  toJoints(act_data.effort, jnt_data.effort);
}

void TalvexFingerTransmission::actuatorToJointVelocity(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  toJoints(act_data.velocity, jnt_data.velocity);
}

void TalvexFingerTransmission::actuatorToJointPosition(const transmission_interface::ActuatorData& act_data,
                                                       transmission_interface::JointData& jnt_data)
{
  toJoints(act_data.position, jnt_data.position);
}

void TalvexFingerTransmission::jointToActuatorEffort(const transmission_interface::JointData& jnt_data,
                                                     transmission_interface::ActuatorData& act_data)
{
  toActuator(jnt_data.effort, act_data.effort);
}

void TalvexFingerTransmission::jointToActuatorVelocity(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  toActuator(jnt_data.velocity, act_data.velocity);
}

void TalvexFingerTransmission::jointToActuatorPosition(const transmission_interface::JointData& jnt_data,
                                                       transmission_interface::ActuatorData& act_data)
{
  toActuator(jnt_data.position, act_data.position);
}

}  // namespace robot_transmission_interface
