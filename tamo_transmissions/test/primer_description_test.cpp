// The transmission primer: which limbs the robot description names, and
// descriptions it cannot read.

#include "primer_test_fixture.h"

using namespace primer_test;

// The cases show that matching ignores letter case (Ankle, Talvex1, Trunk). When both right_leg
// and left_leg appear, the right ankle is chosen, and '/right_arm/ankle' counts as the right
// ankle. A head or knee node selects nothing.
TEST_F(PrimerTest, RecognisesLimbsByTheActuatorNodeName)
{
  // No field exists, so every limb that a name selects is reported as not primed.
  struct Case
  {
    std::string node;
    std::string notPrimed;  // empty: no limb selected
    std::string skipMessage;
  };
  // Prefix and tail of the skip error, wrapped around the limb's name in each case.
  const std::string skip = "Exception encountered while getting QLX resources for ";
  const std::string tail =
      ". Skipping them for now, if you believe they should exist, please double check your "
      "shared memory schedule.";
  const Case cases[] = {
    { "/left_leg/Ankle", "left ankle", skip + "left ankle joint(s)" + tail },
    { "/right_leg/ankle", "right ankle", skip + "right ankle joint(s)" + tail },
    { "/right_arm/talvex1", "right wrist", skip + "right wrist joint(s)" + tail },
    { "/left_arm/Talvex1", "left wrist", skip + "left wrist joint(s)" + tail },
    { "/Trunk", "torso", skip + "torso joint(s)" + tail },
    { "/trunk", "torso", skip + "torso joint(s)" + tail },
    { "/head", "", "" },
    { "/left_leg/knee", "", "" },
    { "/right_leg/left_leg/ankle", "right ankle", skip + "right ankle joint(s)" + tail },
    { "/right_arm/ankle", "right ankle", skip + "right ankle joint(s)" + tail },
    { "/right_leg/trunk", "torso", skip + "torso joint(s)" + tail },
    // The ankle step skips the actuator, so the torso test is not made for it.
    { "/right_leg/ankle/trunk", "right ankle", skip + "right ankle joint(s)" + tail },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.node);
    describe({ c.node });
    // Clearing after describe means only the messages from the primer below are counted.
    capture.clear();
    TransmissionPrimer primer;
    // initialize succeeds exactly when no limb was selected, because any selected limb has no
    // fields to attach.
    EXPECT_EQ(initialize(primer), c.notPrimed.empty());
    // The priming run agrees with initialize and adds the 'Not primed' error for the skipped limb.
    EXPECT_EQ(primer.initializeLinearActuatorPositions(), c.notPrimed.empty());
    const auto messages = errors(capture);
    if (c.notPrimed.empty())
    {
      EXPECT_TRUE(messages.empty());
    }
    else
    {
      // Each message must appear exactly once, so a limb reported twice fails the case.
      EXPECT_EQ(capture.count(ros::console::levels::Error, c.skipMessage), 1u);
      EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: " + c.notPrimed + "."), 1u);
    }
  }
}

// With both limbs' fields present, one node naming the right ankle and the trunk primes each.
// Contrast '/right_leg/ankle/trunk' above, where the ankle's missing fields end the handling of
// that actuator before the torso test.
TEST_F(PrimerTest, ANameWithAnkleAndTrunkPrimesBoth)
{
  fields->createLimb(PrimerLimb::RightAnkle, 0.1f, 0.1f);
  fields->createLimb(PrimerLimb::Torso, 0.05f, -0.05f);
  describe({ "/right_leg/ankle_trunk" });
  TransmissionPrimer primer;
  EXPECT_TRUE(initialize(primer));
  EXPECT_TRUE(primer.initializeLinearActuatorPositions());
  // untouched returning false means the limb's fields were written.
  EXPECT_FALSE(untouched(PrimerLimb::RightAnkle));
  EXPECT_FALSE(untouched(PrimerLimb::Torso));
}

TEST_F(PrimerTest, ActuatorElementsWithoutANodeNameStopBeforeAnythingIsWritten)
{
  fields->createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
  const std::string good = "<actuator name=\"a\"><node name=\"/trunk\"/></actuator>";
  struct Case
  {
    std::string xml;
    std::string message;
  };
  // Truncated XML and empty text fail to parse. An actuator with no node element, and a node
  // without a name attribute, each have their own error.
  const Case cases[] = {
    { "<actuator name=\"a\"><node name=\"/trunk\"", "cannot parse actuator xml tag" },
    { "", "cannot parse actuator xml tag" },
    { "<actuator name=\"a\"><api name=\"x\"/></actuator>", "Node tage missing from one or more actuators" },
    { "<actuator name=\"a\"><node id=\"/trunk\"/></actuator>", "Node name missing from one or more actuators" },
  };
  TransmissionPrimer primer;
  // The well-formed tag yields its node name, so the failures below come from the broken input
  // alone.
  EXPECT_EQ(primer.getActuatorNodeName(good), "/trunk");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.xml);
    capture.clear();
    // Every bad form throws TransmissionPrimerStop rather than returning, and logs its error once.
    EXPECT_THROW(primer.getActuatorNodeName(c.xml), TransmissionPrimerStop);
    EXPECT_EQ(capture.count(ros::console::levels::Error, c.message), 1u);
  }

  // Through the description: the torso listed first is attached but not written.
  ros::param::set("/robot_description", std::string("<robot name=\"r\"><transmission name=\"t\"><type>x</type>"
                                                    "<joint name=\"j\"/><actuator name=\"a\"><node name=\"/trunk\"/>"
                                                    "</actuator><actuator name=\"b\"><api name=\"x\"/></actuator>"
                                                    "</transmission></robot>"));
  TransmissionPrimer second;
  // The stop escapes initialize after the torso from the first actuator is attached, yet the torso
  // fields created at the start stay untouched.
  EXPECT_THROW(initialize(second), TransmissionPrimerStop);
  EXPECT_TRUE(untouched(PrimerLimb::Torso));
}

