// The transmissions' mappings between the robot's actuator and joint values,
// driven through the data pointers as the robot interface drives them.
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>
#include <transmission_interface/transmission_interface.h>

using Eigen::Vector2d;
using robot_transmission_interface::AnklePushrodTransmission;
using robot_transmission_interface::TorsoPushrodTransmission;
using robot_transmission_interface::WristPushrodTransmission;
using transmission_interface::Transmission;

namespace
{
// The values behind one transmission's data pointers, in list order.
struct Rig
{
  // Every array is zero-initialised, so any value a test does not set reads as 0.0; the
  // velocityFirst rig further down relies on this for its actuator positions.
  double actuatorPosition[2] = {}, actuatorVelocity[2] = {}, actuatorEffort[2] = {};
  double jointPosition[2] = {}, jointVelocity[2] = {}, jointEffort[2] = {};
  // These hold pointers into this same object's arrays, so a transmission reads and writes the
  // arrays above through them.
  transmission_interface::ActuatorData actuators;
  transmission_interface::JointData joints;

  // Each data vector's entry i points at element i of the matching array, so writing
  // actuatorPosition[1] sets what the transmission sees as actuator 1's position.
  Rig()
  {
    actuators.position = { &actuatorPosition[0], &actuatorPosition[1] };
    actuators.velocity = { &actuatorVelocity[0], &actuatorVelocity[1] };
    actuators.effort = { &actuatorEffort[0], &actuatorEffort[1] };
    joints.position = { &jointPosition[0], &jointPosition[1] };
    joints.velocity = { &jointVelocity[0], &jointVelocity[1] };
    joints.effort = { &jointEffort[0], &jointEffort[1] };
  }
  // Copying is deleted because a copy would keep the original's pointers, and the copy's mappings
  // would read and write the source's arrays.
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Writes the first two entries only; values must point at two or more doubles.
  static void set(double* values, const Vector2d& v)
  {
    values[0] = v[0];
    values[1] = v[1];
  }
  // Returns the two values by copy, so a vector taken now keeps its numbers when later mappings
  // overwrite the arrays.
  static Vector2d get(const double* values) { return Vector2d(values[0], values[1]); }
};

// A named way to build one transmission, plus the pairing of joints to angle-carrying actuators
// that the round-trip test uses to fake an actuator state.
struct Subject
{
  std::string name;
  // Builds a new transmission on every call, so each test or step can start from an object with no
  // earlier calls.
  std::function<std::unique_ptr<Transmission>()> make;
  // carrier[i]: the actuator whose position value is joint i's angle.
  int carrier[2];
};

// The lambda captures the arguments by value, so every call of the returned function constructs a
// new T from the same arguments, maps included.
template <class T, class... Args>
std::function<std::unique_ptr<Transmission>()> maker(Args... args)
{
  // The cast to unique_ptr<Transmission> lets all three transmission types sit behind one function
  // type.
  return [=]() { return std::unique_ptr<Transmission>(new T(args...)); };
}

// The list is a function-local static, built on the first call and shared by every test after
// that. Its names are the keys that subject() and the case tables look up, so a rename must change
// both places.
const std::vector<Subject>& subjects()
{
  // clang-format off
  static const std::vector<Subject> all = {
    { "ankle", maker<AnklePushrodTransmission>(), { 1, 0 } },
    { "torso", maker<TorsoPushrodTransmission>(), { 0, 1 } },
    { "right wrist", maker<WristPushrodTransmission>(RobotSide::RIGHT), { 1, 0 } },
    { "left wrist", maker<WristPushrodTransmission>(RobotSide::LEFT), { 1, 0 } },
    { "ankle listing roll and the right actuator first",
      maker<AnklePushrodTransmission>(std::map<std::string, unsigned int>{ { "left", 1 }, { "right", 0 } },
                                      std::map<std::string, unsigned int>{ { "roll", 0 }, { "pitch", 1 } }, true),
      { 1, 0 } },
    { "torso listing pitch first",
      maker<TorsoPushrodTransmission>(std::map<std::string, unsigned int>{ { "left", 0 }, { "right", 1 } },
                                      std::map<std::string, unsigned int>{ { "pitch", 0 }, { "roll", 1 } }, true),
      { 1, 0 } },
    { "left wrist listing the top actuator and pitch first",
      maker<WristPushrodTransmission>(RobotSide::LEFT,
                                      std::map<std::string, unsigned int>{ { "top", 0 }, { "bottom", 1 } },
                                      std::map<std::string, unsigned int>{ { "pitch", 0 }, { "roll", 1 } }),
      { 1, 0 } },
  };
  // clang-format on
  return all;
}

// Looks a subject up by exact name, in a linear search over the shared list.
const Subject& subject(const std::string& name)
{
  for (const Subject& s : subjects())
    if (s.name == name)
      return s;
  // A misspelt name in a case table ends the test with this exception instead of quietly testing
  // something else.
  throw std::runtime_error("no subject " + name);
}

}  // namespace

