/*
 * Tests how initializeFromURDF builds joints, actuators and transmissions from a description's
 * transmission elements. It covers joint handles chosen by hardwareInterface names, warnings for
 * undeclared joints, joints listed twice and robots without joints, and actuator plug-ins with
 * their api and node. It also covers failures that end the step with false or that throw out of
 * it, and the refusal of actuator or transmission names given twice. Each case compares the
 * Journal events and the captured log records exactly, so any extra plug-in or message fails the
 * case.
 */
#include "test_robot.h"

#include <algorithm>

namespace tamo_test
{
namespace
{
using test_support::LogRecord;

// The one error recorded when making a joint fails.
const char* const kJointFailure =
    "Exception encountered while attempting to add a Joint! Check your URDF for correct XML formatting!";
// The message logged at priority 600 once for each unrecognised interface name of a joint.
std::string passiveMessage(const std::string& joint)
{
  return "Joint interface for joint " + joint +
         " is either missing or not recognized, it will be added as a passive joint.";
}

// The records at warning priority.
std::vector<LogRecord> warnings(const test_support::LogCapture& log)
{
  // Keeps only the records at priority 400 and drops every other record.
  std::vector<LogRecord> found;
  for (const auto& record : log.records())
    if (record.priority == 400)
      found.push_back(record);
  return found;
}

// The warning of kJointsAndActuatorsCategory with that text; none for an empty text.
std::vector<LogRecord> oneWarningOrNone(const std::string& text)
{
  // An empty text means no warning is expected, so comparing against warnings(log) then requires
  // that there are none.
  if (text.empty())
    return {};
  return { { kJointsAndActuatorsCategory, 400, text } };
}

TEST_F(RobotTest, JointHandlesFollowTheHardwareInterfaceNames)
{
  // Names must match exactly, so a namespaced or lower-case name is unknown, and each unknown name
  // adds one passive message. An empty element is skipped with a warning instead, and a known name
  // beside it still gives its handle.
  struct Row
  {
    std::string label;
    std::vector<std::string> interfaces;
    bool position, velocity, effort;
    int passiveMessages;
    std::string warning;  // the one warning, if any
  };
  // Both empty-element rows share this text: the fully passive row adds the passive-joint suffix,
  // and the row with another name only adds ".".
  const std::string emptyElement =
      "Joint j of transmission t has an empty hardwareInterface element, which names no "
      "interface and is skipped";
  // clang-format off
  const std::vector<Row> rows = {
    { "effort and position", { "EffortJointInterface", "PositionJointInterface" }, true, false, true, 0, "" },
    { "velocity", { "VelocityJointInterface" }, false, true, false, 0, "" },
    { "none: passive, silent", {}, false, false, false, 0, "" },
    { "namespaced name is unknown", { "hardware_interface/PositionJointInterface" }, false, false, false, 1, "" },
    { "unknown beside a known one", { "PositionJointInterface", "positionJointInterface" }, true, false, false, 1, "" },
    { "two unknown names", { "Foo", "Bar" }, false, false, false, 2, "" },
    { "empty element: passive, said", { "" }, false, false, false, 0,
      emptyElement + "; the joint is added as a passive joint (a state handle only)." },
    { "empty element beside a known one", { "", "EffortJointInterface" }, false, false, true, 0, emptyElement + "." },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    log.clear();
    auto robot = makeRobot();
    ASSERT_TRUE(robot->initializeFromURDF(robotXml(transmissionXml(
        "t", "tamo_test/RecordingTransmission", { jointXml("j", row.interfaces) }, { actuatorXml("a", "/n") }))));
    ASSERT_EQ(robot->joints.size(), 1u);
    auto& joint = *robot->joints[0];
    EXPECT_EQ(joint.name, "j");

    // The state handle reads the joint's state values.
    joint.position = 1.5;
    joint.velocity = 2.5;
    joint.effort = 3.5;
    // The three state values differ, so a handle wired to the wrong field would read the wrong
    // number.
    auto state = robot->jointStateInterface.getHandle("j");
    EXPECT_EQ(state.getPosition(), 1.5);
    EXPECT_EQ(state.getVelocity(), 2.5);
    EXPECT_EQ(state.getEffort(), 3.5);

    // Each command handle writes its own command value and no other.
    EXPECT_EQ(hasHandle(robot->positionJointInterface, "j"), row.position);
    EXPECT_EQ(hasHandle(robot->velocityJointInterface, "j"), row.velocity);
    EXPECT_EQ(hasHandle(robot->effortJointInterface, "j"), row.effort);
    if (row.position)
      robot->positionJointInterface.getHandle("j").setCommand(10.0);
    if (row.velocity)
      robot->velocityJointInterface.getHandle("j").setCommand(20.0);
    if (row.effort)
      robot->effortJointInterface.getHandle("j").setCommand(30.0);
    // Commands without a handle must stay 0.0, which catches a handle that writes someone else's
    // field.
    EXPECT_EQ(joint.positionCommand, row.position ? 10.0 : 0.0);
    EXPECT_EQ(joint.velocityCommand, row.velocity ? 20.0 : 0.0);
    EXPECT_EQ(joint.effortCommand, row.effort ? 30.0 : 0.0);

    // Counts the passive-joint messages at priority 600.
    EXPECT_EQ(log.count(kJointsAndActuatorsCategory, 600, passiveMessage("j")),
              static_cast<size_t>(row.passiveMessages));
    EXPECT_EQ(warnings(log), oneWarningOrNone(row.warning));
  }
}

// A transmission joint that the description's joint elements lack is built
// all the same, with a warning naming it; a description without joint
// elements names its joints in the transmissions alone, without a word.
TEST_F(RobotTest, TransmissionJointsTheDescriptionDoesNotDeclareAreNamedInAWarning)
{
  // Declares each name as a fixed joint under a base link, each with its own child link, so those
  // names count as declared by the description.
  auto declared = [](const std::vector<std::string>& names) {
    std::string xml = "<link name=\"base\"/>";
    for (const auto& n : names)
      xml += "<link name=\"" + n + "_link\"/><joint name=\"" + n +
             "\" type=\"fixed\"><parent link=\"base\"/><child link=\"" + n + "_link\"/></joint>";
    return xml;
  };
  auto warning = [](const std::string& transmission, const std::string& joint) {
    return LogRecord{ kJointsAndActuatorsCategory, 400,
                      "Transmission " + transmission + " names joint " + joint +
                          ", which the robot description does not declare; it is added all the same." };
  };
  auto fingerJoint = [](const std::string& name, const std::string& role) {
    return "<joint name=\"" + name + "\"><role>" + role +
           "</role><hardwareInterface>PositionJointInterface"
           "</hardwareInterface></joint>";
  };
  // Four finger joints on one talvex actuator plug-in; the forearm row declares every joint but
  // thumb2.
  const std::string fingers =
      transmissionXml("fingers", "robot_transmission_interface/TalvexFingerTransmission",
                      { fingerJoint("index", "indexFingerPitch1"), fingerJoint("middle", "middleFingerPitch1"),
                        fingerJoint("pinky", "pinkyPitch1"), fingerJoint("thumb2", "thumbPitch2") },
                      { actuatorXml("hand", "/left_arm/forearm", "tamo_test/four_value_talvex_actuator") });
  struct Row
  {
    std::string label;
    std::string body;
    std::vector<LogRecord> records;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "all declared", declared({ "j1", "j2" }) + simpleTransmission("t1", "j1", "a1") +
                          simpleTransmission("t2", "j2", "a2"),
      {} },
    { "one missing", declared({ "j1" }) + simpleTransmission("t1", "j1", "a1") + simpleTransmission("t2", "ghost", "a2"),
      { warning("t2", "ghost") } },
    { "name differs in case", declared({ "j1" }) + simpleTransmission("t1", "J1", "a1"), { warning("t1", "J1") } },
    { "no joint elements", simpleTransmission("t1", "j1", "a1") + simpleTransmission("t2", "ghost", "a2"), {} },
    { "forearm-controller joint", declared({ "index", "middle", "pinky" }) + fingers, { warning("fingers", "thumb2") } },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    auto robot = makeRobot();
    log.clear();
    ASSERT_TRUE(robot->initializeFromURDF(robotXml(row.body)));
    // The whole log must equal the expected warnings, in order, so the "no joint elements" row
    // also proves that joints are added silently when there are no joint elements at all.
    EXPECT_EQ(log.records(), row.records);
    auto names = robot->jointStateInterface.getNames();
    for (const auto& record : row.records)
    {
      // Takes the text after " names joint " (13 characters) up to the next comma: "Transmission
      // t2 names joint ghost, which ..." gives "ghost", which must then have a state handle.
      const std::string joint = record.message.substr(record.message.find(" names joint ") + 13);
      const std::string name = joint.substr(0, joint.find(','));
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is built all the same";
    }
  }
}

TEST_F(RobotTest, ActuatorsAreMadeByTheirApiAndGivenTheirNode)
{
  auto robot = makeRobot();
  // The second actuator has an empty node name and two api elements, the first of them the
  // recording actuator.
  const std::string urdf = robotXml(
      transmissionXml("t", "tamo_test/RecordingTransmission",
                      { jointXml("j1", { "EffortJointInterface" }), jointXml("j2", { "EffortJointInterface" }) },
                      { actuatorXml("left", "/left_leg/ankle"),
                        "<actuator name=\"right\"><node name=\"\"/><api name=\"tamo_test/recording_actuator\"/>"
                        "<api name=\"tamo_robot_interface/test_vorsa_futek\"/></actuator>" }));
  ASSERT_TRUE(robot->initializeFromURDF(urdf));
  ASSERT_EQ(robot->actuators.size(), 2u);

  // Named, noded and initialised in description order; an empty node path is
  // no error; the first of two api elements counts.
  EXPECT_EQ(Journal::instance().events("initialize"),
            (std::vector<std::string>{ "initialize left /left_leg/ankle", "initialize right " }));
  for (const auto& actuator : robot->actuators)
  {
    // The cast succeeds only if the first api, recording_actuator, made the plug-in.
    auto* recording = dynamic_cast<RecordingActuator*>(actuator.get());
    ASSERT_NE(recording, nullptr) << actuator->name;
    EXPECT_EQ(recording->client, &client);
    EXPECT_EQ(recording->api, "tamo_test/recording_actuator");
  }
  EXPECT_EQ(robot->actuators[0]->node, "/left_leg/ankle");
  EXPECT_EQ(robot->actuators[1]->node, "");

  EXPECT_EQ(robot->findActuatorByName("right"), robot->actuators[1]);
  EXPECT_EQ(robot->findJointByName("j2"), robot->joints[1]);
  // Lookups match names exactly: an empty name, "Right" and "a" find nothing, and ordinary joints
  // and actuators are not found as talvex ones.
  EXPECT_FALSE(robot->findActuatorByName(""));
  EXPECT_FALSE(robot->findActuatorByName("Right"));
  EXPECT_FALSE(robot->findJointByName("a"));
  EXPECT_FALSE(robot->findTalvexJointByName("j1"));
  EXPECT_FALSE(robot->findTalvexActuatorByName("left"));
}

TEST_F(RobotTest, JointAndActuatorFailuresEndTheStepWithFalse)
{
  struct Row
  {
    std::string label;
    std::string actuatorElement;
    std::string failingName;                 // createJoint or initialize of that name throws
    std::vector<LogRecord> records;          // every log record, in order
    std::vector<std::string> consoleErrors;  // rosconsole error lines
    size_t actuatorsListed;
    std::vector<std::string> initialized;
  };
  // The loader's failure appears both in the log and as a rosconsole error line.
  const std::string loadFailure = "Failed to load actuator instance of type: tamo_test/no_such_actuator";
  // clang-format off
  const std::vector<Row> rows = {
    { "createJoint throws", actuatorXml("a", "/n"), "j", { { kJointsAndActuatorsCategory, 300, kJointFailure } }, {}, 0, {} },
    { "missing node", "<actuator name=\"a\"><api name=\"tamo_test/recording_actuator\"/></actuator>", "",
      { { kJointsAndActuatorsCategory, 300, actuatorFailure("a", "Element node is missing from XML!") } }, {}, 0, {} },
    { "node without name", "<actuator name=\"a\"><node id=\"/n\"/><api name=\"tamo_test/recording_actuator\"/></actuator>",
      "", { { kJointsAndActuatorsCategory, 300, actuatorFailure("a", "Attribute name is missing from XML element!") } }, {}, 0, {} },
    { "missing api", "<actuator name=\"a\"><node name=\"/n\"/></actuator>", "",
      { { kJointsAndActuatorsCategory, 300, actuatorFailure("a", "Element api is missing from XML!") } }, {}, 0, {} },
    { "unknown api", actuatorXml("a", "/n", "tamo_test/no_such_actuator"), "",
      { { "orvane.ActuatorPluginLoader.create", 300, loadFailure },
        { kJointsAndActuatorsCategory, 300, actuatorFailure("a", "Failed to create actuator a of type tamo_test/no_such_actuator") } },
      { loadFailure }, 0, {} },
    { "initialize throws", actuatorXml("a", "/n"), "a",
      { { kJointsAndActuatorsCategory, 300, actuatorFailure("a", "actuator a told to fail") } }, {}, 1, { "initialize a /n" } },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    // The journal is cleared before failOn, because clear also drops the failures set for the
    // previous row.
    Journal::instance().clear();
    if (!row.failingName.empty())
      Journal::instance().failOn(row.failingName);
    auto robot = makeRobot();
    // The log is cleared after the robot is made, so only records from initializeFromURDF are
    // compared.
    log.clear();
    test_support::RosconsoleCapture console;

    EXPECT_FALSE(robot->initializeFromURDF(robotXml(
        transmissionXml("t", "tamo_test/RecordingTransmission", { jointXml("j", {}) }, { row.actuatorElement }))));

    EXPECT_EQ(log.records(), row.records);
    EXPECT_EQ(console.messages(ros::console::levels::Error), row.consoleErrors);
    // Only the row whose initialize throws has its actuator already listed; every other failure
    // comes before the actuator is added.
    EXPECT_EQ(robot->actuators.size(), row.actuatorsListed);
    EXPECT_EQ(Journal::instance().events("initialize"), row.initialized);
    // No transmission was made and no joint interface registered.
    EXPECT_TRUE(robot->transmissions.empty());
    // RecordingTransmissionLoader journals "load", so no events under that prefix means no loader
    // ran.
    EXPECT_TRUE(Journal::instance().events("load").empty());
    EXPECT_EQ(robot->get<hardware_interface::JointStateInterface>(), nullptr);
  }
}

TEST_F(RobotTest, TransmissionFailuresReachTheCaller)
{
  struct Row
  {
    std::string label;
    std::string type;
    std::vector<std::string> joints;
    std::string consoleError;
  };
  // Four ways for the second transmission to fail: an unknown type, a loader returning no
  // transmission, a loader building two joints for one listed, and a loader that throws.
  const std::vector<Row> rows = {
    { "unknown transmission type", "tamo_test/NoSuchTransmission", { "j" }, "Failed to load transmission instance" },
    { "loader returns nothing", "tamo_test/EmptyTransmission", { "j" }, "" },
    { "joint count does not fit", "tamo_test/TwoByTwoTransmission", { "j" }, "" },
    { "loader throws", "tamo_test/ThrowingTransmission", { "j" }, "" },
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    auto robot = makeRobot();
    test_support::RosconsoleCapture console;
    std::vector<std::string> joints;
    for (const auto& j : row.joints)
      joints.push_back(jointXml(j, { "PositionJointInterface" }));
    // A good transmission first: it stays fully registered.
    const std::string urdf = robotXml(simpleTransmission("good", "g", "ga") +
                                      transmissionXml("bad", row.type, joints, { actuatorXml("a", "/n") }));
    // These failures throw out of initializeFromURDF instead of returning false.
    EXPECT_ANY_THROW(robot->initializeFromURDF(urdf));

    // The good transmission, listed first, stays registered in the transmission interfaces, but
    // the joint state interface is not registered.
    EXPECT_EQ(robot->actuatorToJointStateInterface.getNames(), std::vector<std::string>{ "good" });
    EXPECT_EQ(robot->jointToActuatorEffortInterface.getNames(), std::vector<std::string>{ "good" });
    EXPECT_EQ(robot->get<hardware_interface::JointStateInterface>(), nullptr);
    // Only the unknown type writes a rosconsole error line; the other failures write none.
    EXPECT_EQ(console.count(ros::console::levels::Error, row.consoleError), row.consoleError.empty() ? 0u : 1u);
  }
}

TEST_F(RobotTest, PluginLoaderFailuresGoToTheRobotInterfaceLogger)
{
  // With that logger silenced, no error line may reach rosconsole, and the actuator load failure
  // must still reach the captured log.
  test_support::SilencedRosLogger silenced("ros.tamo_robot_interface");
  test_support::RosconsoleCapture console;
  for (const std::string& urdf :
       { robotXml(transmissionXml("t", "tamo_test/RecordingTransmission", { jointXml("j", {}) },
                                  { actuatorXml("a", "/n", "tamo_test/no_such_actuator") })),
         robotXml(
             transmissionXml("t", "tamo_test/NoSuchTransmission", { jointXml("j", {}) }, { actuatorXml("a", "/n") })) })
  {
    auto robot = makeRobot();
    // The unknown transmission type throws HardwareInterfaceException, which is swallowed here;
    // the actuator case returns false.
    try
    {
      EXPECT_FALSE(robot->initializeFromURDF(urdf));
    }
    catch (const HardwareInterfaceException&)
    {
    }
  }
  EXPECT_TRUE(console.messages(ros::console::levels::Error).empty());
  EXPECT_TRUE(log.contains("orvane.ActuatorPluginLoader.create", 300,
                           "Failed to load actuator instance of type: tamo_test/no_such_actuator"));
}

TEST_F(RobotTest, TransmissionFailureExceptionTypes)
{
  // The result is ignored; only the exception type that escapes matters.
  auto initialize = [&](const std::string& type) {
    auto robot = makeRobot();
    robot->initializeFromURDF(robotXml(transmissionXml("t", type, { jointXml("j", {}) }, { actuatorXml("a", "/n") })));
  };
  // An unknown type surfaces as HardwareInterfaceException, the empty and two-by-two loaders as
  // TransmissionInterfaceException, and a loader's own std::runtime_error passes through
  // unwrapped.
  EXPECT_THROW(initialize("tamo_test/NoSuchTransmission"), HardwareInterfaceException);
  EXPECT_THROW(initialize("tamo_test/EmptyTransmission"), transmission_interface::TransmissionInterfaceException);
  EXPECT_THROW(initialize("tamo_test/TwoByTwoTransmission"), transmission_interface::TransmissionInterfaceException);
  EXPECT_THROW(initialize("tamo_test/ThrowingTransmission"), std::runtime_error);
}

TEST_F(RobotTest, DescriptionWithoutTransmissions)
{
  // "<robot" does not parse and returns false, yet the four joint interfaces are still registered;
  // only the mode interface depends on the parse.
  for (const std::string& urdf : { robotXml(""), std::string("<robot") })
  {
    SCOPED_TRACE(urdf);
    auto robot = makeRobot();
    const bool parses = urdf != "<robot";
    EXPECT_EQ(robot->initializeFromURDF(urdf), parses);
    EXPECT_TRUE(robot->joints.empty());
    ASSERT_NE(robot->get<hardware_interface::JointStateInterface>(), nullptr);
    EXPECT_NE(robot->get<hardware_interface::PositionJointInterface>(), nullptr);
    EXPECT_NE(robot->get<hardware_interface::VelocityJointInterface>(), nullptr);
    EXPECT_NE(robot->get<hardware_interface::EffortJointInterface>(), nullptr);
    EXPECT_TRUE(robot->jointStateInterface.getNames().empty());
    // Mode interfaces only once the sensor step passed.
    EXPECT_EQ(robot->get<robot_hardware_interface::JointModeInterface>() != nullptr, parses);
  }
}

// A robot built without joints is said in a warning, naming each
// transmission element that was dropped and why, or that there is none.
TEST_F(RobotTest, ARobotWithoutJointsIsNamedInAWarning)
{
  const std::string joint = jointXml("j", { "PositionJointInterface" });
  const std::string actuator = actuatorXml("a", "/left_leg/ankle");
  // The advice follows every reason given in the warning.
  const std::string advice =
      ". Controllers find no joint to claim; add a complete transmission (name, type, joints "
      "and actuators) for each driven joint.";
  struct Row
  {
    std::string label;
    std::string body;
    std::string why;  // empty: the robot has joints, and no warning
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "plain URDF", "<link name=\"base\"/>",
      "the robot description has no transmission element under its root element (a plain URDF): this robot "
      "interface builds joints from transmissions only" },
    { "incomplete transmissions",
      "\n<transmission name=\"untyped\">" + joint + actuator + "</transmission>"
      "\n<transmission name=\"blank\"><type></type>" + joint + actuator + "</transmission>"
      "\n<transmission><type>tamo_test/RecordingTransmission</type>" + joint + actuator + "</transmission>"
      "\n" + transmissionXml("driverless", "tamo_test/RecordingTransmission", { joint }, {}) +
      "\n" + transmissionXml("unnamed_actuator", "tamo_test/RecordingTransmission", { joint },
                               { "<actuator><node name=\"/n\"/></actuator>" }),
      "the transmission parser dropped transmission 'untyped' (line 3): it has no type element (or an empty one); "
      "transmission 'blank' (line 4): it has no type element (or an empty one); "
      "transmission '' (line 5): it has no name attribute; "
      "transmission 'driverless' (line 6): it has no actuator element; "
      "transmission 'unnamed_actuator' (line 7): it has an actuator element without a name attribute" },
    { "one complete transmission among them",
      "\n<transmission name=\"untyped\">" + joint + actuator + "</transmission>" + simpleTransmission("t", "j", "a"),
      "" },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    auto robot = makeRobot();
    log.clear();
    ASSERT_TRUE(robot->initializeFromURDF(robotXml(row.body)));
    // Joint names are empty exactly when a warning is expected, and then there is exactly one
    // warning.
    EXPECT_EQ(robot->jointStateInterface.getNames().empty(), !row.why.empty());
    EXPECT_EQ(warnings(log), oneWarningOrNone(row.why.empty() ? "" : "The robot has no joints: " + row.why + advice));
  }
}

