// The transmission primer against a real QLXCore and a real ROS master: what
// it writes, in which order it pulses, and how it fails.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <ros/ros.h>

#include <tamo_transmissions/TransmissionPrimer.h>

#include <test_support/nested_elements.h>
#include <test_support/free_port.h>
#include <test_support/primer_fields.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>
#include <test_support/rosconsole_capture.h>

using robot_transmission_interface::TransmissionPrimer;
using robot_transmission_interface::TransmissionPrimerStop;
using test_support::PrimerFields;
using test_support::PrimerLimb;
using test_support::primerLimbPaths;

namespace
{
// The node names of the five limbs: two ankles, the trunk and the two wrists, which are named
// talvex1.
const char* kAllLimbs[] = { "/right_leg/ankle", "/left_leg/ankle", "/trunk", "/right_arm/talvex1",
                            "/left_arm/talvex1" };

// Started explicitly, the node outlives the primers' node handles.
void startRos()
{
  // A ROS master for this process is started under the name primer_test before the node itself is
  // started.
  test_support::processRosMaster("primer_test");
  ros::start();
}

// Each test gets its own QlxCore, fields on that core and a console capture. The members are built
// before SetUp, so the core runs before SetUp attaches the fields to its URI.
class PrimerTest : public ::testing::Test
{
protected:
  // SetUp builds the fields on core's URI, and the other fixture members are built before it runs.
  void SetUp() override
  {
    startRos();
    fields = std::make_unique<PrimerFields>(core.uri());
  }

  // Replaces the description on the parameter server; the primer reads it only when initialize
  // runs.
  void describe(const std::vector<std::string>& nodes)
  {
    ros::param::set("/robot_description", test_support::primerDescription(nodes));
  }

  // Three outcomes are tested: true when every selected limb was found, false when one was
  // skipped, and TransmissionPrimerStop when an actuator field or node name is missing.
  bool initialize(TransmissionPrimer& primer)
  {
    ros::NodeHandle nh;
    return primer.initializeFromRosRobotDescription("/robot_description", nh);
  }

  // True only if neither actuator value field has been written since createLimb set it to
  // kUntouched.
  bool untouched(PrimerLimb limb)
  {
    const auto p = primerLimbPaths(limb);
    return fields->getFloat(p.leftValue) == PrimerFields::kUntouched &&
           fields->getFloat(p.rightValue) == PrimerFields::kUntouched;
  }

  test_support::QlxCore core;
  std::unique_ptr<PrimerFields> fields;
  test_support::RosconsoleCapture capture;
};

// Only Error-level messages; the Fatal one in the last test is counted separately.
std::vector<std::string> errors(const test_support::RosconsoleCapture& capture)
{
  return capture.messages(ros::console::levels::Error);
}

// Substring match, used where a message also carries computed numbers or paths.
bool anyContains(const std::vector<std::string>& messages, const std::string& part)
{
  for (const auto& m : messages)
    if (m.find(part) != std::string::npos)
      return true;
  return false;
}

}  // namespace

