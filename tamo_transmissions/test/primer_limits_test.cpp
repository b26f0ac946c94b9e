// The transmission primer: joint angles checked against the description's
// joint limits, by the joints' roles.

#include "primer_test_fixture.h"

using namespace primer_test;

namespace
{
// The torso and the right ankle with their joints' limits, as the sample robot
// gives them.
std::string limitedDescription()
{
  // Writes a revolute joint with the given lower and upper limits; effort and velocity are fixed.
  auto joint = [](const std::string& name, const char* lower, const char* upper) {
    return "  <joint name=\"" + name + "\" type=\"revolute\"><limit lower=\"" + lower + "\" upper=\"" + upper +
           "\" effort=\"100\" velocity=\"2\"/></joint>\n";
  };
  // Writes a Test-type transmission with roll and pitch joints named after the limb, and left and
  // right actuators under the given node.
  auto transmission = [](const std::string& name, const std::string& node) {
    return "  <transmission name=\"" + name + "_transmission\">\n    <type>robot_transmission_interface/Test</type>\n" +
           "    <joint name=\"" + name + "_roll\"><role>roll</role></joint>\n" + "    <joint name=\"" + name +
           "_pitch\"><role>pitch</role></joint>\n" + "    <actuator name=\"" + name +
           "_left\"><role>left</role><node name=\"" + node + "/left_actuator\"/></actuator>\n" +
           "    <actuator name=\"" + name + "_right\"><role>right</role><node name=\"" + node +
           "/right_actuator\"/></actuator>\n  </transmission>\n";
  };
  // Limits used by the cases: torso roll -0.3 to 0.3 and pitch -0.2 to 0.6; right ankle pitch -0.9
  // to 0.6 and roll -0.4 to 0.4.
  return "<robot name=\"tamo\">\n" + joint("torso_roll", "-0.3", "0.3") + joint("torso_pitch", "-0.2", "0.6") +
         joint("right_ankle_pitch", "-0.9", "0.6") + joint("right_ankle_roll", "-0.4", "0.4") +
         transmission("torso", "/trunk") + transmission("right_ankle", "/right_leg/ankle") + "</robot>\n";
}
}  // namespace

// An angle outside its joint's limits (beyond the margin) is a sensor or
// schedule fault: that limb is neither written nor pulsed, and the run says
// which joint read what.
TEST_F(PrimerTest, AnglesOutsideTheJointLimitsLeaveTheLimbUnprimed)
{
  struct Case
  {
    const char* what;
    PrimerLimb limb;
    float roll, pitch;
    std::string message;  // empty: primed
  };
  // With the 0.05 rad margin, torso pitch -0.26 lies past -0.25 and is refused. Torso roll 0.34
  // stays under 0.35 and is primed, and the ankle exactly at -0.4 and 0.6 is primed.
  const Case cases[] = {
    { "torso roll of 1e30 rad", PrimerLimb::Torso, 1e30f, 0.1f,
      "Not priming the torso: joint torso_roll reads 1e+30 rad, outside its limits -0.3 to 0.3 rad (with 0.05 rad "
      "of margin); nothing is written for it." },
    { "ankle pitch of 12.566 rad", PrimerLimb::RightAnkle, 0.0f, 12.566f,
      "Not priming the right ankle: joint right_ankle_pitch reads 12.566 rad, outside its limits -0.9 to 0.6 rad" },
    { "torso pitch just past the margin", PrimerLimb::Torso, 0.0f, -0.26f,
      "Not priming the torso: joint torso_pitch reads -0.26 rad" },
    { "torso roll within the margin", PrimerLimb::Torso, 0.34f, 0.0f, "" },
    { "ankle at its limits", PrimerLimb::RightAnkle, -0.4f, 0.6f, "" },
  };
  // One description serves every case; only the created fields change.
  ros::param::set("/robot_description", limitedDescription());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh core per case. Only the case's limb gets fields, so the other described limb is
    // skipped each time.
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    f.createLimb(c.limb, c.roll, c.pitch);
    const auto paths = primerLimbPaths(c.limb);
    test_support::ModeWordWatcher watcher(f, { paths.leftMode, paths.rightMode });
    capture.clear();
    TransmissionPrimer primer;
    // The result of initialize is not checked, because the other limb's missing fields make it
    // fail.
    initialize(primer);
    const bool primed = primer.initializeLinearActuatorPositions();
    watcher.stop();
    if (c.message.empty())
    {
      // A primed case must log no 'Not priming' error and must write the left value.
      EXPECT_FALSE(anyContains(errors(capture), "Not priming")) << c.what;
      EXPECT_NE(f.getFloat(paths.leftValue), PrimerFields::kUntouched);
      continue;
    }
    // A refused limb makes the run fail and leaves both value fields unwritten, with no mode word
    // pulsed.
    EXPECT_FALSE(primed);
    EXPECT_TRUE(anyContains(errors(capture), c.message)) << c.message;
    EXPECT_EQ(f.getFloat(paths.leftValue), PrimerFields::kUntouched);
    EXPECT_EQ(f.getFloat(paths.rightValue), PrimerFields::kUntouched);
    EXPECT_TRUE(watcher.pulses().empty());
  }
}

