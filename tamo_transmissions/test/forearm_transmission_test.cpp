// The forearm transmission between a forearm controller's four values and the
// wrist and thumb joints, for both sides.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tamo_transmissions/TalvexForearmTransmission.h>

#include "four_value_rig.h"

using robot_transmission_interface::TalvexForearmTransmission;
using namespace four_value_rig;
using RoleMap = std::map<std::string, unsigned int>;

namespace
{
// Maps each role to the index of its joint in the joint lists; the routing tests below reorder or
// drop entries to show that values follow this map rather than list position.
const RoleMap kTableOrder = { { "wristRoll", 0 }, { "wristPitch", 1 }, { "thumbRoll", 2 }, { "thumbPitch1", 3 } };

const char* sideName(RobotSide::Side side) { return side == RobotSide::LEFT ? "LEFT" : "RIGHT"; }

// The worked values carry nine significant digits.
void expectClose(double expected, double actual) { EXPECT_NEAR(expected, actual, 2e-8 * std::fabs(expected) + 1e-15); }
}  // namespace

// A new transmission reports one actuator carrying four values and four joints, keeps the side and
// role map it was given, and holds zero in every scratch vector until a call fills them.
TEST(ForearmTransmission, ReportsOneActuatorAndFourJointsAndStartsWithZeroScratch)
{
  TalvexForearmTransmission t(RobotSide::LEFT, kTableOrder);
  EXPECT_EQ(1u, t.numActuators());
  EXPECT_EQ(4u, t.numJoints());
  EXPECT_EQ(RobotSide::LEFT, t.side);
  EXPECT_EQ(RobotSide::LEFT, t.wristTransmission.side);
  EXPECT_TRUE(t.wristTransmission.useJacobian);
  EXPECT_EQ(kTableOrder, t.roleToJointIndex);
  // Pointers let one loop check all six scratch vectors, so a new scratch member has to be added
  // to this list to be covered.
  for (const Eigen::Vector2d* v :
       { &t.wristAngles, &t.wristRates, &t.wristTorques, &t.pushrodPositions, &t.pushrodVelocities, &t.pushrodForces })
  {
    EXPECT_EQ(Eigen::Vector2d::Zero(), *v);
  }
}

// State direction: no kinematics and no side; the pitch position and velocity
// are negated, the pitch effort is not.
TEST(ForearmTransmission, StateValuesGoToTheWristAndThumbJoints)
{
  // The actuator hands every quantity the same four values (0.3, 0.2, 0.1, -0.4). The expected
  // joints differ only at wristPitch, where 0.2 reads as -0.2 for position and velocity but stays
  // 0.2 for effort.
  const struct
  {
    Quantity quantity;
    double joints[4];  // wristRoll, wristPitch, thumbRoll, thumbPitch1
  } cases[] = {
    { Position, { 0.3, -0.2, 0.1, -0.4 } },
    { Velocity, { 0.3, -0.2, 0.1, -0.4 } },
    { Effort, { 0.3, 0.2, 0.1, -0.4 } },
  };
  // Both sides share one expected table, so a side-dependent result in the state direction fails
  // here.
  for (RobotSide::Side side : RobotSide::values)
  {
    for (const auto& c : cases)
    {
      SCOPED_TRACE(std::string(sideName(side)) + " " + nameOf(c.quantity));
      // A fresh transmission and Rig per case keep scratch values and earlier writes from leaking
      // between cases.
      TalvexForearmTransmission t(side, kTableOrder);
      Rig rig;
      const double values[4] = { 0.3, 0.2, 0.1, -0.4 };
      // Only the first four of the five slots are filled; slot 4 keeps kUntouched as a guard.
      std::copy(values, values + 4, rig.actuator[c.quantity].begin());
      rig.toJoints(t, c.quantity);
      for (int j = 0; j < 4; ++j)
      {
        EXPECT_EQ(c.joints[j], rig.joint[c.quantity][j]) << "joint " << j;
      }
      // Each call may write only its own quantity, so the other two quantities' joint values must
      // stay kUntouched.
      for (int q = Position; q <= Effort; ++q)
      {
        if (q != c.quantity)
        {
          for (double v : rig.joint[q])
            EXPECT_EQ(kUntouched, v) << nameOf(Quantity(q));
        }
      }
    }
  }
}