TEST_F(PrimerTest, PrimesEveryLimbWithTheKinematicsValuesAndPulsesInOrder)
{
  struct Pose
  {
    PrimerLimb limb;
    float roll, pitch;
  };
  // Each pose gives one limb's roll and pitch sensor readings.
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
    // A limb whose paths have no mode word adds nothing to the watched list, and the expected
    // pulses below list only the ankles and the torso.
    if (!p.leftMode.empty())
    {
      modes.push_back(p.leftMode);
      modes.push_back(p.rightMode);
    }
  }
  describe({ std::begin(kAllLimbs), std::end(kAllLimbs) });

  TransmissionPrimer primer;
  ASSERT_TRUE(initialize(primer));
  // Initializing only attaches the fields; values are written by
  // initializeLinearActuatorPositions.
  for (const auto& pose : poses)
    EXPECT_TRUE(untouched(pose.limb)) << "nothing is written before the limbs are primed";

  // The watcher runs only across priming, so any change to a mode word comes from the primer.
  test_support::ModeWordWatcher watcher(*fields, modes);
  EXPECT_TRUE(primer.initializeLinearActuatorPositions());
  watcher.stop();

  for (const auto& pose : poses)
  {
    const auto p = primerLimbPaths(pose.limb);
    const auto expected = test_support::primerExpectedValues(pose.limb, pose.roll, pose.pitch);
    // Exact equality: the primer must write exactly the floats that primerExpectedValues gives for
    // these angles.
    EXPECT_EQ(fields->getFloat(p.leftValue), expected.first) << p.leftValue;
    EXPECT_EQ(fields->getFloat(p.rightValue), expected.second) << p.rightValue;
  }
  // Worked values of the kinematics: pitch alone moves both ankle pushrods
  // alike; a right wrist's positions are the negated kinematic outputs.
  const auto rightAnkle = primerLimbPaths(PrimerLimb::RightAnkle);
  EXPECT_NEAR(fields->getFloat(rightAnkle.leftValue), -0.00703937, 1e-7);
  EXPECT_NEAR(fields->getFloat(rightAnkle.rightValue), -0.00703937, 1e-7);
  const auto rightWrist = primerLimbPaths(PrimerLimb::RightWrist);
  // The right wrist's left field gets the positive value and its right field the negative one.
  EXPECT_NEAR(fields->getFloat(rightWrist.leftValue), 0.0052281136, 1e-8);
  EXPECT_NEAR(fields->getFloat(rightWrist.rightValue), -0.00486150692, 1e-8);
  const auto torso = primerLimbPaths(PrimerLimb::Torso);
  // Zero roll and pitch still give the torso a tiny nonzero left value, so a tolerance of 1e-11 is
  // used.
  EXPECT_NEAR(fields->getFloat(torso.leftValue), 5.18767e-7, 1e-11);

  // Right ankle, left ankle, torso; within each, the right actuator first;
  // one word at a time, at 1, and every word back at 0 at the end.
  const auto leftAnkle = primerLimbPaths(PrimerLimb::LeftAnkle);
  // Pulse order across limbs follows this list, not the order of the limbs in kAllLimbs, which has
  // the torso before the wrists.
  const std::vector<std::string> expectedPulses = { rightAnkle.rightMode, rightAnkle.leftMode, leftAnkle.rightMode,
                                                    leftAnkle.leftMode,   torso.rightMode,      torso.leftMode };
  EXPECT_EQ(watcher.pulses(), expectedPulses);
  // No two mode words were ever nonzero at the same moment.
  EXPECT_EQ(watcher.mostAtOnce(), 1u);
  // The only nonzero value any mode word took was 1.
  EXPECT_EQ(watcher.valuesAwayFromZero(), std::vector<std::uint32_t>{ 1 });
  for (const auto& mode : modes)
    EXPECT_EQ(fields->getWord(mode), 0u) << mode;
  // A full run logs no error at all.
  EXPECT_TRUE(errors(capture).empty());
}

TEST_F(PrimerTest, RecognisesLimbsByTheActuatorNodeName)
{
  // No field exists, so every limb that a name selects is reported as not primed.
  struct Case
  {
    std::string node;
    std::string notPrimed;  // empty: no limb selected
    std::string skipMessage;
  };
  const std::string skip = "Exception encountered while getting QLX resources for ";
  const std::string tail = ". Skipping them for now, if you believe they should exist, please double check your "
                           "shared memory schedule.";
  // Matching ignores case ("Ankle", "Talvex1", "Trunk"). The limb word decides the limb wherever
  // it sits, so "/right_arm/ankle" is an ankle, and the first side in the name wins, as
  // "/right_leg/left_leg/ankle" shows.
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
    capture.clear();
    TransmissionPrimer primer;
    // A selected limb without fields makes both calls return false; a name that selects no limb
    // leaves both true.
    EXPECT_EQ(initialize(primer), c.notPrimed.empty());
    EXPECT_EQ(primer.initializeLinearActuatorPositions(), c.notPrimed.empty());
    const auto messages = errors(capture);
    if (c.notPrimed.empty())
    {
      EXPECT_TRUE(messages.empty());
    }
    else
    {
      // Each selected limb gives exactly one skip message when initializing and one not-primed
      // summary when priming.
      EXPECT_EQ(capture.count(ros::console::levels::Error, c.skipMessage), 1u);
      EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: " + c.notPrimed + "."), 1u);
    }
  }
}