// A limb's transmission that gives a joint a role the primer does not know
// (so that joint's angle would go unchecked), or one role to two joints,
// leaves the limb unprimed, naming the role; the other limbs are primed. A
// joint without limits, or with its lower limit above its upper one, has its
// angle primed unchecked, with a warning that says which.
TEST_F(PrimerTest, AJointRoleThePrimerDoesNotKnowLeavesTheLimbUnprimed)
{
  using test_support::PrimerJoint;
  // warning defaults to empty, meaning no warning about right_ankle_pitch may appear.
  struct Case
  {
    std::string what;
    std::vector<PrimerJoint> ankle;
    std::string message;  // empty: primed
    std::string warning = "";
  };
  // The right ankle reads pitch 0.8 rad, beyond its pitch joint's 0.6 rad.
  // clang-format off
  const std::vector<Case> cases = {
    { "pitch given the role yaw",
      { { "right_ankle_pitch", "yaw", -0.9, 0.6 }, { "right_ankle_roll", "roll", -0.4, 0.4 } },
      "Not priming the right ankle: transmission t0 gives joint right_ankle_pitch the role yaw, which the primer "
      "does not know (it knows roll and pitch); the joint's angle cannot be checked, so nothing is written for the "
      "limb." },
    { "a joint without a role", { { "right_ankle_pitch", "", -0.9, 0.6 }, { "right_ankle_roll", "roll", -0.4, 0.4 } },
      "Not priming the right ankle: transmission t0 gives joint right_ankle_pitch the role (none), which the primer "
      "does not know" },
    { "roll given to both joints",
      { { "right_ankle_pitch", "roll", -0.9, 0.6 }, { "right_ankle_roll", "roll", -0.4, 0.4 } },
      "Not priming the right ankle: transmission t0 gives the role roll to both joint right_ankle_pitch and joint "
      "right_ankle_roll; nothing is written for the limb." },
    { "the known roles: the limit check refuses the pitch",
      { { "right_ankle_pitch", "pitch", -0.9, 0.6 }, { "right_ankle_roll", "roll", -0.4, 0.4 } },
      "Not priming the right ankle: joint right_ankle_pitch reads 0.8 rad, outside its limits -0.9 to 0.6 rad" },
    { "the known roles and a reachable pitch",
      { { "right_ankle_pitch", "pitch", -0.9, 0.9 }, { "right_ankle_roll", "roll", -0.4, 0.4 } }, "" },
    { "pitch limits swapped: the angle goes unchecked",
      { { "right_ankle_pitch", "pitch", 0.6, -0.9 }, { "right_ankle_roll", "roll", -0.4, 0.4 } }, "",
      "Joint right_ankle_pitch of the right ankle has swapped position limits in the robot description: its lower "
      "limit 0.6 rad lies above its upper limit -0.9 rad; its angle 0.8 rad is not checked." },
    { "pitch without limits: the angle goes unchecked",
      { { "right_ankle_pitch", "pitch", 0.0, 0.0, false }, { "right_ankle_roll", "roll", -0.4, 0.4 } }, "",
      "Joint right_ankle_pitch of the right ankle has no position limits in the robot description; its angle 0.8 "
      "rad is not checked." },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    // Ankle pitch is 0.8 rad as in every case; torso roll 0.1 and pitch 0.0 lie within the torso's
    // limits below.
    f.createLimb(PrimerLimb::RightAnkle, 0.0f, 0.8f);
    f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
    // Both transmissions are built from PrimerJoint rows; only the ankle's rows vary by case.
    ros::param::set(
        "/robot_description",
        test_support::primerDescriptionWithJoints(
            { { "/right_leg/ankle", c.ankle },
              { "/trunk", { { "torso_roll", "roll", -0.3, 0.3 }, { "torso_pitch", "pitch", -0.2, 0.6 } } } }));
    const auto ankle = primerLimbPaths(PrimerLimb::RightAnkle);
    test_support::ModeWordWatcher watcher(f, { ankle.leftMode, ankle.rightMode });
    capture.clear();
    TransmissionPrimer primer;
    // Both results are kept: a primed case needs both true, and a refused case needs priming
    // false.
    const bool found = initialize(primer);
    const bool primed = primer.initializeLinearActuatorPositions();
    watcher.stop();
    // The torso is primed in every case, so a problem with the ankle never stops the other limb.
    EXPECT_NE(f.getFloat(primerLimbPaths(PrimerLimb::Torso).leftValue), PrimerFields::kUntouched);
    const auto warnings = capture.messages(ros::console::levels::Warn);
    // A right_ankle_pitch warning must appear exactly when the case expects one, and then with its
    // full text.
    EXPECT_EQ(!c.warning.empty(), anyContains(warnings, "right_ankle_pitch")) << c.warning;
    if (!c.warning.empty())
    {
      EXPECT_TRUE(anyContains(warnings, c.warning)) << c.warning;
    }
    if (c.message.empty())
    {
      EXPECT_TRUE(found);
      EXPECT_TRUE(primed);
      EXPECT_NE(f.getFloat(ankle.leftValue), PrimerFields::kUntouched);
      continue;
    }
    EXPECT_FALSE(primed);
    EXPECT_TRUE(anyContains(errors(capture), c.message)) << c.message;
    // Exactly one 'Not primed' summary for the ankle, alongside the specific reason.
    EXPECT_EQ(1u, capture.count(ros::console::levels::Error, "Not primed: right ankle."));
    EXPECT_EQ(f.getFloat(ankle.leftValue), PrimerFields::kUntouched);
    EXPECT_EQ(f.getFloat(ankle.rightValue), PrimerFields::kUntouched);
    EXPECT_TRUE(watcher.pulses().empty());
  }
}