// Command direction: the wrist joint commands become pushrod values, placed by
// side for position and effort and in (bottom, top) order for velocity; the
// thumb commands pass unchanged.
TEST(ForearmTransmission, CommandsBecomeWristPushrodValuesPlacedBySide)
{
  // For position and effort, the RIGHT results are the LEFT pair swapped and negated. For example,
  // LEFT (-0.0052281136, 0.00486150692) becomes RIGHT (-0.00486150692, 0.0052281136). Velocity
  // results are equal on both sides.
  const struct
  {
    RobotSide::Side side;
    Quantity quantity;
    double angles[2];  // wrist roll, pitch positions
    double wrist[2];   // wrist roll, pitch rate or effort (not used for position)
    double values[2];  // actuator values 0 and 1
  } cases[] = {
    { RobotSide::LEFT, Position, { 0, 0 }, { 0, 0 }, { -0.0000494772886, -0.0000496772886 } },
    { RobotSide::RIGHT, Position, { 0, 0 }, { 0, 0 }, { 0.0000496772886, 0.0000494772886 } },
    { RobotSide::LEFT, Position, { 0.2, 0 }, { 0, 0 }, { -0.0052281136, 0.00486150692 } },
    { RobotSide::RIGHT, Position, { 0.2, 0 }, { 0, 0 }, { -0.00486150692, 0.0052281136 } },
    { RobotSide::LEFT, Velocity, { 0, 0 }, { 0, 1 }, { 0.0282561856, 0.0282561856 } },
    { RobotSide::RIGHT, Velocity, { 0, 0 }, { 0, 1 }, { 0.0282561856, 0.0282561856 } },
    { RobotSide::LEFT, Velocity, { 0, 0 }, { 1, 0 }, { -0.0253931298, 0.0253931298 } },
    { RobotSide::RIGHT, Velocity, { 0, 0 }, { 1, 0 }, { -0.0253931298, 0.0253931298 } },
    { RobotSide::LEFT, Velocity, { 0.2, 0 }, { 1, 0 }, { -0.0261838433, 0.0235922744 } },
    { RobotSide::RIGHT, Velocity, { 0.2, 0 }, { 1, 0 }, { -0.0261838433, 0.0235922744 } },
    { RobotSide::LEFT, Effort, { 0, 0 }, { 1, 0 }, { -20.4233637, 20.4233637 } },
    { RobotSide::RIGHT, Effort, { 0, 0 }, { 1, 0 }, { -20.4233637, 20.4233637 } },
    { RobotSide::LEFT, Effort, { 0.2, 0 }, { 1, 0 }, { -19.7400161, 21.8975145 } },
    { RobotSide::RIGHT, Effort, { 0.2, 0 }, { 1, 0 }, { -21.8975145, 19.7400161 } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(sideName(c.side)) + " " + nameOf(c.quantity) + " at roll " + std::to_string(c.angles[0]) +
                 ", input (" + std::to_string(c.wrist[0]) + ", " + std::to_string(c.wrist[1]) + ")");
    TalvexForearmTransmission t(c.side, kTableOrder);
    Rig rig;
    // The pose always comes from the position joints. The thumbs get 0.7 and -0.9 so that their
    // pass-through into actuator values 2 and 3 can be seen.
    rig.joint[Position] = { c.angles[0], c.angles[1], 0.7, -0.9 };
    // For velocity and effort, the wrist rate or torque is set on top of the pose; a position
    // command uses the angles alone.
    if (c.quantity != Position)
    {
      rig.joint[c.quantity] = { c.wrist[0], c.wrist[1], 0.7, -0.9 };
    }
    rig.toActuator(t, c.quantity);
    const auto& a = rig.actuator[c.quantity];
    // The computed wrist values get a relative tolerance. The thumb values below are passed
    // through, so they must match exactly.
    expectClose(c.values[0], a[0]);
    expectClose(c.values[1], a[1]);
    EXPECT_EQ(0.7, a[2]);
    EXPECT_EQ(-0.9, a[3]);
    EXPECT_EQ(kUntouched, a[4]) << "written past the actuator's four values";
    for (int q = Position; q <= Effort; ++q)
    {
      if (q != c.quantity)
      {
        for (double v : rig.actuator[q])
          EXPECT_EQ(kUntouched, v) << nameOf(Quantity(q));
      }
    }
  }
}