// Unlike "/right_leg/ankle/trunk" above, the ankle's fields exist here, so the ankle is not
// skipped and the torso test is also made: both limbs are written.
TEST_F(PrimerTest, ANameWithAnkleAndTrunkPrimesBoth)
{
  fields->createLimb(PrimerLimb::RightAnkle, 0.1f, 0.1f);
  fields->createLimb(PrimerLimb::Torso, 0.05f, -0.05f);
  describe({ "/right_leg/ankle_trunk" });
  TransmissionPrimer primer;
  EXPECT_TRUE(initialize(primer));
  EXPECT_TRUE(primer.initializeLinearActuatorPositions());
  EXPECT_FALSE(untouched(PrimerLimb::RightAnkle));
  EXPECT_FALSE(untouched(PrimerLimb::Torso));
}

// A bad actuator element throws TransmissionPrimerStop with one error, not a skip of that limb.
TEST_F(PrimerTest, ActuatorElementsWithoutANodeNameStopBeforeAnythingIsWritten)
{
  fields->createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
  const std::string good = "<actuator name=\"a\"><node name=\"/trunk\"/></actuator>";
  struct Case
  {
    std::string xml;
    std::string message;
  };
  // Truncated or empty XML, an actuator without a node element, and a node element without a name
  // attribute each give their own message, quoted as the primer logs it.
  const Case cases[] = {
    { "<actuator name=\"a\"><node name=\"/trunk\"", "cannot parse actuator xml tag" },
    { "", "cannot parse actuator xml tag" },
    { "<actuator name=\"a\"><api name=\"x\"/></actuator>", "Node tage missing from one or more actuators" },
    { "<actuator name=\"a\"><node id=\"/trunk\"/></actuator>", "Node name missing from one or more actuators" },
  };
  TransmissionPrimer primer;
  // For a well-formed element the name attribute of the node is returned as is.
  EXPECT_EQ(primer.getActuatorNodeName(good), "/trunk");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.xml);
    capture.clear();
    // Each bad element throws and logs exactly one matching error.
    EXPECT_THROW(primer.getActuatorNodeName(c.xml), TransmissionPrimerStop);
    EXPECT_EQ(capture.count(ros::console::levels::Error, c.message), 1u);
  }

  // Through the description: the torso listed first is attached but not written.
  ros::param::set("/robot_description", std::string("<robot name=\"r\"><transmission name=\"t\"><type>x</type>"
                                                    "<joint name=\"j\"/><actuator name=\"a\"><node name=\"/trunk\"/>"
                                                    "</actuator><actuator name=\"b\"><api name=\"x\"/></actuator>"
                                                    "</transmission></robot>"));
  TransmissionPrimer second;
  // The throw ends initialize, so priming never runs and the already attached torso keeps
  // kUntouched.
  EXPECT_THROW(initialize(second), TransmissionPrimerStop);
  EXPECT_TRUE(untouched(PrimerLimb::Torso));
}

// A missing actuator value or mode field stops the whole run. The expected messages differ by limb
// and side and are taken as the primer words them.
TEST_F(PrimerTest, AMissingActuatorFieldStopsBeforeAnythingIsWritten)
{
  struct Case
  {
    PrimerLimb limb;
    std::string missing;
    std::string message;
  };
  const std::string prefix = "Exception encountered while getting QLX resources for ";
  const Case cases[] = {
    { PrimerLimb::RightAnkle, primerLimbPaths(PrimerLimb::RightAnkle).leftValue,
      prefix + "right ankle linear actuators." },
    { PrimerLimb::LeftAnkle, primerLimbPaths(PrimerLimb::LeftAnkle).leftMode, prefix + "ankle actuator(s)." },
    { PrimerLimb::RightWrist, primerLimbPaths(PrimerLimb::RightWrist).rightValue,
      prefix + "right wrist linear actuators." },
    { PrimerLimb::LeftWrist, primerLimbPaths(PrimerLimb::LeftWrist).leftValue, prefix + "wrist actuators." },
    { PrimerLimb::Torso, primerLimbPaths(PrimerLimb::Torso).rightMode, prefix + "torso actuators." },
  };
  // Each in a core of its own, with a complete torso listed first.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.missing);
    // A core of its own for each case keeps a field removed in one case from affecting the next.
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    // Creates every field of the limb except the path in c.missing.
    f.createLimbExcept(c.limb, 0.1f, 0.1f, c.missing);
    // The torso is complete and listed first, so it is attached before the failing limb is
    // reached.
    if (c.limb != PrimerLimb::Torso)
      f.createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
    describe({ "/trunk", test_support::primerLimbNode(c.limb) });
    capture.clear();
    TransmissionPrimer primer;
    EXPECT_THROW(initialize(primer), TransmissionPrimerStop);
    EXPECT_EQ(capture.count(ros::console::levels::Error, c.message), 1u);
    // Some error also names the missing field's path.
    EXPECT_TRUE(anyContains(errors(capture), c.missing));
    const auto torso = primerLimbPaths(PrimerLimb::Torso);
    // The earlier torso is neither written nor pulsed: its value keeps kUntouched, and its right
    // mode word, if present, stays 0.
    EXPECT_EQ(f.getFloat(torso.leftValue), PrimerFields::kUntouched);
    if (f.has(torso.rightMode))
    {
      EXPECT_EQ(f.getWord(torso.rightMode), 0u);
    }
  }
}

