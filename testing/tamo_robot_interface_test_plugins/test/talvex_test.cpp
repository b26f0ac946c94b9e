// The forearm-controller path: transmissions of the forearm and finger types
// build vector-valued joints and forearm-controller actuator plug-ins, wired
// through the real forearm and finger transmission loaders.
#include "test_robot.h"

#include <algorithm>

namespace tamo_test
{
namespace
{
using robot_hardware_interface::TalvexActuatorsInterface;
using test_support::LogRecord;

// The failures of the actuator named, with the reason when there is one.
std::string talvexActuatorFailure(const std::string& actuator, const std::string& reason = "")
{
  // An empty reason ends the message at the actuator name with no parentheses. The four-value size
  // test expects exactly that bare form as its second record, while the other failures put their
  // reason inside the parentheses.
  return "Exception encountered while attempting to add an Talvex actuator! Check your URDF for correct XML "
         "formatting! Actuator: " +
         actuator + (reason.empty() ? "" : " (" + reason + ")");
}
// The exact lookup names that select the forearm-controller path; the first test shows that a
// change in case, a trailing blank, another namespace or a C++ scope sends the transmission down
// the ordinary path instead.
const std::string kForearm = "robot_transmission_interface/TalvexForearmTransmission";
const std::string kFinger = "robot_transmission_interface/TalvexFingerTransmission";
// The default forearm-controller actuator plug-in; the size test resizes its vectors or moves its
// pointers through the journal to provoke failures.
const std::string kFourValues = "tamo_test/four_value_talvex_actuator";

// Like jointXml, but adds a role element between the name and the interfaces. The default is a
// single PositionJointInterface; an empty list gives a joint with no hardwareInterface element at
// all.
std::string roleJointXml(const std::string& name, const std::string& role,
                         const std::vector<std::string>& interfaces = { "PositionJointInterface" })
{
  std::string xml = "<joint name=\"" + name + "\"><role>" + role + "</role>";
  for (const auto& i : interfaces)
    xml += "<hardwareInterface>" + i + "</hardwareInterface>";
  return xml + "</joint>";
}

// Index, middle, pinky and second thumb pitch joints, named prefix + role.
std::string fingerTransmission(const std::string& name, const std::string& type, const std::string& actuator,
                               const std::string& node, const std::string& api = kFourValues,
                               const std::string& prefix = "")
{
  // The four roles always come in this order. The prefix renames only the joints, so a second
  // finger transmission with prefix "r_" shares no joint with the first and clashes only on the
  // actuator.
  return transmissionXml(
      name, type,
      { roleJointXml(prefix + "index", "indexFingerPitch1"), roleJointXml(prefix + "middle", "middleFingerPitch1"),
        roleJointXml(prefix + "pinky", "pinkyPitch1"), roleJointXml(prefix + "thumb2", "thumbPitch2") },
      { actuatorXml(actuator, node, api) });
}

// Always uses the forearm type and the four-value api with unprefixed joint names, so two calls in
// one robot would list the same four joints.
std::string forearmTransmission(const std::string& name, const std::string& actuator, const std::string& node)
{
  return transmissionXml(name, kForearm,
                         { roleJointXml("wrist_roll", "wristRoll"), roleJointXml("wrist_pitch", "wristPitch"),
                           roleJointXml("thumb_roll", "thumbRoll"), roleJointXml("thumb1", "thumbPitch1") },
                         { actuatorXml(actuator, node, kFourValues) });
}

// Keeps the order of the records, so callers either compare against an ordered list or sort both
// sides first.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<robot_hardware_interface::TalvexJointsInterface>>& v)
{
  std::vector<std::string> names;
  for (const auto& r : v)
    names.push_back(r->name);
  return names;
}

// Searches a fresh copy of the interface's name list, so the answer is true only for a handle
// registered under exactly that name.
template <typename Interface>
bool hasHandle(Interface& iface, const std::string& name)
{
  auto names = iface.getNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Only the type string varies between rows, apart from the api of the last row; each row builds a
// fresh robot and journal so no row sees another's records.
TEST_F(RobotTest, ForearmPathIsChosenByTheExactTypeName)
{
  // What initializeFromURDF is expected to do for a row's type string.
  enum class Outcome
  {
    Talvex,            // forearm-controller records, initialised
    OrdinaryActuator,  // ordinary path: the api names no ordinary actuator plug-in
    OrdinaryLoader,    // ordinary path: no transmission loader of that type
  };
  // label names the row in failure output through SCOPED_TRACE.
  struct Row
  {
    std::string label;
    std::string type;
    std::string api;
    Outcome outcome;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "finger", kFinger, kFourValues, Outcome::Talvex },
    { "forearm", kForearm, kFourValues, Outcome::Talvex },
    { "first letter of the class in lower case", "robot_transmission_interface/talvexFingerTransmission", kFourValues,
      Outcome::OrdinaryActuator },
    { "trailing blank", kFinger + "&#32;", kFourValues, Outcome::OrdinaryActuator },
    { "other namespace", "tamo_test/TalvexFingerTransmission", kFourValues, Outcome::OrdinaryActuator },
    { "C++ scope instead of lookup name", "robot_transmission_interface::TalvexFingerTransmission", kFourValues,
      Outcome::OrdinaryActuator },
    { "ordinary actuator on a near-miss type", kFinger + "Loader", "tamo_test/recording_actuator",
      Outcome::OrdinaryLoader },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    // The trace tags every failed expectation in this iteration with the row's label.
    SCOPED_TRACE(row.label);
    Journal::instance().clear();
    auto robot = makeRobot();
    // Cleared after makeRobot, so only records from initializeFromURDF are compared.
    log.clear();
    // A forearm transmission's name needs a side; a finger transmission's does not.
    const std::string urdf = robotXml(
        row.type == kForearm ? forearmTransmission("left_forearm", "hand", "/left_arm/forearm") :
                               fingerTransmission("left_fingers", row.type, "hand", "/left_arm/forearm", row.api));

    switch (row.outcome)
    {
      case Outcome::Talvex:
      {
        // On the forearm-controller path no ordinary joint or actuator is made and createJoint is
        // never called; instead four vector-valued joint records and one actuator record are
        // built, and the plug-in is initialised once with its name and node.
        ASSERT_TRUE(robot->initializeFromURDF(urdf));
        EXPECT_TRUE(robot->joints.empty());
        EXPECT_TRUE(robot->actuators.empty());
        EXPECT_TRUE(Journal::instance().events("createJoint").empty());
        ASSERT_EQ(robot->talvexJoints.size(), 4u);
        ASSERT_EQ(robot->talvexActuators.size(), 1u);
        EXPECT_EQ(Journal::instance().events("talvex initialize"),
                  std::vector<std::string>{ "talvex initialize hand /left_arm/forearm" });
        auto& hand = *robot->talvexActuators[0];
        EXPECT_EQ(hand.name, "hand");
        EXPECT_EQ(hand.node, "/left_arm/forearm");
        EXPECT_EQ(hand.api, kFourValues);
        // The reference dynamic_cast throws std::bad_cast unless the plug-in really is a
        // FourValueTalvexActuator; its client must be the fixture's client passed through
        // makeRobot.
        EXPECT_EQ(dynamic_cast<FourValueTalvexActuator&>(hand).client, &client);
        EXPECT_EQ(robot->findTalvexActuatorByName("hand"), robot->talvexActuators[0]);
        // The record is reachable only by the forearm-controller lookup, not by the ordinary one.
        EXPECT_FALSE(robot->findActuatorByName("hand"));
        ASSERT_EQ(robot->transmissions.size(), 1u);
        EXPECT_EQ(robot->transmissions[0]->numActuators(), 1u);
        EXPECT_EQ(robot->transmissions[0]->numJoints(), 4u);
        // The joints' handles share the ordinary joints' interfaces.
        auto names = robot->jointStateInterface.getNames();
        // getNames gives no order to rely on, so both lists are sorted and compared as sets.
        std::sort(names.begin(), names.end());
        auto expected = namesOf(robot->talvexJoints);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        // get returns the robot's own member, which shows the position interface was registered.
        EXPECT_EQ(robot->get<hardware_interface::PositionJointInterface>(), &robot->positionJointInterface);
        const std::string transmission = row.type == kForearm ? "left_forearm" : "left_fingers";
        // Transmission handles are named after the transmission, not after its actuator, so the
        // name depends on the row's type.
        EXPECT_EQ(robot->actuatorToJointStateInterface.getNames(), std::vector<std::string>{ transmission });
        EXPECT_EQ(robot->jointToActuatorEffortInterface.getNames(), std::vector<std::string>{ transmission });
        EXPECT_TRUE(log.records().empty());
        break;
      }
      case Outcome::OrdinaryActuator:
      {
        // Captures rosconsole output for the rest of this case so the loader's error is collected
        // rather than printed.
        test_support::RosconsoleCapture console;
        EXPECT_FALSE(robot->initializeFromURDF(urdf));
        // The ordinary path creates each joint in listed order before it reaches the actuator.
        EXPECT_EQ(Journal::instance().events("createJoint"),
                  (std::vector<std::string>{ "createJoint index", "createJoint middle", "createJoint pinky",
                                             "createJoint thumb2" }));
        // The plug-in loader logs its own failure first; the robot build then logs the actuator
        // failure with the reason, both at level 300.
        const std::string loadFailure = "Failed to load actuator instance of type: " + kFourValues;
        EXPECT_EQ(log.records(), (std::vector<LogRecord>{ { "orvane.ActuatorPluginLoader.create", 300, loadFailure },
                                                          { kJointsAndActuatorsCategory, 300,
                                                            actuatorFailure("hand",
                                                                            "Failed to create actuator hand "
                                                                            "of type " +
                                                                                kFourValues) } }));
        EXPECT_TRUE(robot->talvexJoints.empty());
        EXPECT_TRUE(robot->talvexActuators.empty());
        break;
      }
      case Outcome::OrdinaryLoader:
        // No transmission loader matches the near-miss type, so the build throws after the four
        // ordinary joints and the recording actuator already exist.
        EXPECT_THROW(robot->initializeFromURDF(urdf), HardwareInterfaceException);
        EXPECT_EQ(robot->joints.size(), 4u);
        EXPECT_EQ(robot->actuators.size(), 1u);
        EXPECT_TRUE(robot->talvexJoints.empty());
        EXPECT_TRUE(robot->talvexActuators.empty());
        break;
    }
  }
}

// Each row is one finger joint with its own hardwareInterface list; the expected booleans say
// which command interface should hold a handle of that joint.
TEST_F(RobotTest, ForearmJointHandlesFollowTheHardwareInterfaceNames)
{
  struct Row
  {
    std::string joint;
    std::vector<std::string> interfaces;
    bool position, velocity, effort;
    // Prefixed names such as "hardware_interface/PositionJointInterface" are not recognised, so
    // thumb2 ends up with no command handle at all.
    std::vector<std::string> unknown;  // names warned about
  };
  const std::vector<Row> rows = {
    { "index", { "EffortJointInterface", "PositionJointInterface" }, true, false, true, {} },
    { "middle", { "VelocityJointInterface" }, false, true, false, {} },
    { "pinky", {}, false, false, false, {} },
    { "thumb2",
      { "hardware_interface/PositionJointInterface", "Foo" },
      false,
      false,
      false,
      { "hardware_interface/PositionJointInterface", "Foo" } },
  };
  std::vector<std::string> joints;
  const std::vector<std::string> roles = { "indexFingerPitch1", "middleFingerPitch1", "pinkyPitch1", "thumbPitch2" };
  // Rows and roles are paired by index, so both must list four entries in the same order.
  for (std::size_t i = 0; i < rows.size(); ++i)
    joints.push_back(roleJointXml(rows[i].joint, roles[i], rows[i].interfaces));
  auto robot = makeRobot();
  ASSERT_TRUE(robot->initializeFromURDF(
      robotXml(transmissionXml("fingers", kFinger, joints, { actuatorXml("hand", "/h", kFourValues) }))));

  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.joint);
    auto joint = robot->findTalvexJointByName(row.joint);
    ASSERT_TRUE(joint);
    // Each forearm-controller joint holds one value per quantity, read and written at element 0.
    EXPECT_EQ(joint->position.size(), 1u);

