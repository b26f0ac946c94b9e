// The finger transmission: a forearm controller's four values to the finger
// joints, one to one by role.
#include <array>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <tamo_transmissions/TalvexFingerTransmission.h>

#include "four_value_rig.h"

using robot_transmission_interface::TalvexFingerTransmission;
using namespace four_value_rig;
using RoleMap = std::map<std::string, unsigned int>;

namespace
{
// One order in which the joints are listed, used both as the role map and as the expected
// placement of each actuator value.
struct ListOrder
{
  const char* what;
  RoleMap roles;
  std::array<int, 4> jointOfValue;  // list position of the joint that value k belongs to
};

// Across the three orders, actuator values 0 to 3 always belong to index, middle, pinky and thumb.
// For example, in the second order value 0 goes to list position 3, where the index finger is
// listed.
const ListOrder kOrders[] = {
  { "index, middle, pinky, thumb",
    { { "indexFingerPitch1", 0 }, { "middleFingerPitch1", 1 }, { "pinkyPitch1", 2 }, { "thumbPitch2", 3 } },
    { 0, 1, 2, 3 } },
  { "thumb, pinky, middle, index",
    { { "thumbPitch2", 0 }, { "pinkyPitch1", 1 }, { "middleFingerPitch1", 2 }, { "indexFingerPitch1", 3 } },
    { 3, 2, 1, 0 } },
  { "middle, thumb, index, pinky",
    { { "middleFingerPitch1", 0 }, { "thumbPitch2", 1 }, { "indexFingerPitch1", 2 }, { "pinkyPitch1", 3 } },
    { 2, 0, 3, 1 } },
};

// Each test runs once for every quantity, and expectOthersUntouched uses this list to find the
// quantities that must stay unchanged.
const Quantity kQuantities[] = { Position, Velocity, Effort };

// Every value of the quantities other than q is still untouched.
void expectOthersUntouched(const Rig& rig, Quantity q)
{
  // Any value written into another quantity's arrays, on the actuator side or the joint side,
  // fails here.
  for (Quantity other : kQuantities)
  {
    if (other == q)
      continue;
    for (double v : rig.actuator[other])
      EXPECT_EQ(kUntouched, v) << "actuator " << nameOf(other);
    for (double v : rig.joint[other])
      EXPECT_EQ(kUntouched, v) << "joint " << nameOf(other);
  }
}
}  // namespace

// A single forearm actuator carries four joints' values.
TEST(FingerTransmission, ReportsOneActuatorAndFourJoints)
{
  TalvexFingerTransmission t(kOrders[0].roles);
  EXPECT_EQ(1u, t.numActuators());
  EXPECT_EQ(4u, t.numJoints());
}

TEST(FingerTransmission, ValuesGoToTheJointsOfTheirRolesUnchangedBothWays)
{
  // Includes a tiny and a large value, and the checks use exact equality, so any scaling or
  // rounding would show.
  const double values[4] = { 0.25, -1.5, 3.0e-7, 42.0 };
  for (const ListOrder& order : kOrders)
  {
    for (Quantity q : kQuantities)
    {
      SCOPED_TRACE(std::string(order.what) + ", " + nameOf(q));
      TalvexFingerTransmission t(order.roles);
      Rig rig;
      std::copy(values, values + 4, rig.actuator[q].begin());
      rig.toJoints(t, q);
      for (int k = 0; k < 4; ++k)
      {
        EXPECT_EQ(values[k], rig.joint[q][order.jointOfValue[k]]) << "value " << k;
      }
      expectOthersUntouched(rig, q);

      Rig back;
      back.joint[q] = rig.joint[q];
      back.toActuator(t, q);
      for (int k = 0; k < 4; ++k)
      {
        EXPECT_EQ(values[k], back.actuator[q][k]) << "value " << k;
      }
      // The rig's actuator array has a fifth slot, which must keep kUntouched.
      EXPECT_EQ(kUntouched, back.actuator[q][4]) << "written past the actuator's four values";
      expectOthersUntouched(back, q);
      // The conversions leave the role map as given.
      EXPECT_EQ(order.roles, t.roleToJointIndex);
    }
  }
}

TEST(FingerTransmission, JointValuesSurviveTheRoundTripThroughTheActuator)
{
  const std::array<double, 4> joints = { -0.3, 0.8, 1.1, -2.4 };
  for (const ListOrder& order : kOrders)
  {
    for (Quantity q : kQuantities)
    {
      SCOPED_TRACE(std::string(order.what) + ", " + nameOf(q));
      TalvexFingerTransmission t(order.roles);
      Rig rig;
      rig.joint[q] = joints;
      rig.toActuator(t, q);
      // Zeroing the joints before converting back proves the restored values come from the
      // actuator.
      rig.joint[q].fill(0.0);
      rig.toJoints(t, q);
      EXPECT_EQ(joints, rig.joint[q]);
    }
  }
}

// The map lacks pinkyPitch1. Index (1), middle (2) and thumb (3) take values 0.1, 0.2 and 0.4,
// while the missing pinky reads and writes joint 0 and gets 0.3. The map then holds pinkyPitch1 at
// 0, making four entries.
TEST(FingerTransmission, RoleMissingFromTheMapReadsAsTheFirstJointAndIsAdded)
{
  TalvexFingerTransmission t({ { "indexFingerPitch1", 1 }, { "middleFingerPitch1", 2 }, { "thumbPitch2", 3 } });
  Rig rig;
  rig.actuator[Effort] = { 0.1, 0.2, 0.3, 0.4, kUntouched };
  rig.toJoints(t, Effort);
  EXPECT_EQ((std::array<double, 4>{ 0.3, 0.1, 0.2, 0.4 }), rig.joint[Effort]);
  ASSERT_EQ(1u, t.roleToJointIndex.count("pinkyPitch1"));
  EXPECT_EQ(0u, t.roleToJointIndex.at("pinkyPitch1"));
  EXPECT_EQ(4u, t.roleToJointIndex.size());
}