TEST(ForearmTransmission, EffortCommandLeavesItsKinematicsInTheScratchVectors)
{
  TalvexForearmTransmission t(RobotSide::RIGHT, kTableOrder);
  Rig rig;
  rig.joint[Position] = { 0.2, 0.0, 0.0, 0.0 };
  rig.joint[Effort] = { 1.0, 0.0, 0.0, 0.0 };
  rig.toActuator(t, Effort);
  EXPECT_EQ(Eigen::Vector2d(0.2, 0.0), t.wristAngles);
  EXPECT_EQ(Eigen::Vector2d(1.0, 0.0), t.wristTorques);
  // These equal the LEFT position case at roll 0.2 although this transmission is RIGHT, so the
  // pushrod scratch is computed without regard to side.
  expectClose(-0.0052281136, t.pushrodPositions[0]);
  expectClose(0.00486150692, t.pushrodPositions[1]);
  // Bottom, top as computed; only the actuator values are placed by side.
  expectClose(-19.7400161, t.pushrodForces[0]);
  expectClose(21.8975145, t.pushrodForces[1]);
}

// Joints listed thumbPitch1, thumbRoll, wristPitch, wristRoll.
TEST(ForearmTransmission, RolesRouteValuesToTheirJointsWhateverTheListOrder)
{
  // The same roles in reverse list order: wristRoll is now joint 3 and thumbPitch1 is joint 0.
  const RoleMap reversed = { { "thumbPitch1", 0 }, { "thumbRoll", 1 }, { "wristPitch", 2 }, { "wristRoll", 3 } };
  TalvexForearmTransmission t(RobotSide::LEFT, reversed);
  Rig rig;
  rig.actuator[Position] = { 0.3, 0.2, 0.1, -0.4, kUntouched };
  rig.toJoints(t, Position);
  // Traced: wristRoll at index 3 gets 0.3, wristPitch at 2 gets -0.2 after negation, thumbRoll at
  // 1 gets 0.1 and thumbPitch1 at 0 gets -0.4.
  EXPECT_EQ((std::array<double, 4>{ -0.4, 0.1, -0.2, 0.3 }), rig.joint[Position]);

  // The wrist angles come from the last two listed joints.
  rig.joint[Position] = { -0.9, 0.7, 0.0, 0.2 };
  // Read by role, (-0.9, 0.7, 0.0, 0.2) is wrist roll 0.2, wrist pitch 0.0, thumbRoll 0.7 and
  // thumbPitch1 -0.9. That is the LEFT roll-0.2 position case of the command table.
  rig.toActuator(t, Position);
  const auto& a = rig.actuator[Position];
  expectClose(-0.0052281136, a[0]);
  expectClose(0.00486150692, a[1]);
  EXPECT_EQ(0.7, a[2]);
  EXPECT_EQ(-0.9, a[3]);
  EXPECT_EQ(reversed, t.roleToJointIndex);
}

TEST(ForearmTransmission, RoleMissingFromTheMapReadsAsTheFirstJointAndIsAdded)
{
  TalvexForearmTransmission t(RobotSide::LEFT, { { "wristRoll", 1 }, { "wristPitch", 2 }, { "thumbPitch1", 3 } });
  Rig rig;
  rig.actuator[Velocity] = { 0.3, 0.2, 0.1, -0.4, kUntouched };
  rig.toJoints(t, Velocity);
  // Traced: wristRoll at 1 gets 0.3, wristPitch at 2 gets the negated -0.2, thumbPitch1 at 3 gets
  // -0.4, and the missing thumbRoll lands on joint 0 with 0.1.
  EXPECT_EQ((std::array<double, 4>{ 0.1, 0.3, -0.2, -0.4 }), rig.joint[Velocity]);
  // The lookup leaves the missing role in the map at index 0, so the map grows from three entries
  // to four.
  ASSERT_EQ(1u, t.roleToJointIndex.count("thumbRoll"));
  EXPECT_EQ(0u, t.roleToJointIndex.at("thumbRoll"));
  EXPECT_EQ(4u, t.roleToJointIndex.size());
}

// A wrist pose out of the pushrods' reach is passed on, not hidden.
TEST(ForearmTransmission, PoseOutOfReachIsWrittenAsItIs)
{
  TalvexForearmTransmission t(RobotSide::RIGHT, kTableOrder);
  Rig rig;
  rig.joint[Position] = { 0.0, 3.0, 0.5, 0.6 };
  rig.toActuator(t, Position);
  // At least one pushrod value must come out non-finite rather than being clamped or replaced. The
  // thumb values are still written alongside it.
  EXPECT_FALSE(std::isfinite(rig.actuator[Position][0]) && std::isfinite(rig.actuator[Position][1]));
  EXPECT_EQ(0.5, rig.actuator[Position][2]);
  EXPECT_EQ(0.6, rig.actuator[Position][3]);
}