    joint->position[0] = 1.5;
    joint->velocity[0] = 2.5;
    joint->effort[0] = 3.5;
    // The state handle reads element 0 of the record, so the values written above must come back
    // unchanged whatever interfaces the joint lists.
    auto state = robot->jointStateInterface.getHandle(row.joint);
    EXPECT_EQ(state.getPosition(), 1.5);
    EXPECT_EQ(state.getVelocity(), 2.5);
    EXPECT_EQ(state.getEffort(), 3.5);

    EXPECT_EQ(hasHandle(robot->positionJointInterface, row.joint), row.position);
    EXPECT_EQ(hasHandle(robot->velocityJointInterface, row.joint), row.velocity);
    EXPECT_EQ(hasHandle(robot->effortJointInterface, row.joint), row.effort);
    // A command is sent only through a registered handle; for example middle gets only 20.0
    // through velocity, and its position and effort commands must stay at 0.0.
    if (row.position)
      robot->positionJointInterface.getHandle(row.joint).setCommand(10.0);
    if (row.velocity)
      robot->velocityJointInterface.getHandle(row.joint).setCommand(20.0);
    if (row.effort)
      robot->effortJointInterface.getHandle(row.joint).setCommand(30.0);
    EXPECT_EQ(joint->positionCommand[0], row.position ? 10.0 : 0.0);
    EXPECT_EQ(joint->velocityCommand[0], row.velocity ? 20.0 : 0.0);
    EXPECT_EQ(joint->effortCommand[0], row.effort ? 30.0 : 0.0);