// A missing sensor, unlike a missing actuator field, only skips its limb: initialize returns false
// without throwing.
TEST_F(PrimerTest, AMissingSensorSkipsOnlyThatLimbAndTheRunReportsIt)
{
  const auto rightAnkle = primerLimbPaths(PrimerLimb::RightAnkle);
  fields->createLimbExcept(PrimerLimb::RightAnkle, 0.1f, 0.1f, rightAnkle.pitch);
  fields->createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
  describe({ "/right_leg/ankle", "/trunk" });
  test_support::ModeWordWatcher watcher(*fields, { rightAnkle.leftMode, rightAnkle.rightMode });

  TransmissionPrimer primer;
  EXPECT_FALSE(initialize(primer));
  EXPECT_EQ(capture.count(ros::console::levels::Error,
                          "Exception encountered while getting QLX resources for right ankle joint(s). Skipping them "
                          "for now, if you believe they should exist, please double check your shared memory "
                          "schedule."),
            1u);
  // Priming still runs for the torso but reports false because the ankle was skipped.
  EXPECT_FALSE(primer.initializeLinearActuatorPositions());
  watcher.stop();
  EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: right ankle."), 1u);
  EXPECT_TRUE(untouched(PrimerLimb::RightAnkle));
  // The skipped ankle gets no pulse.
  EXPECT_TRUE(watcher.pulses().empty());
  EXPECT_FALSE(untouched(PrimerLimb::Torso));
}