// Each joint receives, unchanged, the angle that its paired actuator carries.
TEST(PushrodMapping, ActuatorPositionsPassStraightThroughToThePairedJoints)
{
  // Each case gives the joint positions expected when actuators 0 and 1 carry 0.1 and -0.2.
  const struct
  {
    std::string subject;
    Vector2d jointPositions;
  } cases[] = {
    { "ankle", { -0.2, 0.1 } },        // pitch <- right, roll <- left
    { "torso", { 0.1, -0.2 } },        // roll <- left, pitch <- right
    { "right wrist", { -0.2, 0.1 } },  // roll <- top, pitch <- bottom
    { "left wrist", { -0.2, 0.1 } },
    // Listed roll, pitch and right, left: roll <- left (-0.2), pitch <- right (0.1).
    { "ankle listing roll and the right actuator first", { -0.2, 0.1 } },
    // Listed pitch, roll: pitch <- right (-0.2), roll <- left (0.1).
    { "torso listing pitch first", { -0.2, 0.1 } },
    // Listed top, bottom and pitch, roll: pitch <- bottom (-0.2), roll <- top (0.1).
    { "left wrist listing the top actuator and pitch first", { -0.2, 0.1 } },
  };
  // Every case gets a new transmission and a new Rig, so no case depends on another.
  for (const auto& c : cases)
  {
    // Adds the subject's name to any failure reported in this iteration.
    SCOPED_TRACE(c.subject);
    auto t = subject(c.subject).make();
    // Rig has room for exactly two of each, so these counts must hold before its pointers are
    // used.
    EXPECT_EQ(2u, t->numActuators());
    EXPECT_EQ(2u, t->numJoints());
    Rig rig;
    // With 0.1 on actuator 0 and -0.2 on actuator 1, an expected (-0.2, 0.1) means joint 0 is fed
    // from actuator 1 and joint 1 from actuator 0, which matches carrier {1, 0}.
    Rig::set(rig.actuatorPosition, Vector2d(0.1, -0.2));
    t->actuatorToJointPosition(rig.actuators, rig.joints);
    // An exact comparison: the angle must arrive unchanged, not recomputed through a formula that
    // could round.
    EXPECT_EQ(c.jointPositions, Rig::get(rig.jointPosition));
  }
}