    // Each unknown interface name is warned about exactly once at level 400 and then skipped.
    for (const auto& name : row.unknown)
      EXPECT_EQ(
          log.count(kJointsAndActuatorsCategory, 400, "Unknown joint interface " + name + ", skipping registering it."),
          1u);
  }
  // Forearm-controller joints are never passive joints in the log.
  for (const auto& record : log.records())
    EXPECT_EQ(record.message.find("passive"), std::string::npos) << record.message;
}

// Each row breaks the actuator of a well-formed finger transmission in one way; initializeFromURDF
// must return false rather than throw.
TEST_F(RobotTest, ForearmActuatorFailuresEndTheStepWithFalse)
{
  struct Row
  {
    std::string label;
    std::string actuatorElement;
    bool initializeThrows;
    std::vector<LogRecord> records;
    std::vector<std::string> consoleErrors;
    // How many actuator records remain: only a plug-in that loaded and then threw during
    // initialisation is still listed.
    size_t actuatorsListed;
  };
  // The loader's own error text, also expected on rosconsole at error level.
  const std::string noSuch = "Failed to load talvex actuator instance of type: tamo_test/no_such_actuator";
  const std::string ordinary = "Failed to load talvex actuator instance of type: tamo_test/recording_actuator";
  // clang-format off
  const std::vector<Row> rows = {
    { "missing node", "<actuator name=\"hand\"><api name=\"" + kFourValues + "\"/></actuator>", false,
      { { kJointsAndActuatorsCategory, 300, talvexActuatorFailure("hand", "Element node is missing from XML!") } }, {}, 0 },
    { "missing api", "<actuator name=\"hand\"><node name=\"/h\"/></actuator>", false,
      { { kJointsAndActuatorsCategory, 300, talvexActuatorFailure("hand", "Element api is missing from XML!") } }, {}, 0 },
    { "unknown api", actuatorXml("hand", "/h", "tamo_test/no_such_actuator"), false,
      { { "orvane.TalvexActuatorPluginLoader.create", 300, noSuch },
        { kJointsAndActuatorsCategory, 300,
          talvexActuatorFailure("hand", "Failed to create talvex actuator hand of type tamo_test/no_such_actuator") } },
      { noSuch }, 0 },
    { "an ordinary actuator plug-in", actuatorXml("hand", "/h", "tamo_test/recording_actuator"), false,
      { { "orvane.TalvexActuatorPluginLoader.create", 300, ordinary },
        { kJointsAndActuatorsCategory, 300,
          talvexActuatorFailure("hand", "Failed to create talvex actuator hand of type tamo_test/recording_actuator") } },
      { ordinary }, 0 },
    { "initialize throws", actuatorXml("hand", "/h", kFourValues), true,
      { { kJointsAndActuatorsCategory, 300, talvexActuatorFailure("hand", "talvex actuator hand told to fail") } }, {}, 1 },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    Journal::instance().clear();
    // The journal must be told to fail before the robot is built and initialised.
    if (row.initializeThrows)
      Journal::instance().failOn("hand");
    auto robot = makeRobot();
    log.clear();
    test_support::RosconsoleCapture console;

    EXPECT_FALSE(robot->initializeFromURDF(robotXml(
        transmissionXml("fingers", kFinger,
                        { roleJointXml("index", "indexFingerPitch1"), roleJointXml("middle", "middleFingerPitch1"),
                          roleJointXml("pinky", "pinkyPitch1"), roleJointXml("thumb2", "thumbPitch2") },
                        { row.actuatorElement }))));

    // A missing element fails with a single record; a plug-in that cannot be loaded gives the
    // loader's record first and the build's record second.
    EXPECT_EQ(log.records(), row.records);
    EXPECT_EQ(console.messages(ros::console::levels::Error), row.consoleErrors);
    EXPECT_EQ(robot->talvexActuators.size(), row.actuatorsListed);
    // The joints are built before the actuator, so all four remain after the actuator fails.
    EXPECT_EQ(robot->talvexJoints.size(), 4u);
    EXPECT_TRUE(robot->transmissions.empty());
    // With the build stopped, no transmission is made and the joint state interface is never
    // registered, so get finds nothing.
    EXPECT_EQ(robot->get<hardware_interface::JointStateInterface>(), nullptr);
  }
}