TEST_F(PrimerTest, FieldsAreAttachedOnlyWithTheDeclarationsThePrimerCanWrite)
{
  // Offset-mode words of either width are pulsed in their own width.
  struct Width
  {
    std::string type;
    int size;
  };
  // Offset-mode words declared int16 in 2 bytes or uint32 in 4 are both accepted.
  for (const Width& w : { Width{ "int16", 2 }, Width{ "uint32", 4 } })
  {
    SCOPED_TRACE(w.type);
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    f.createLimb(PrimerLimb::Torso, 0.0f, 0.1f, w.type, w.size);
    const auto torso = primerLimbPaths(PrimerLimb::Torso);
    describe({ "/trunk" });
    TransmissionPrimer primer;
    ASSERT_TRUE(initialize(primer));
    test_support::ModeWordWatcher watcher(f, { torso.rightMode });
    std::vector<unsigned char> during;
    // The reader polls for up to 10 s until the watcher sees the pulse, then copies the mode
    // word's bytes while it is still raised.
    std::thread reader([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!watcher.sawPulse() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      during = f.bytes(torso.rightMode);
    });
    EXPECT_TRUE(primer.initializeLinearActuatorPositions());
    reader.join();
    // Expected bytes mid-pulse: {0, 1} for int16, {0, 0, 0, 1} for uint32.
    std::vector<unsigned char> one(static_cast<size_t>(w.size), 0);
    one.back() = 1;
    EXPECT_EQ(during, one) << "big-endian 1 in the declared width";
    // After priming the word is back to all zero bytes.
    EXPECT_EQ(f.bytes(torso.rightMode), std::vector<unsigned char>(static_cast<size_t>(w.size), 0));
  }

  // Any other declaration counts as a missing field.
  struct Bad
  {
    std::string which;  // "mode", "offset" or "sensor"
    std::string type;
    int size;
    bool stops;  // a missing actuator field stops; a missing sensor skips the limb
    std::string byteOrder = "big";
  };
  // The refused declarations are a wrong type, a size that does not match the type (int16 in 4,
  // float32 in 8), or little-endian byte order.
  const Bad bads[] = {
    { "mode", "float32", 4, true },  { "mode", "int16", 4, true },    { "mode", "float64", 8, true },
    { "offset", "float64", 8, true }, { "offset", "int32", 4, true }, { "offset", "float32", 8, true },
    { "sensor", "float64", 8, false }, { "sensor", "int32", 4, false },
    { "mode", "int16", 2, true, "little" }, { "offset", "float32", 4, true, "little" },
    { "sensor", "float32", 4, false, "little" },
  };
  for (const auto& b : bads)
  {
    SCOPED_TRACE(b.which + " " + b.type + " " + std::to_string(b.size) + " " + b.byteOrder);
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    const auto torso = primerLimbPaths(PrimerLimb::Torso);
    // Mode picks the left mode word, offset the right value field, and sensor the pitch reading.
    const std::string odd = b.which == "mode" ? torso.leftMode : b.which == "offset" ? torso.rightValue : torso.pitch;
    // All the torso's fields are created except odd, which is then created with the bad
    // declaration.
    f.createLimbExcept(PrimerLimb::Torso, 0.0f, 0.1f, odd);
    f.create(odd, b.type, b.size, b.byteOrder);
    describe({ "/trunk" });
    capture.clear();
    TransmissionPrimer primer;
    // A badly declared actuator field throws like a missing one; a bad sensor only leaves the
    // torso unprimed.
    if (b.stops)
    {
      EXPECT_THROW(initialize(primer), TransmissionPrimerStop);
      EXPECT_EQ(capture.count(ros::console::levels::Error,
                              "Exception encountered while getting QLX resources for torso actuators."),
                1u);
    }
    else
    {
      EXPECT_FALSE(initialize(primer));
      EXPECT_FALSE(primer.initializeLinearActuatorPositions());
      EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: torso."), 1u);
    }
    // For a big-endian field the message names the declared type; for a little-endian one it names
    // the byte order.
    EXPECT_TRUE(anyContains(errors(capture), odd + (b.byteOrder == "big" ? " is declared " + b.type :
                                                                            " is declared with byte order 'little'")));
    // In every case the torso's left value is never written.
    EXPECT_EQ(f.getFloat(torso.leftValue), PrimerFields::kUntouched);
  }
}

TEST_F(PrimerTest, ALimbOutOfReachIsNeitherWrittenNorPulsed)
{
  const auto rightAnkle = primerLimbPaths(PrimerLimb::RightAnkle);
  const auto leftWrist = primerLimbPaths(PrimerLimb::LeftWrist);
  // Pitch 2.25 rad with roll -1.8 rad puts the right rod out of reach.
  fields->createLimb(PrimerLimb::RightAnkle, -1.8f, 2.25f);
  fields->createLimb(PrimerLimb::LeftWrist, 0.0f, 0.0f);
  // A NaN roll on the left wrist must also keep that limb from being written.
  fields->setFloat(leftWrist.roll, std::numeric_limits<float>::quiet_NaN());
  fields->createLimb(PrimerLimb::Torso, 0.1f, 0.1f);
  describe({ "/right_leg/ankle", "/left_arm/talvex1", "/trunk" });
  test_support::ModeWordWatcher watcher(*fields, { rightAnkle.leftMode, rightAnkle.rightMode });

  TransmissionPrimer primer;
  ASSERT_TRUE(initialize(primer));
  // False because two limbs were not primed, though the torso still was.
  EXPECT_FALSE(primer.initializeLinearActuatorPositions());
  watcher.stop();

  EXPECT_TRUE(untouched(PrimerLimb::RightAnkle));
  EXPECT_TRUE(watcher.pulses().empty());
  EXPECT_TRUE(untouched(PrimerLimb::LeftWrist));
  EXPECT_FALSE(untouched(PrimerLimb::Torso));
  const auto messages = errors(capture);
  // The message gives the computed rod positions, the first -0.0315196 m, and the angles it was
  // computed from.
  EXPECT_TRUE(anyContains(messages, "Not priming the right ankle: its pushrod positions (-0.0315196, "));
  EXPECT_TRUE(anyContains(messages, ") m at pitch 2.25 rad, roll -1.8 rad are out of the rods' reach"));
  EXPECT_TRUE(anyContains(messages, "Not priming the left wrist"));
  // One summary lists both unprimed limbs, in the order they were tried.
  EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: right ankle, left wrist."), 1u);
}