// Checks joint-to-actuator outputs against fixed reference values, each within its case's
// tolerance. Only the non-NaN components are checked, so the ankle case tests positions and the
// wrist cases test velocities, which differ between the sides only in sign.
TEST(PushrodMapping, ReferenceCommands)
{
  // NaN marks an expected component that is not checked.
  const double nan = std::nan("");
  const struct
  {
    std::string subject;
    Vector2d jointPosition, jointVelocity;
    Vector2d actuatorPosition, actuatorVelocity;  // NaN: not checked
    double tolerance;
  } cases[] = {
    { "ankle", { 0.2, 0 }, { 0, 0 }, { -0.00703937, -0.00703937 }, { nan, nan }, 5e-9 },
    { "right wrist", { 0, 0 }, { 1, 0 }, { nan, nan }, { -0.0253931298, 0.0253931298 }, 5e-11 },
    { "left wrist", { 0, 0 }, { 1, 0 }, { nan, nan }, { 0.0253931298, -0.0253931298 }, 5e-11 },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.subject);
    auto t = subject(c.subject).make();
    Rig rig;
    Rig::set(rig.jointPosition, c.jointPosition);
    Rig::set(rig.jointVelocity, c.jointVelocity);
    // Position runs before velocity, and both write into the same rig.actuators.
    t->jointToActuatorPosition(rig.joints, rig.actuators);
    t->jointToActuatorVelocity(rig.joints, rig.actuators);
    for (int k = 0; k < 2; ++k)
    {
      // The NaN test is made on the expected value, so an unchecked component is skipped whatever
      // the transmission writes there.
      if (!std::isnan(c.actuatorPosition[k]))
      {
        // Streaming k names the failing actuator, because the trace only names the subject.
        EXPECT_NEAR(c.actuatorPosition[k], rig.actuatorPosition[k], c.tolerance) << "actuator " << k;
      }
      if (!std::isnan(c.actuatorVelocity[k]))
      {
        EXPECT_NEAR(c.actuatorVelocity[k], rig.actuatorVelocity[k], c.tolerance) << "actuator " << k;
      }
    }
  }
}

// Joint commands to actuator space, then the actuators' state (angles passed
// through, pushrod velocities and forces mapped back) give the joint values
// again, whatever the roles' list order and the wrist's side.
TEST(PushrodMapping, JointValuesRoundTripThroughTheActuators)
{
  // Three joint poses, including the zero pose, each run for every subject.
  const Vector2d angles[] = { { 0, 0 }, { 0.3, -0.1 }, { -0.2, 0.25 } };
  for (const Subject& s : subjects())
    for (const Vector2d& q : angles)
    {
      SCOPED_TRACE(s.name);
      auto t = s.make();
      // Non-zero values whose two components differ, so a swap of entries or a flipped sign cannot
      // round-trip by chance.
      const Vector2d w(0.7, -1.3), tau(3, -7);
      Rig command;
      Rig::set(command.jointPosition, q);
      Rig::set(command.jointVelocity, w);
      Rig::set(command.jointEffort, tau);
      // The command direction: joint position, velocity and effort go to actuator space.
      t->jointToActuatorPosition(command.joints, command.actuators);
      t->jointToActuatorVelocity(command.joints, command.actuators);
      t->jointToActuatorEffort(command.joints, command.actuators);
      // Only finiteness is checked here, because the state read below takes its angles from the
      // carrying actuators and not from these outputs.
      EXPECT_TRUE(std::isfinite(command.actuatorPosition[0]) && std::isfinite(command.actuatorPosition[1]));

      // A new Rig, so its joint values start at zero and can only hold what the state mappings
      // write.
      Rig state;
      // Places each joint angle on its carrying actuator. For the ankle, carrier {1, 0} puts q[0]
      // into actuatorPosition[1] and q[1] into actuatorPosition[0].
      for (int i = 0; i < 2; ++i)
        state.actuatorPosition[s.carrier[i]] = q[i];
      // The actuators report exactly the velocities and efforts they were commanded.
      Rig::set(state.actuatorVelocity, Rig::get(command.actuatorVelocity));
      Rig::set(state.actuatorEffort, Rig::get(command.actuatorEffort));
      // Position has to map first: the velocity mapping works at the joint positions already in
      // state.joints, which would otherwise still be zero.
      t->actuatorToJointPosition(state.actuators, state.joints);
      t->actuatorToJointVelocity(state.actuators, state.joints);
      t->actuatorToJointEffort(state.actuators, state.joints);
      // Positions must come back exactly. Velocity and effort pass through a mapping and its
      // inverse, so they are compared with a relative tolerance of 1e-12.
      EXPECT_EQ(q, Rig::get(state.jointPosition));
      EXPECT_TRUE(Rig::get(state.jointVelocity).isApprox(w, 1e-12)) << Rig::get(state.jointVelocity).transpose();
      EXPECT_TRUE(Rig::get(state.jointEffort).isApprox(tau, 1e-12)) << Rig::get(state.jointEffort).transpose();
    }
}