// A forearm transmission needs at least four values in every vector of its actuator and each state
// pointer on the first element; more than four is accepted.
TEST_F(RobotTest, ForearmActuatorMustHoldFourValuesOfEachQuantity)
{
  struct Row
  {
    std::string label;
    std::string api;
    // Name of the actuator vector the journal resizes for hand_b.
    std::string vector;  // sized as below, when given
    std::size_t size;
    // Name of the state pointer the journal moves off element 0 of its vector.
    std::string pointer;  // left off its vector, when given
    std::string message;  // empty: the transmission is built
  };
  const std::string plugin = "Talvex actuator hand_b of type " + kFourValues;
  // For example shortBy("position", 3) gives "Talvex actuator hand_b of type
  // tamo_test/four_value_talvex_actuator holds 3 position values; transmission right_forearm needs
  // 4 of each quantity."
  auto shortBy = [&](const std::string& vector, std::size_t size) {
    return plugin + " holds " + std::to_string(size) + " " + vector +
           " values; transmission right_forearm needs 4 of each quantity.";
  };
  auto misplaced = [&](const std::string& pointer) {
    return plugin + ": its " + pointer +
           " is not on the first element of its values; transmission right_forearm cannot use it.";
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "four of each", kFourValues, "", 0, "", "" },
    { "more than four", kFourValues, "velocity", 6, "", "" },
    { "position", kFourValues, "position", 3, "", shortBy("position", 3) },
    { "velocity", kFourValues, "velocity", 3, "", shortBy("velocity", 3) },
    { "effort", kFourValues, "effort", 0, "", shortBy("effort", 0) },
    { "effort command", kFourValues, "effortCommand", 3, "", shortBy("effortCommand", 3) },
    { "velocity command", kFourValues, "velocityCommand", 1, "", shortBy("velocityCommand", 1) },
    { "position command", kFourValues, "positionCommand", 3, "", shortBy("positionCommand", 3) },
    { "state position pointer", kFourValues, "", 0, "statePositionPtr", misplaced("statePositionPtr") },
    { "state velocity pointer", kFourValues, "", 0, "stateVelocityPtr", misplaced("stateVelocityPtr") },
    { "state effort pointer", kFourValues, "", 0, "stateEffortPtr", misplaced("stateEffortPtr") },
    { "a plug-in that never resizes", "tamo_test/recording_talvex_actuator", "", 0, "",
      "Talvex actuator hand_b of type tamo_test/recording_talvex_actuator holds 1 position values; transmission "
      "right_forearm needs 4 of each quantity." },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    Journal::instance().clear();
    // Both journal settings are keyed by hand_b, so the first transmission's hand_a stays intact.
    if (!row.vector.empty())
      Journal::instance().sizeVector("hand_b", row.vector, row.size);
    if (!row.pointer.empty())
      Journal::instance().misplacePointer("hand_b", row.pointer);
    auto robot = makeRobot();
    log.clear();

    // A good transmission first; the second one's actuator is checked.
    const std::string urdf =
        robotXml(fingerTransmission("left_fingers", kFinger, "hand_a", "/left_arm/forearm") +
                 transmissionXml("right_forearm", kForearm,
                                 { roleJointXml("wrist_roll", "wristRoll"), roleJointXml("wrist_pitch", "wristPitch"),
                                   roleJointXml("thumb_roll", "thumbRoll"), roleJointXml("thumb1", "thumbPitch1") },
                                 { actuatorXml("hand_b", "/right_arm/forearm", row.api) }));
    // A row is expected to build exactly when it expects no message.
    const bool built = row.message.empty();
    EXPECT_EQ(robot->initializeFromURDF(urdf), built);

    if (built)
    {
      EXPECT_TRUE(log.records().empty());
      // One state handle for each transmission: left_fingers and right_forearm.
      EXPECT_EQ(robot->actuatorToJointStateInterface.getNames().size(), 2u);
      // The transmission writes all four values of the record.
      auto& hand = *robot->findTalvexActuatorByName("hand_b");
      // propagate runs every registered position handle; the thumbRoll command lands unchanged at
      // index 2 and thumbPitch1's at index 3, which shows that all four elements are written.
      robot->positionJointInterface.getHandle("thumb_roll").setCommand(0.5);
      robot->positionJointInterface.getHandle("thumb1").setCommand(-0.25);
      robot->jointToActuatorPositionInterface.propagate();
      EXPECT_EQ(hand.positionCommand[2], 0.5);
      EXPECT_EQ(hand.positionCommand[3], -0.25);
      continue;
    }
    // First the reason at level 300, then the generic failure with no reason, as
    // talvexActuatorFailure builds it when its reason is empty.
    EXPECT_EQ(log.records(),
              (std::vector<LogRecord>{ { kJointsAndActuatorsCategory, 300, row.message },
                                       { kJointsAndActuatorsCategory, 300, talvexActuatorFailure("hand_b") } }));
    // The first transmission stays registered; the second gets no handle and
    // the joint interfaces are not registered.
    EXPECT_EQ(robot->actuatorToJointStateInterface.getNames(), std::vector<std::string>{ "left_fingers" });
    EXPECT_EQ(robot->jointToActuatorPositionInterface.getNames(), std::vector<std::string>{ "left_fingers" });
    EXPECT_EQ(robot->get<hardware_interface::JointStateInterface>(), nullptr);
  }
}