namespace
{
// The torso and the right ankle with their joints' limits, as the sample robot
// gives them.
std::string limitedDescription()
{
  // Revolute joints whose limit element gives the lower and upper bounds the primer checks angles
  // against.
  auto joint = [](const std::string& name, const char* lower, const char* upper) {
    return "  <joint name=\"" + name + "\" type=\"revolute\"><limit lower=\"" + lower + "\" upper=\"" + upper +
           "\" effort=\"100\" velocity=\"2\"/></joint>\n";
  };
  // Joints carry the roles roll and pitch, and the actuators sit on <node>/left_actuator and
  // <node>/right_actuator, so the limb word stays in each node name.
  auto transmission = [](const std::string& name, const std::string& node) {
    return "  <transmission name=\"" + name + "_transmission\">\n    <type>robot_transmission_interface/Test</type>\n" +
           "    <joint name=\"" + name + "_roll\"><role>roll</role></joint>\n" + "    <joint name=\"" + name +
           "_pitch\"><role>pitch</role></joint>\n" + "    <actuator name=\"" + name +
           "_left\"><role>left</role><node name=\"" + node + "/left_actuator\"/></actuator>\n" +
           "    <actuator name=\"" + name + "_right\"><role>right</role><node name=\"" + node +
           "/right_actuator\"/></actuator>\n  </transmission>\n";
  };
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
  // Limits are widened by 0.05 rad. Torso pitch -0.26 is 0.06 below -0.2 and is refused, roll 0.34
  // is 0.04 past 0.3 and is primed, and angles exactly at the limits are primed.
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
  // One description for every case; each case makes only its own limb's fields.
  ros::param::set("/robot_description", limitedDescription());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    f.createLimb(c.limb, c.roll, c.pitch);
    const auto paths = primerLimbPaths(c.limb);
    test_support::ModeWordWatcher watcher(f, { paths.leftMode, paths.rightMode });
    capture.clear();
    TransmissionPrimer primer;
    // The result is not checked; each case is judged by priming's result, the messages and the
    // fields.
    initialize(primer);
    const bool primed = primer.initializeLinearActuatorPositions();
    watcher.stop();
    if (c.message.empty())
    {
      EXPECT_FALSE(anyContains(errors(capture), "Not priming")) << c.what;
      // A primed limb's value field must have been written.
      EXPECT_NE(f.getFloat(paths.leftValue), PrimerFields::kUntouched);
      continue;
    }
    EXPECT_FALSE(primed);
    EXPECT_TRUE(anyContains(errors(capture), c.message)) << c.message;
    EXPECT_EQ(f.getFloat(paths.leftValue), PrimerFields::kUntouched);
    EXPECT_EQ(f.getFloat(paths.rightValue), PrimerFields::kUntouched);
    EXPECT_TRUE(watcher.pulses().empty());
  }
}