// Listing the joints or actuators in another order changes where the values
// sit, not what they are.
TEST(PushrodMapping, ListOrderOfRolesChangesNoPhysicalResult)
{
  // Pairs each default subject with a reordered one, and records whether the reordered one lists
  // the joints or the actuators the other way round. The reordered torso keeps left at 0 and right
  // at 1, so only its joints swap.
  const struct
  {
    std::string plain, reordered;
    bool swapJoints, swapActuators;
  } cases[] = {
    { "ankle", "ankle listing roll and the right actuator first", true, true },
    { "torso", "torso listing pitch first", true, false },
    { "left wrist", "left wrist listing the top actuator and pitch first", true, true },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.reordered);
    auto plain = subject(c.plain).make();
    auto reordered = subject(c.reordered).make();
    // J and A turn a default-layout vector into the reordered layout by swapping its entries when
    // the flag is set. With swapJoints, q = (0.3, -0.1) is handed to the reordered transmission as
    // (-0.1, 0.3).
    auto J = [&](const Vector2d& v) { return c.swapJoints ? Vector2d(v[1], v[0]) : v; };
    auto A = [&](const Vector2d& v) { return c.swapActuators ? Vector2d(v[1], v[0]) : v; };

    const Vector2d q(0.3, -0.1), w(0.7, -1.3), tau(3, -7);
    const Vector2d carried(0.25, -0.15), pushrodVelocity(0.01, -0.02), force(40, 90);
    Rig a, b;
    Rig::set(a.jointPosition, q);
    Rig::set(b.jointPosition, J(q));
    Rig::set(a.jointVelocity, w);
    Rig::set(b.jointVelocity, J(w));
    Rig::set(a.jointEffort, tau);
    Rig::set(b.jointEffort, J(tau));
    // Both transmissions get the same physical command, each in its own layout.
    plain->jointToActuatorPosition(a.joints, a.actuators);
    plain->jointToActuatorVelocity(a.joints, a.actuators);
    plain->jointToActuatorEffort(a.joints, a.actuators);
    reordered->jointToActuatorPosition(b.joints, b.actuators);
    reordered->jointToActuatorVelocity(b.joints, b.actuators);
    reordered->jointToActuatorEffort(b.joints, b.actuators);
    // Exact equality: reordering may only move values, not change how they are rounded.
    EXPECT_EQ(A(Rig::get(a.actuatorPosition)), Rig::get(b.actuatorPosition));
    EXPECT_EQ(A(Rig::get(a.actuatorVelocity)), Rig::get(b.actuatorVelocity));
    EXPECT_EQ(A(Rig::get(a.actuatorEffort)), Rig::get(b.actuatorEffort));

    // Second half: the actuator state, given in each transmission's own layout.
    Rig::set(a.actuatorPosition, carried);
    Rig::set(b.actuatorPosition, A(carried));
    Rig::set(a.actuatorVelocity, pushrodVelocity);
    Rig::set(b.actuatorVelocity, A(pushrodVelocity));
    Rig::set(a.actuatorEffort, force);
    Rig::set(b.actuatorEffort, A(force));
    // Position runs first in each Rig, so the velocity mapping works at the angles just written
    // and not at the joint positions left from the first half.
    plain->actuatorToJointPosition(a.actuators, a.joints);
    plain->actuatorToJointVelocity(a.actuators, a.joints);
    plain->actuatorToJointEffort(a.actuators, a.joints);
    reordered->actuatorToJointPosition(b.actuators, b.joints);
    reordered->actuatorToJointVelocity(b.actuators, b.joints);
    reordered->actuatorToJointEffort(b.actuators, b.joints);
    // Joint results are compared after J converts the default layout, again to the bit.
    EXPECT_EQ(J(Rig::get(a.jointPosition)), Rig::get(b.jointPosition));
    EXPECT_EQ(J(Rig::get(a.jointVelocity)), Rig::get(b.jointVelocity));
    EXPECT_EQ(J(Rig::get(a.jointEffort)), Rig::get(b.jointEffort));
  }
}