TEST_F(RobotTest, ForearmLoaderRefusalReachesTheCaller)
{
  // The loader finds no side in "l_forearm" and returns no transmission; the
  // handles refuse it. The finger transmission before it stays registered.
  auto robot = makeRobot();
  const std::string urdf =
      robotXml(fingerTransmission("left_fingers", kFinger, "hand_a", "/left_arm/forearm") +
               transmissionXml("l_forearm", kForearm,
                               { roleJointXml("wrist_roll", "wristRoll"), roleJointXml("wrist_pitch", "wristPitch"),
                                 roleJointXml("thumb_roll", "thumbRoll"), roleJointXml("thumb1", "thumbPitch1") },
                               { actuatorXml("hand_b", "/left_arm/forearm2", kFourValues) }));
  // The loader returns no transmission and the exception escapes initializeFromURDF instead of
  // turning into false.
  EXPECT_THROW(robot->initializeFromURDF(urdf), transmission_interface::TransmissionInterfaceException);
  EXPECT_EQ(robot->transmissions.size(), 2u);
  // The second slot is kept even though it holds a null pointer.
  EXPECT_FALSE(robot->transmissions[1]);
  EXPECT_EQ(robot->actuatorToJointStateInterface.getNames(), std::vector<std::string>{ "left_fingers" });
  EXPECT_EQ(robot->get<hardware_interface::JointStateInterface>(), nullptr);
}