TEST_F(RobotTest, JointListedByTwoTransmissionsIsOneRecord)
{
  // Both transmissions drive joint "shared": one joint record, both
  // transmissions wired to its values.
  const std::string urdf = robotXml(
      transmissionXml("first", "tamo_test/RecordingTransmission", { jointXml("shared", { "PositionJointInterface" }) },
                      { actuatorXml("act", "/left_leg/ankle") }) +
      transmissionXml("second", "tamo_test/RecordingTransmission",
                      { jointXml("shared", { "EffortJointInterface" }), jointXml("other", {}) },
                      { actuatorXml("act1", "/n1"), actuatorXml("act2", "/n2") }));
  auto robot = makeRobot();
  ASSERT_TRUE(robot->initializeFromURDF(urdf));

  // The shared joint is one record, so there are two joints, but all three actuators are built.
  ASSERT_EQ(robot->joints.size(), 2u);
  ASSERT_EQ(robot->actuators.size(), 3u);
  EXPECT_EQ(robot->joints[0]->name, "shared");
  EXPECT_EQ(Journal::instance().events("createJoint"),
            (std::vector<std::string>{ "createJoint shared", "createJoint other" }));
  // Actuators are initialised in description order across both transmissions.
  EXPECT_EQ(
      Journal::instance().events("initialize"),
      (std::vector<std::string>{ "initialize act /left_leg/ankle", "initialize act1 /n1", "initialize act2 /n2" }));
  EXPECT_EQ(robot->findJointByName("shared"), robot->joints[0]);

  // The first listing's handles stay: no effort handle from the second, and a
  // warning names the joint and the dropped interface.
  EXPECT_EQ(log.records(),
            (std::vector<test_support::LogRecord>{
                { "orvane.RobotInterface.addJointsAndActuators", 400,
                  "Joint shared listed again by transmission second: its hardware interface EffortJointInterface is "
                  "dropped; the joint keeps the interfaces of transmission first." } }));
  EXPECT_TRUE(hasHandle(robot->positionJointInterface, "shared"));
  EXPECT_FALSE(hasHandle(robot->effortJointInterface, "shared"));
  robot->positionJointInterface.getHandle("shared").setCommand(0.25);
  EXPECT_EQ(robot->joints[0]->positionCommand, 0.25);

  // The second transmission is wired to the shared joint record.
  robot->jointToActuatorPositionInterface.propagate();
  auto* second = dynamic_cast<RecordingTransmission*>(robot->transmissions[1].get());
  ASSERT_NE(second, nullptr);
  // at throws if the operation was never called, which fails the test; for this direction the
  // joint pointers are the position command fields.
  const auto& call = second->calls.at("jointToActuatorPosition");
  EXPECT_EQ(call.joint.position,
            (std::vector<double*>{ &robot->joints[0]->positionCommand, &robot->joints[1]->positionCommand }));
  EXPECT_EQ(call.actuator.position,
            (std::vector<double*>{ &robot->actuators[1]->positionCommand, &robot->actuators[2]->positionCommand }));
}