// A left wrist's pushrods run mirrored: its velocities and forces have the
// opposite sign of a right wrist's, its positions and angles the same.
TEST(PushrodMapping, LeftWristMirrorsPushrodVelocitiesAndForces)
{
  // Each case runs one mapping and returns the vector it wrote, together with the expected factor
  // between the left and right results.
  const struct
  {
    std::string operation;
    std::function<Vector2d(Transmission&, Rig&)> run;
    double leftOverRight;
  } cases[] = {
    { "actuatorToJointPosition",
      [](Transmission& t, Rig& r) {
        t.actuatorToJointPosition(r.actuators, r.joints);
        return Rig::get(r.jointPosition);
      },
      1 },
    { "actuatorToJointVelocity",
      [](Transmission& t, Rig& r) {
        t.actuatorToJointVelocity(r.actuators, r.joints);
        return Rig::get(r.jointVelocity);
      },
      -1 },
    { "actuatorToJointEffort",
      [](Transmission& t, Rig& r) {
        t.actuatorToJointEffort(r.actuators, r.joints);
        return Rig::get(r.jointEffort);
      },
      -1 },
    { "jointToActuatorPosition",
      [](Transmission& t, Rig& r) {
        t.jointToActuatorPosition(r.joints, r.actuators);
        return Rig::get(r.actuatorPosition);
      },
      1 },
    { "jointToActuatorVelocity",
      [](Transmission& t, Rig& r) {
        t.jointToActuatorVelocity(r.joints, r.actuators);
        return Rig::get(r.actuatorVelocity);
      },
      -1 },
    { "jointToActuatorEffort",
      [](Transmission& t, Rig& r) {
        t.jointToActuatorEffort(r.joints, r.actuators);
        return Rig::get(r.actuatorEffort);
      },
      -1 },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.operation);
    Vector2d results[2];
    // results is indexed by the side value itself, so each side has to be 0 or 1.
    for (RobotSide::Side side : RobotSide::values)
    {
      WristPushrodTransmission wrist(side);
      // Both sides get identical inputs, with all six quantities set so each operation finds
      // whatever it reads.
      Rig rig;
      Rig::set(rig.actuatorPosition, Vector2d(0.2, -0.1));
      Rig::set(rig.actuatorVelocity, Vector2d(0.01, -0.02));
      Rig::set(rig.actuatorEffort, Vector2d(5, 9));
      Rig::set(rig.jointPosition, Vector2d(-0.15, 0.3));
      Rig::set(rig.jointVelocity, Vector2d(0.7, -1.3));
      Rig::set(rig.jointEffort, Vector2d(0.4, -0.2));
      results[side] = c.run(wrist, rig);
    }
    // Without this, two all-zero results would pass the comparison below for any factor.
    EXPECT_NE(0.0, results[RobotSide::RIGHT].norm());
    // Multiplying by 1 or -1 is exact, so the left result must equal the right one or its exact
    // negation, bit for bit.
    EXPECT_EQ(c.leftOverRight * results[RobotSide::RIGHT], results[RobotSide::LEFT]);
  }
}