// A limb's transmission that gives a joint a role the primer does not know
// (so that joint's angle would go unchecked), or one role to two joints,
// leaves the limb unprimed, naming the role; the other limbs are primed.
TEST_F(PrimerTest, AJointRoleThePrimerDoesNotKnowLeavesTheLimbUnprimed)
{
  using test_support::PrimerJoint;
  struct Case
  {
    std::string what;
    std::vector<PrimerJoint> ankle;
    std::string message;  // empty: primed
  };
  // The right ankle reads pitch 0.8 rad, beyond its pitch joint's 0.6 rad.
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
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    // Pitch 0.8 rad passes only where the pitch joint's upper limit is 0.9.
    f.createLimb(PrimerLimb::RightAnkle, 0.0f, 0.8f);
    f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
    ros::param::set("/robot_description",
                    test_support::primerDescriptionWithJoints(
                        { { "/right_leg/ankle", c.ankle },
                          { "/trunk", { { "torso_roll", "roll", -0.3, 0.3 }, { "torso_pitch", "pitch", -0.2, 0.6 } } } }));
    const auto ankle = primerLimbPaths(PrimerLimb::RightAnkle);
    test_support::ModeWordWatcher watcher(f, { ankle.leftMode, ankle.rightMode });
    capture.clear();
    TransmissionPrimer primer;
    const bool found = initialize(primer);
    const bool primed = primer.initializeLinearActuatorPositions();
    watcher.stop();
    // The torso is written in every case, so a bad ankle never stops the other limbs.
    EXPECT_NE(f.getFloat(primerLimbPaths(PrimerLimb::Torso).leftValue), PrimerFields::kUntouched);
    if (c.message.empty())
    {
      EXPECT_TRUE(found);
      EXPECT_TRUE(primed);
      EXPECT_NE(f.getFloat(ankle.leftValue), PrimerFields::kUntouched);
      continue;
    }
    EXPECT_FALSE(primed);
    EXPECT_TRUE(anyContains(errors(capture), c.message)) << c.message;
    // However the ankle is refused, the summary names it exactly once.
    EXPECT_EQ(1u, capture.count(ros::console::levels::Error, "Not primed: right ankle."));
    EXPECT_EQ(f.getFloat(ankle.leftValue), PrimerFields::kUntouched);
    EXPECT_EQ(f.getFloat(ankle.rightValue), PrimerFields::kUntouched);
    EXPECT_TRUE(watcher.pulses().empty());
  }
}

// A description nested deeper than the parser may be given is refused before
// it is parsed: nothing is found, nothing is primed.
TEST_F(PrimerTest, ATooDeepDescriptionIsRefusedBeforeParsing)
{
  fields->createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
  std::string description = test_support::primerDescription({ "/trunk" });
  // The 50000 nested elements go just before the closing robot tag, far past the 100 levels the
  // message gives.
  description.insert(description.rfind("</robot>"), test_support::nestedElements(50000));
  ros::param::set("/robot_description", description);
  TransmissionPrimer primer;
  EXPECT_FALSE(initialize(primer));
  // The result is not checked; only the refusal message and the untouched torso matter here.
  primer.initializeLinearActuatorPositions();
  EXPECT_TRUE(anyContains(errors(capture), "The robot description in the parameter /robot_description is refused: "
                                           "the robot description nests its elements more than 100 levels deep"));
  EXPECT_TRUE(untouched(PrimerLimb::Torso));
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
  // Stopping the core after initialize leaves the primer holding fields whose shared-memory object
  // was removed.
  own.stop(SIGTERM);
  EXPECT_FALSE(primer.initializeLinearActuatorPositions());
  // The message names the object under /dev/shm by the core's prefix.
  EXPECT_TRUE(anyContains(errors(capture), "Not priming the torso: the shared-memory object /dev/shm/" + own.prefix()));
  EXPECT_TRUE(anyContains(errors(capture), "was removed: its QLXCore stopped or restarted; nothing is written for it."));
}

TEST_F(PrimerTest, ADescriptionThatCannotBeReadPrimesNothingAndSaysSo)
{
  fields->createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
  // With the parameter gone, initialize fails with its own message rather than a parse error.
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
  // Neither failed description writes anything to the torso.
  EXPECT_TRUE(untouched(PrimerLimb::Torso));
}

// Without the fixture, no core is started for this test.
TEST(PrimerWithoutCore, StopsWhenTheCoreIsNotRunning)
{
  startRos();
  // A free port on the loopback address, where no core answers.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::freePort());
  ::setenv("QLX_CORE_URI", nowhere.c_str(), 1);
  test_support::RosconsoleCapture capture;
  // The constructor itself throws, so a primer is never built without a core.
  EXPECT_THROW(TransmissionPrimer(), TransmissionPrimerStop);
  // This failure is logged at Fatal level, not Error, and it names the URI that was tried.
  EXPECT_EQ(capture.count(ros::console::levels::Fatal, "QLXCore is not running! Start QLXCore, then restart. (No "
                                                       "QLXCore answers at " +
                                                           nowhere + ".)"),
            1u);
}