// A description nested deeper than the parser may be given, openly or behind
// a processing instruction that the parser closes at its first '>', is
// refused before it is parsed: nothing is found, nothing is primed.
TEST_F(PrimerTest, ATooDeepDescriptionIsRefusedBeforeParsing)
{
  fields->createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
  // The description names a torso whose fields exist, so only the depth refusal can keep it from
  // being primed.
  std::string description = test_support::primerDescription({ "/trunk" });
  // rfind places the 50000 nested elements inside the root, just before its closing tag.
  description.insert(description.rfind("</robot>"), test_support::nestedElements(50000));
  // The second text hides the same description behind a leading processing instruction; both texts
  // must be refused.
  for (const std::string& text : { description, "<?x>\n" + description })
  {
    capture.clear();
    ros::param::set("/robot_description", text);
    TransmissionPrimer primer;
    EXPECT_FALSE(initialize(primer));
    // Priming still runs after the failed initialize, to show that it writes nothing; its result
    // is not checked.
    primer.initializeLinearActuatorPositions();
    EXPECT_TRUE(anyContains(errors(capture),
                            "The robot description in the parameter /robot_description is refused: "
                            "the robot description nests its elements more than 100 levels deep"));
    EXPECT_TRUE(untouched(PrimerLimb::Torso));
  }
}

TEST_F(PrimerTest, ADescriptionThatCannotBeReadPrimesNothingAndSaysSo)
{
  fields->createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
  // With the parameter deleted, initialize fails and reports that no description text was found.
  ros::param::del("/robot_description");
  {
    TransmissionPrimer primer;
    EXPECT_FALSE(initialize(primer));
    EXPECT_TRUE(anyContains(errors(capture), "No robot description text in the parameter /robot_description"));
  }
  // Truncated XML is reported as not parsing.
  ros::param::set("/robot_description", std::string("<robot><transmission"));
  {
    capture.clear();
    TransmissionPrimer primer;
    EXPECT_FALSE(initialize(primer));
    EXPECT_TRUE(anyContains(errors(capture), "does not parse; no limb can be primed"));
  }
  // Neither failure writes the torso fields created at the start.
  EXPECT_TRUE(untouched(PrimerLimb::Torso));
}

// A pushrod transmission none of whose actuator nodes names a limb is primed
// by no step: the primer says so, naming it. One that names a limb, or a
// transmission of another kind, is passed over without that warning.
TEST_F(PrimerTest, APushrodTransmissionThatNamesNoLimbIsNamedInAWarning)
{
  // Builds a transmission of the given loader type with a roll and a pitch joint, plus one
  // actuator per node, each carrying a node name and an api.
  auto transmission = [](const std::string& name, const std::string& loader, const std::vector<std::string>& nodes) {
    std::string xml = "<transmission name=\"" + name + "\"><type>robot_transmission_interface/" + loader +
                      "</type><joint name=\"" + name + "_roll\"><role>roll</role></joint><joint name=\"" + name +
                      "_pitch\"><role>pitch</role></joint>";
    for (std::size_t i = 0; i < nodes.size(); ++i)
      xml += "<actuator name=\"" + name + "_" + std::to_string(i) + "\"><node name=\"" + nodes[i] +
             "\"/><api name=\"test_api\"/></actuator>";
    return xml + "</transmission>";
  };
  // Only the right ankle has fields; the warnings checked here concern naming, not attaching.
  fields->createLimb(PrimerLimb::RightAnkle, 0.0f, 0.0f);
  // Five transmissions. left_foot and waist are pushrods whose nodes name no limb (foot is not
  // ankle, waist is not trunk). right_ankle and wrist name a limb. head has type Test and is not a
  // pushrod.
  ros::param::set(
      "/robot_description",
      "<robot name=\"r\">" +
          transmission("left_foot", "AnklePushrodTransmissionLoader",
                       { "/left_leg/foot/left_actuator", "/left_leg/foot/right_actuator" }) +
          transmission("right_ankle", "AnklePushrodTransmissionLoader",
                       { "/right_leg/ankle/left_actuator", "/right_leg/ankle/right_actuator" }) +
          transmission("waist", "TorsoPushrodTransmissionLoader", { "/waist/left", "/waist/right" }) +
          transmission("wrist", "WristPushrodTransmissionLoader", { "/left_arm/hand", "/left_arm/talvex1" }) +
          transmission("head", "Test", { "/head" }) + "</robot>");
  TransmissionPrimer primer;
  // The result is ignored because only the warnings matter here.
  initialize(primer);

  const std::string names =
      " names an ankle (right_leg or left_leg with ankle), a wrist (right_arm or left_arm "
      "with talvex1) or the torso (trunk).";
  // The exact list shows warnings only for the two pushrods that name no limb, in description
  // order, and nothing for the others.
  EXPECT_EQ(capture.messages(ros::console::levels::Warn),
            (std::vector<std::string>{
                "Transmission left_foot (robot_transmission_interface/AnklePushrodTransmissionLoader) is not primed: "
                "none of its actuators' nodes (/left_leg/foot/left_actuator, /left_leg/foot/right_actuator)" +
                    names,
                "Transmission waist (robot_transmission_interface/TorsoPushrodTransmissionLoader) is not primed: "
                "none of its actuators' nodes (/waist/left, /waist/right)" +
                    names }));
}
