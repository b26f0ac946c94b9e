// The values behind a forearm-controller transmission's data pointers: one
// actuator lending four consecutive values per quantity, four joints with one
// value each (in joint-list order).
#ifndef TAMO_TRANSMISSIONS_TEST_FOUR_VALUE_RIG_H
#define TAMO_TRANSMISSIONS_TEST_FOUR_VALUE_RIG_H

#include <array>

#include <transmission_interface/transmission.h>

namespace four_value_rig
{
// Written nowhere by a sound transmission: it stands right after the
// actuator's four values and in every value the call should leave alone.
constexpr double kUntouched = 1234.5;

enum Quantity
{
  Position,
  Velocity,
  Effort
};

inline const char* nameOf(Quantity q) { return q == Position ? "position" : q == Velocity ? "velocity" : "effort"; }

struct Rig
{
  // [quantity][value]; element 4 is the guard after the actuator's values.
  std::array<std::array<double, 5>, 3> actuator;
  // [quantity][joint in list order]
  std::array<std::array<double, 4>, 3> joint;
  transmission_interface::ActuatorData actuators;
  transmission_interface::JointData joints;

  Rig()
  {
    for (auto& values : actuator)
      values.fill(kUntouched);
    for (auto& values : joint)
      values.fill(kUntouched);
    actuators.position = { actuator[Position].data() };
    actuators.velocity = { actuator[Velocity].data() };
    actuators.effort = { actuator[Effort].data() };
    joints.position = { &joint[Position][0], &joint[Position][1], &joint[Position][2], &joint[Position][3] };
    joints.velocity = { &joint[Velocity][0], &joint[Velocity][1], &joint[Velocity][2], &joint[Velocity][3] };
    joints.effort = { &joint[Effort][0], &joint[Effort][1], &joint[Effort][2], &joint[Effort][3] };
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The actuator-to-joint and joint-to-actuator mapping of one quantity.
  void toJoints(transmission_interface::Transmission& t, Quantity q)
  {
    if (q == Position)
      t.actuatorToJointPosition(actuators, joints);
    else if (q == Velocity)
      t.actuatorToJointVelocity(actuators, joints);
    else
      t.actuatorToJointEffort(actuators, joints);
  }
  void toActuator(transmission_interface::Transmission& t, Quantity q)
  {
    if (q == Position)
      t.jointToActuatorPosition(joints, actuators);
    else if (q == Velocity)
      t.jointToActuatorVelocity(joints, actuators);
    else
      t.jointToActuatorEffort(joints, actuators);
  }
};

}  // namespace four_value_rig

#endif