// Effort comes from the angles the actuators carry; velocity from the joint
// positions as they stand (the position mapping of the same read runs first).
TEST(PushrodMapping, StateMappingsTakeTheirAnglesFromTheDocumentedSource)
{
  // For every subject, this separates which stored values the effort and velocity mappings
  // actually read.
  for (const Subject& s : subjects())
  {
    SCOPED_TRACE(s.name);
    auto t = s.make();
    // The reference is a full read in order: the positions map from the carried angles, then
    // velocity and effort map after them.
    Rig reference;
    Rig::set(reference.actuatorPosition, Vector2d(0.2, -0.1));
    Rig::set(reference.actuatorVelocity, Vector2d(0.01, -0.02));
    Rig::set(reference.actuatorEffort, Vector2d(5, 9));
    t->actuatorToJointPosition(reference.actuators, reference.joints);
    t->actuatorToJointVelocity(reference.actuators, reference.joints);
    t->actuatorToJointEffort(reference.actuators, reference.joints);

    // Stale joint positions: the effort still follows the actuators' angles.
    Rig stale;
    // The actuator inputs are the same as the reference's, but the joint positions are set to a
    // pose the carried angles do not give.
    Rig::set(stale.actuatorPosition, Vector2d(0.2, -0.1));
    Rig::set(stale.actuatorVelocity, Vector2d(0.01, -0.02));
    Rig::set(stale.actuatorEffort, Vector2d(5, 9));
    Rig::set(stale.jointPosition, Vector2d(-0.3, 0.35));
    t->actuatorToJointEffort(stale.actuators, stale.joints);
    // An exact match shows that the effort mapping ignores the joint positions already stored and
    // uses the carried angles.
    EXPECT_EQ(Rig::get(reference.jointEffort), Rig::get(stale.jointEffort));

    // Velocity: at the joint positions as they stand, whatever the actuators carry.
    t->actuatorToJointVelocity(stale.actuators, stale.joints);
    const Vector2d atStale = Rig::get(stale.jointVelocity);
    EXPECT_NE(Rig::get(reference.jointVelocity), atStale);
    // Changing only the carried angles leaves the velocity unchanged, which shows the velocity
    // mapping does not read the actuator positions.
    Rig::set(stale.actuatorPosition, Vector2d(-0.5, 0.45));
    t->actuatorToJointVelocity(stale.actuators, stale.joints);
    EXPECT_EQ(atStale, Rig::get(stale.jointVelocity));
  }
}

// The zero inputs are actuatorVelocity and jointEffort, left at the zero Rig initialises them to.
// The outputs are first set to (1, 1), so a mapping that left them untouched would fail, and the
// positions are set so the mapping is evaluated away from the zero pose.
TEST(PushrodMapping, ZeroVelocitiesAndEffortsMapToZero)
{
  for (const Subject& s : subjects())
  {
    SCOPED_TRACE(s.name);
    auto t = s.make();
    Rig rig;
    Rig::set(rig.actuatorPosition, Vector2d(0.2, -0.1));
    Rig::set(rig.jointPosition, Vector2d(0.2, -0.1));
    Rig::set(rig.jointVelocity, Vector2d(1, 1));
    Rig::set(rig.actuatorEffort, Vector2d(1, 1));
    t->actuatorToJointVelocity(rig.actuators, rig.joints);
    t->jointToActuatorEffort(rig.joints, rig.actuators);
    EXPECT_EQ(Vector2d::Zero(), Rig::get(rig.jointVelocity));
    EXPECT_EQ(Vector2d::Zero(), Rig::get(rig.actuatorEffort));
  }
}

