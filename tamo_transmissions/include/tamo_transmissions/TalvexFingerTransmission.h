#ifndef TAMO_TRANSMISSIONS_TALVEX_FINGER_TRANSMISSION_H
#define TAMO_TRANSMISSIONS_TALVEX_FINGER_TRANSMISSION_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <transmission_interface/transmission.h>

namespace robot_transmission_interface
{
/**
 * One forearm-controller actuator driving the four finger joints of a hand.
 * The actuator lends one pointer per quantity, to the first of four
 * consecutive values; value 0 is "indexFingerPitch1", 1 "middleFingerPitch1",
 * 2 "pinkyPitch1" and 3 "thumbPitch2". Values pass unchanged both ways.
 * Role lookups add a missing role with joint 0.
 */
class TalvexFingerTransmission : public transmission_interface::Transmission
{
public:
  explicit TalvexFingerTransmission(std::map<std::string, unsigned int> roleToJointIndex);
  ~TalvexFingerTransmission() override;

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

  // The roles in actuator value order.
  static const std::string roles[4];

  std::map<std::string, unsigned int> roleToJointIndex;

private:
  void toJoints(const std::vector<double*>& actuator, const std::vector<double*>& joints);
  void toActuator(const std::vector<double*>& joints, const std::vector<double*>& actuator);
};

}  // namespace robot_transmission_interface

#endif