TEST_F(RobotTest, ForearmNameListedByTwoTransmissionsIsOneRecord)
{
  // The second transmission lists the same four joints in another order,
  // with other interfaces, and the same actuator: the hand's board, on the
  // same node and api.
  const std::string second = transmissionXml(
      "fingers_again", kFinger,
      { roleJointXml("thumb2", "thumbPitch2", { "EffortJointInterface" }), roleJointXml("pinky", "pinkyPitch1", {}),
        roleJointXml("middle", "middleFingerPitch1", {}), roleJointXml("index", "indexFingerPitch1", {}) },
      { actuatorXml("hand", "/left_arm/forearm", kFourValues) });
  auto robot = makeRobot();
  // Both transmissions list the same actuator with the same node and api, so the build succeeds.
  ASSERT_TRUE(robot->initializeFromURDF(
      robotXml(fingerTransmission("fingers", kFinger, "hand", "/left_arm/forearm") + second)));

  // Records follow the first transmission's listing order, not the reversed order of the second.
  EXPECT_EQ(namesOf(robot->talvexJoints), (std::vector<std::string>{ "index", "middle", "pinky", "thumb2" }));
  ASSERT_EQ(robot->talvexActuators.size(), 1u);
  EXPECT_EQ(robot->talvexActuators[0]->node, "/left_arm/forearm");
  // One record, initialised once, however many transmissions list it.
  EXPECT_EQ(Journal::instance().events("talvex initialize"),
            std::vector<std::string>{ "talvex initialize hand /left_arm/forearm" });
  // The first listing's handles stay: no effort handle from the second.
  const std::string dropped = "Joint thumb2 listed again by transmission fingers_again: its hardware interface ";
  const std::string kept = " is dropped; the joint keeps the interfaces of transmission fingers.";
  // Only thumb2 lists an interface in the second transmission, so it gives the only warning, at
  // level 400.
  EXPECT_EQ(log.records(),
            (std::vector<LogRecord>{ { kJointsAndActuatorsCategory, 400, dropped + "EffortJointInterface" + kept } }));
  EXPECT_TRUE(hasHandle(robot->positionJointInterface, "thumb2"));
  EXPECT_FALSE(hasHandle(robot->effortJointInterface, "thumb2"));
  // Both transmissions are built even though they share every joint and the actuator.
  EXPECT_EQ(robot->transmissions.size(), 2u);

  // The second transmission alone reads the shared record into the shared joints.
  auto& hand = *robot->talvexActuators[0];
  const double values[] = { 1.0, 2.0, 3.0, 4.0 };
  // Overwrites the first four position values of the shared record: 1.0 through 4.0.
  std::copy(std::begin(values), std::end(values), hand.position.begin());
  // Only fingers_again runs, yet index, listed last by it, still reads element 0 and thumb2,
  // listed first, reads element 3.
  robot->actuatorToJointStateInterface.getHandle("fingers_again").propagate();
  for (const auto& [joint, value] : std::vector<std::pair<std::string, double>>{
           { "index", 1.0 }, { "middle", 2.0 }, { "pinky", 3.0 }, { "thumb2", 4.0 } })
    EXPECT_EQ(robot->findTalvexJointByName(joint)->position[0], value) << joint;
}