// The robot's read goes through ros_control's state handle: one propagate maps
// position, then velocity at the positions just written, then effort.
TEST(PushrodMapping, StateHandlePropagatesPositionThenVelocityThenEffort)
{
  // Inputs shared by every subject; the stale joint positions make a wrong mapping order give a
  // different velocity.
  const Vector2d carried(0.2, -0.1), pushrodVelocity(0.01, -0.02), force(5, 9), stale(-0.3, 0.35);
  for (const Subject& s : subjects())
  {
    SCOPED_TRACE(s.name);
    auto t = s.make();

    // The expected result: the three state mappings called by hand in order.
    Rig inOrder;
    Rig::set(inOrder.actuatorPosition, carried);
    Rig::set(inOrder.actuatorVelocity, pushrodVelocity);
    Rig::set(inOrder.actuatorEffort, force);
    Rig::set(inOrder.jointPosition, stale);
    t->actuatorToJointPosition(inOrder.actuators, inOrder.joints);
    t->actuatorToJointVelocity(inOrder.actuators, inOrder.joints);
    t->actuatorToJointEffort(inOrder.actuators, inOrder.joints);

    // Velocity mapped before the positions arrive: what a wrong order gives.
    Rig velocityFirst;
    Rig::set(velocityFirst.actuatorVelocity, pushrodVelocity);
    Rig::set(velocityFirst.jointPosition, stale);
    t->actuatorToJointVelocity(velocityFirst.actuators, velocityFirst.joints);
    // This assertion ends the test if the order makes no difference for a subject, because then
    // the comparison with propagate could not tell the orders apart.
    ASSERT_NE(Rig::get(inOrder.jointVelocity), Rig::get(velocityFirst.jointVelocity));

    Rig rig;
    Rig::set(rig.actuatorPosition, carried);
    Rig::set(rig.actuatorVelocity, pushrodVelocity);
    Rig::set(rig.actuatorEffort, force);
    Rig::set(rig.jointPosition, stale);
    // The handle binds t to rig's data under the name "pushrods", and propagate runs the
    // transmission's actuator-to-joint mappings through that handle. It holds only the raw pointer
    // from t.get(); state is declared after t, so it is destroyed first.
    transmission_interface::ActuatorToJointStateInterface state;
    state.registerHandle(
        transmission_interface::ActuatorToJointStateHandle("pushrods", t.get(), rig.actuators, rig.joints));
    state.propagate();
    // Exact equality with the by-hand order shows propagate maps the positions before the
    // velocity.
    EXPECT_EQ(Rig::get(inOrder.jointPosition), Rig::get(rig.jointPosition));
    EXPECT_EQ(Rig::get(inOrder.jointVelocity), Rig::get(rig.jointVelocity));
    EXPECT_EQ(Rig::get(inOrder.jointEffort), Rig::get(rig.jointEffort));
    // The actuator side is only read.
    EXPECT_EQ(carried, Rig::get(rig.actuatorPosition));
    // The actuator values stay unchanged through propagate.
    EXPECT_EQ(pushrodVelocity, Rig::get(rig.actuatorVelocity));
    EXPECT_EQ(force, Rig::get(rig.actuatorEffort));
  }
}