// A name given twice where the robot needs it once (a copy-paste slip) would
// have one record stand for two actuators, or one transmission's handles
// replace another's: the description is refused before anything is built,
// naming the name and both places.
TEST_F(RobotTest, ActuatorOrTransmissionNamedTwiceIsRefused)
{
  const std::string type = "tamo_test/RecordingTransmission";
  auto transmission = [&](const std::string& name, const std::vector<std::string>& actuators) {
    // Each transmission is laid out one element per line: the tag, the type, two joints, then one
    // line per actuator, which is what the line numbers below count on.
    std::string xml = "<transmission name=\"" + name + "\">\n<type>" + type + "</type>\n" +
                      jointXml(name + "_roll", { "PositionJointInterface" }) + "\n" +
                      jointXml(name + "_pitch", { "PositionJointInterface" }) + "\n";
    for (const auto& a : actuators)
      xml += a + "\n";
    return xml + "</transmission>\n";
  };
  // Line 1 is the declaration, line 2 the robot element; the first
  // transmission starts on line 3, its actuators on lines 7 and 8, and the
  // second transmission starts on line 10, its actuators on 14 and 15.
  auto description = [&](const std::string& first, const std::string& second) {
    return robotXml("\n" + first + second);
  };
  struct Case
  {
    std::string what;
    std::string urdf;
    std::string message;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "one actuator twice in a transmission",
      description(transmission("left_ankle", { actuatorXml("left_rod", "/left_leg/ankle/left_actuator"),
                                               actuatorXml("left_rod", "/left_leg/ankle/right_actuator") }),
                  transmission("right_ankle", { actuatorXml("r1", "/r1"), actuatorXml("r2", "/r2") })),
      "Actuator left_rod is named twice in transmission left_ankle: at line 7 and at line 8. Each actuator of a "
      "transmission needs a name of its own (both would share one record: the transmission would read one "
      "actuator's values for both, and the other would never receive a command)." },
    { "one actuator in two transmissions",
      description(transmission("left_ankle", { actuatorXml("l1", "/l1"), actuatorXml("l2", "/l2") }),
                  transmission("right_ankle", { actuatorXml("r1", "/r1"), actuatorXml("l2", "/r2") })),
      "Actuator l2 is named by transmission left_ankle at line 8 and again by transmission right_ankle at line 15. "
      "An actuator belongs to one transmission only (both would drive one record, and one's commands would replace "
      "the other's)." },
    { "one transmission name twice",
      description(transmission("ankle", { actuatorXml("l1", "/l1"), actuatorXml("l2", "/l2") }),
                  transmission("ankle", { actuatorXml("r1", "/r1"), actuatorXml("r2", "/r2") })),
      "Transmission ankle is named twice in the robot description: at line 3 and at line 10. Each transmission "
      "needs a name of its own (the second's handles would replace the first's)." },
    { "both slips on one line: columns tell the places apart",
      robotXml(transmissionXml("t", type, { jointXml("j", {}) }, { actuatorXml("a", "/a"), actuatorXml("a", "/b") })),
      "Actuator a is named twice in transmission t: at line 2, column 117 and at line 2, column 206. Each actuator "
      "of a transmission needs a name of its own (both would share one record: the transmission would read one "
      "actuator's values for both, and the other would never receive a command)." },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    log.clear();
    Journal::instance().clear();
    auto robot = makeRobot();
    EXPECT_FALSE(robot->initializeFromURDF(c.urdf));
    // Exactly one record, the refusal at priority 300, so nothing else is logged before the
    // refusal.
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{ { kJointsAndActuatorsCategory, 300, c.message } }));
    // Actuators are refused before any actuator plug-in is made, so no initialize event is
    // journaled.
    EXPECT_TRUE(Journal::instance().events("initialize").empty()) << "no plug-in is made";
    EXPECT_TRUE(robot->joints.empty());
    EXPECT_TRUE(robot->transmissions.empty());
  }
}

}  // namespace
}  // namespace tamo_test
