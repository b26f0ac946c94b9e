// The transmission primer: what it writes into each limb's fields, in which
// order it pulses, and what it leaves unwritten.

#include "primer_test_fixture.h"

using namespace primer_test;

TEST_F(PrimerTest, PrimesEveryLimbWithTheKinematicsValuesAndPulsesInOrder)
{
  struct Pose
  {
    PrimerLimb limb;
    float roll, pitch;
  };
  const Pose poses[] = { { PrimerLimb::RightAnkle, 0.0f, 0.2f },
                         { PrimerLimb::LeftAnkle, 0.3f, -0.1f },
                         { PrimerLimb::RightWrist, 0.2f, 0.0f },
                         { PrimerLimb::LeftWrist, 0.1f, -0.1f },
                         { PrimerLimb::Torso, 0.0f, 0.0f } };
  std::vector<std::string> modes;
  for (const auto& pose : poses)
  {
    fields->createLimb(pose.limb, pose.roll, pose.pitch);
    const auto p = primerLimbPaths(pose.limb);
    if (!p.leftMode.empty())
    {
      modes.push_back(p.leftMode);
      modes.push_back(p.rightMode);
    }
  }
  describe({ std::begin(kAllLimbs), std::end(kAllLimbs) });

  TransmissionPrimer primer;
  ASSERT_TRUE(initialize(primer));
  for (const auto& pose : poses)
    EXPECT_TRUE(untouched(pose.limb)) << "nothing is written before the limbs are primed";

  test_support::ModeWordWatcher watcher(*fields, modes);
  EXPECT_TRUE(primer.initializeLinearActuatorPositions());
  watcher.stop();

  for (const auto& pose : poses)
  {
    const auto p = primerLimbPaths(pose.limb);
    const auto expected = test_support::primerExpectedValues(pose.limb, pose.roll, pose.pitch);
    EXPECT_EQ(fields->getFloat(p.leftValue), expected.first) << p.leftValue;
    EXPECT_EQ(fields->getFloat(p.rightValue), expected.second) << p.rightValue;
  }
  // Worked values of the kinematics: pitch alone moves both ankle pushrods
  // alike; a right wrist's positions are the negated kinematic outputs.
  const auto rightAnkle = primerLimbPaths(PrimerLimb::RightAnkle);
  EXPECT_NEAR(fields->getFloat(rightAnkle.leftValue), -0.00703937, 1e-7);
  EXPECT_NEAR(fields->getFloat(rightAnkle.rightValue), -0.00703937, 1e-7);
  const auto rightWrist = primerLimbPaths(PrimerLimb::RightWrist);
  EXPECT_NEAR(fields->getFloat(rightWrist.leftValue), 0.0052281136, 1e-8);
  EXPECT_NEAR(fields->getFloat(rightWrist.rightValue), -0.00486150692, 1e-8);
  const auto torso = primerLimbPaths(PrimerLimb::Torso);
  EXPECT_NEAR(fields->getFloat(torso.leftValue), 5.18767e-7, 1e-11);

  // Right ankle, left ankle, torso; within each, the right actuator first;
  // one word at a time, at 1, and every word back at 0 at the end.
  const auto leftAnkle = primerLimbPaths(PrimerLimb::LeftAnkle);
  const std::vector<std::string> expectedPulses = { rightAnkle.rightMode, rightAnkle.leftMode, leftAnkle.rightMode,
                                                    leftAnkle.leftMode,   torso.rightMode,     torso.leftMode };
  EXPECT_EQ(watcher.pulses(), expectedPulses);
  EXPECT_EQ(watcher.mostAtOnce(), 1u);
  EXPECT_EQ(watcher.valuesAwayFromZero(), std::vector<std::uint32_t>{ 1 });
  for (const auto& mode : modes)
    EXPECT_EQ(fields->getWord(mode), 0u) << mode;
  EXPECT_TRUE(errors(capture).empty());
}

TEST_F(PrimerTest, ALimbOutOfReachIsNeitherWrittenNorPulsed)
{
  const auto rightAnkle = primerLimbPaths(PrimerLimb::RightAnkle);
  const auto leftWrist = primerLimbPaths(PrimerLimb::LeftWrist);
  // Pitch 2.25 rad with roll -1.8 rad puts the right rod out of reach.
  fields->createLimb(PrimerLimb::RightAnkle, -1.8f, 2.25f);
  fields->createLimb(PrimerLimb::LeftWrist, 0.0f, 0.0f);
  fields->setFloat(leftWrist.roll, std::numeric_limits<float>::quiet_NaN());
  fields->createLimb(PrimerLimb::Torso, 0.1f, 0.1f);
  describe({ "/right_leg/ankle", "/left_arm/talvex1", "/trunk" });
  test_support::ModeWordWatcher watcher(*fields, { rightAnkle.leftMode, rightAnkle.rightMode });

  TransmissionPrimer primer;
  ASSERT_TRUE(initialize(primer));
  EXPECT_FALSE(primer.initializeLinearActuatorPositions());
  watcher.stop();

  EXPECT_TRUE(untouched(PrimerLimb::RightAnkle));
  EXPECT_TRUE(watcher.pulses().empty());
  EXPECT_TRUE(untouched(PrimerLimb::LeftWrist));
  EXPECT_FALSE(untouched(PrimerLimb::Torso));
  const auto messages = errors(capture);
  EXPECT_TRUE(anyContains(messages, "Not priming the right ankle: its pushrod positions (-0.0315196, "));
  EXPECT_TRUE(anyContains(messages, ") m at pitch 2.25 rad, roll -1.8 rad are out of the rods' reach"));
  EXPECT_TRUE(anyContains(messages, "Not priming the left wrist"));
  EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: right ankle, left wrist."), 1u);
}

// A core that stopped after the fields were attached took them with it:
// nothing is written into memory that no other process sees.
TEST_F(PrimerTest, ACoreLostAfterAttachingPrimesNothing)
{
  test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
  PrimerFields f(own.uri());
  f.createLimb(PrimerLimb::Torso, 0.1f, 0.1f);
  describe({ "/trunk" });
  TransmissionPrimer primer;
  ASSERT_TRUE(initialize(primer));
  own.stop(SIGTERM);
  EXPECT_FALSE(primer.initializeLinearActuatorPositions());
  EXPECT_TRUE(anyContains(errors(capture), "Not priming the torso: the shared-memory object /dev/shm/" + own.prefix()));
  EXPECT_TRUE(
      anyContains(errors(capture), "was removed: its QLXCore stopped or restarted; nothing is written for it."));
}