TEST_F(RobotTest, JointOfBothTransmissionKindsIsRefused)
{
  // Two records of one joint would have the second's handles replace the
  // first's, and the first transmission would never see a command.
  struct Row
  {
    std::string label;
    std::string first, second;
  };
  // An ordinary transmission over one joint named index, which the finger transmission also lists.
  const std::string ordinary =
      transmissionXml("left_wrist", "tamo_test/RecordingTransmission",
                      { jointXml("index", { "PositionJointInterface" }) }, { actuatorXml("act", "/left_arm/wrist") });
  const std::string finger = fingerTransmission("left_fingers", kFinger, "hand", "/left_arm/forearm");
  // The message names the ordinary transmission first whichever of the two comes first in the
  // description.
  const std::string message =
      "Joint index is listed by the transmission left_wrist and by the forearm-controller "
      "transmission left_fingers; a joint can belong to only one of them.";
  const std::vector<Row> rows = {
    { "ordinary first", ordinary, finger },
    { "forearm controller first", finger, ordinary },
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    auto robot = makeRobot();
    log.clear();
    EXPECT_FALSE(robot->initializeFromURDF(robotXml(row.first + row.second)));
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{ { kJointsAndActuatorsCategory, 300, message } }));
    // Whatever comes first is built and the second is refused before its joints are made: one
    // ordinary joint, or four forearm-controller joints.
    EXPECT_EQ(robot->joints.size() + robot->talvexJoints.size(), row.label == "ordinary first" ? 1u : 4u);
  }
}