namespace
{
// Equal to the bit, or both NaN.
bool sameValue(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// A plain function pointer; the capture-free lambdas below convert to it.
typedef void (*Mapping)(Transmission&, Rig&);
// Six mappings at fixed indices 0 to 5, which the step's m selects; name labels a failure.
const struct
{
  const char* name;
  Mapping run;
} kMappings[] = {
  { "actuatorToJointPosition", [](Transmission& t, Rig& r) { t.actuatorToJointPosition(r.actuators, r.joints); } },
  { "actuatorToJointVelocity", [](Transmission& t, Rig& r) { t.actuatorToJointVelocity(r.actuators, r.joints); } },
  { "actuatorToJointEffort", [](Transmission& t, Rig& r) { t.actuatorToJointEffort(r.actuators, r.joints); } },
  { "jointToActuatorPosition", [](Transmission& t, Rig& r) { t.jointToActuatorPosition(r.joints, r.actuators); } },
  { "jointToActuatorVelocity", [](Transmission& t, Rig& r) { t.jointToActuatorVelocity(r.joints, r.actuators); } },
  { "jointToActuatorEffort", [](Transmission& t, Rig& r) { t.jointToActuatorEffort(r.joints, r.actuators); } },
};
}  // namespace

// One transmission used for a long run of mappings, in every order, at poses
// that come back, that share one angle, that differ only in the sign of zero
// or lie out of reach, gives what a new transmission gives for each call,
// to the bit: nothing a mapping keeps from an earlier call shows.
TEST(PushrodMapping, EveryMappingMatchesAFreshTransmissionWhateverCameBefore)
{
  const double nan = std::nan("");
  // The last pose differs from the first only by one unit in the last place of -0.2, toward zero,
  // so reusing a result for a nearby pose shows up.
  const Vector2d poses[] = {
    { 0.1, -0.2 }, { 0.1, 0.2 },   { -0.2, 0.1 },  { 0.0, 0.0 }, { -0.0, 0.0 },
    { 0.3, -0.1 }, { 2.25, -1.8 }, { -1.55, 0.6 }, { nan, 0.1 }, { 0.1, std::nextafter(-0.2, 0.0) }
  };
  // Ten poses.
  const std::size_t kPoses = sizeof poses / sizeof poses[0];
  // A copy, so two more subjects can be added without changing the shared static list.
  std::vector<Subject> all = subjects();
  // The same carrier as the plain ankle, since it is built from the same type.
  all.push_back({ "ankle, forces along the actuator axes", maker<AnklePushrodTransmission>(false, true), { 1, 0 } });
  all.push_back(
      { "torso, forces along the actuator axes",
        maker<TorsoPushrodTransmission>(std::map<std::string, unsigned int>{ { "left", 0 }, { "right", 1 } },
                                        std::map<std::string, unsigned int>{ { "roll", 0 }, { "pitch", 1 } }, false),
        { 0, 1 } });
  for (const Subject& s : all)
  {
    SCOPED_TRACE(s.name);
    // kept serves all 600 steps, while fresh below is rebuilt on every step.
    auto kept = s.make();
    for (std::size_t step = 0; step < 600; ++step)
    {
      // Steps walk the mappings and the poses at different strides, and now
      // and then stay on one pose for several mappings, as a cycle does.
      const std::size_t m = (step * 5 + step / 6) % 6;
      const Vector2d& joints = poses[(step / 3 + step * step / 7) % kPoses];
      // The carried pose moves at another stride: indices 0, 3 and 7 for steps 0, 1 and 2.
      const Vector2d& carried = poses[(step / 2 + 3 * step) % kPoses];
      // k runs from -5 to 5, so velocities and efforts scaled by it change sign and are zero when
      // step % 11 is 5.
      const double k = static_cast<double>(step % 11) - 5.0;
      Rig a, b;
      // Both rigs get identical inputs, so any difference can only come from the transmission's
      // history.
      for (Rig* r : { &a, &b })
      {
        Rig::set(r->jointPosition, joints);
        Rig::set(r->actuatorPosition, carried);
        Rig::set(r->actuatorVelocity, Vector2d(0.01 * k, -0.02));
        Rig::set(r->actuatorEffort, Vector2d(5, 9 * k));
        Rig::set(r->jointVelocity, Vector2d(0.7, -1.3 * k));
        Rig::set(r->jointEffort, Vector2d(0.4 * k, -0.2));
      }
      // kept carries every earlier step's calls, and fresh has had none.
      kMappings[m].run(*kept, a);
      auto fresh = s.make();
      kMappings[m].run(*fresh, b);
      const double* got[] = { a.actuatorPosition, a.actuatorVelocity, a.actuatorEffort,
                              a.jointPosition,    a.jointVelocity,    a.jointEffort };
      const double* want[] = { b.actuatorPosition, b.actuatorVelocity, b.actuatorEffort,
                               b.jointPosition,    b.jointVelocity,    b.jointEffort };
      // All twelve values are compared, including those the mapping does not write, which stay
      // equal unless something writes them differently.
      for (int v = 0; v < 6; ++v)
        for (int i = 0; i < 2; ++i)
          ASSERT_TRUE(sameValue(got[v][i], want[v][i]))
              << kMappings[m].name << " at step " << step << ", value " << v << "[" << i << "]: " << got[v][i]
              << " where a new transmission gives " << want[v][i];
    }
  }
}