// A forearm-controller actuator listed again must be the same board: another
// node or api is a slip, and so is one name for an ordinary actuator and a
// forearm-controller one. Refused before anything is built.
TEST_F(RobotTest, ForearmActuatorNameSharedWithAnotherDriverIsRefused)
{
  // An ordinary actuator named hand, like the forearm-controller actuator of left_fingers.
  const std::string ordinary =
      transmissionXml("left_wrist", "tamo_test/RecordingTransmission",
                      { jointXml("wrist", { "PositionJointInterface" }) }, { actuatorXml("hand", "/left_arm/wrist") });
  struct Case
  {
    std::string what;
    std::string second;
    std::string message;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "another node", fingerTransmission("right_fingers", kFinger, "hand", "/right_arm/forearm", kFourValues, "r_"),
      "Forearm-controller actuator hand is named by transmission left_fingers at line 2, column 593 (node "
      "/left_arm/forearm, api tamo_test/four_value_talvex_actuator) and by transmission right_fingers at line 2, "
      "column 1299 (node /right_arm/forearm, api tamo_test/four_value_talvex_actuator); a forearm-controller actuator "
      "that several transmissions share names the same node and api in each." },
    { "another api",
      fingerTransmission("right_fingers", kFinger, "hand", "/left_arm/forearm", "tamo_test/recording_talvex_actuator",
                         "r_"),
      "Forearm-controller actuator hand is named by transmission left_fingers at line 2, column 593 (node "
      "/left_arm/forearm, api tamo_test/four_value_talvex_actuator) and by transmission right_fingers at line 2, "
      "column 1299 (node /left_arm/forearm, api tamo_test/recording_talvex_actuator); a forearm-controller actuator "
      "that several transmissions share names the same node and api in each." },
    { "an ordinary actuator of the same name", ordinary,
      "Actuator hand is named by the transmission left_wrist at line 2, column 888 and by the forearm-controller "
      "transmission left_fingers at line 2, column 593; an actuator can belong to only one of them." },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    log.clear();
    Journal::instance().clear();
    auto robot = makeRobot();
    EXPECT_FALSE(robot->initializeFromURDF(
        robotXml(fingerTransmission("left_fingers", kFinger, "hand", "/left_arm/forearm") + c.second)));
    EXPECT_EQ(log.records(), (std::vector<LogRecord>{ { kJointsAndActuatorsCategory, 300, c.message } }));
    // The refusal comes before any actuator of either kind is built.
    EXPECT_TRUE(robot->talvexActuators.empty());
    EXPECT_TRUE(robot->actuators.empty());
  }
}

}  // namespace
}  // namespace tamo_test
