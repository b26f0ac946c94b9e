/*
 * Tests the robot's construction and the first steps of reading its description. The constructor
 * must refuse null or unreachable borrowed objects with the right exception type and message, and
 * otherwise hold only those objects. Initialising from a ROS parameter must build the joint and
 * actuator it describes. Descriptions that nest too deeply, contain a stray '<' or have a
 * self-looping joint must be refused before anything is built, and an unset or empty parameter
 * must be named in the log before the empty text fails.
 */
#include "test_robot.h"

#include <ros/ros.h>
#include <test_support/nested_elements.h>
#include <test_support/free_port.h>
#include <test_support/ros_master.h>

namespace tamo_test
{
namespace
{
const char* const kSensorsCategory = "orvane.RobotInterface.addSensors";

TEST_F(RobotTest, ConstructorRefusesMissingOrDeadBorrowedObjects)
{
  // Points a client at a free port where no server answers; this is the dead server in the rows
  // below.
  QLX::QLXClient dead("http://127.0.0.1:" + std::to_string(test_support::freePort()));
  // The rows fix the order of the checks: a null client is reported before a null factory, and a
  // null factory before the dead server, so only the last row reaches the liveness check.
  struct Row
  {
    std::string label;
    QLX::QLXClient* client;
    robot_variable::RobotVariableFactory* factory;
    bool transportError;  // QLX::QLXException rather than HardwareInterfaceException
    std::string message;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "null client and null factory", nullptr, nullptr, false, "QLXClient is nullptr!" },
    { "null client", nullptr, &factory, false, "QLXClient is nullptr!" },
    { "null factory", &client, nullptr, false, "RobotVariableFactory is nullptr!" },
    { "dead server, null factory", &dead, nullptr, false, "RobotVariableFactory is nullptr!" },
    { "dead server", &dead, &factory, true,
      "QLXClient is not alive! Start QLXCore then restart. (No QLXCore answers at " + dead.uri() + ".)" },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    try
    {
      // Construction must throw; reaching the next line fails the row, and any exception type not
      // caught below fails the test.
      TestRobot robot(row.client, row.factory);
      ADD_FAILURE() << "constructed";
    }
    catch (const HardwareInterfaceException& e)
    {
      EXPECT_FALSE(row.transportError);
      EXPECT_EQ(std::string(e.what()), row.message);
    }
    catch (const QLX::QLXException& e)
    {
      EXPECT_TRUE(row.transportError);
      EXPECT_EQ(std::string(e.what()), row.message);
    }
  }
}

TEST_F(RobotTest, ConstructedRobotHoldsTheBorrowedObjectsAndNothingElse)
{
  auto robot = makeRobot();
  EXPECT_EQ(robot->client, &client);
  EXPECT_EQ(robot->variableFactory, &factory);
  EXPECT_TRUE(robot->joints.empty() && robot->actuators.empty() && robot->transmissions.empty());
  // get returns nullptr for any interface that has not been registered yet, and a bare constructor
  // registers none.
  EXPECT_EQ(robot->get<hardware_interface::JointStateInterface>(), nullptr);
  EXPECT_EQ(robot->get<robot_hardware_interface::JointModeInterface>(), nullptr);
}

TEST_F(RobotTest, InitializesFromTheRosParameter)
{
  test_support::processRosMaster("robot_interface_test");
  ros::NodeHandle node;
  node.setParam("robot_description", robotXml(simpleTransmission("t", "joint_1", "act_1")));

  auto robot = makeRobot();
  ASSERT_TRUE(robot->initializeFromRosRobotDescription("robot_description", node));
  ASSERT_EQ(robot->joints.size(), 1u);
  EXPECT_EQ(robot->joints[0]->name, "joint_1");
  // The "initialize" prefix picks out only RecordingActuator events; the node comes from the
  // simpleTransmission actuator.
  EXPECT_EQ(Journal::instance().events("initialize"), std::vector<std::string>{ "initialize act_1 /left_leg/ankle" });
  EXPECT_NE(robot->get<robot_hardware_interface::JointModeInterface>(), nullptr);
}

// Nested deeper than the XML parser may be given, openly or behind markup
// that the parser reads otherwise than a plain scan, a description is
// refused before it is parsed, by either step that reads it; nothing is built.
// So is one whose joints form no tree.
TEST_F(RobotTest, ADescriptionTheCheckRefusesBuildsNothing)
{
  const std::string body = simpleTransmission("t", "joint_1", "act_1");
  // 50000 levels of nesting, far past the 100-level limit named in the message.
  const std::string nested = test_support::nestedElements(50000);
  const std::string tooDeep =
      "Invalid robot description: the robot description nests its elements more than 100 "
      "levels deep; it is refused without being parsed.";
  // The forms are: deep nesting in the open; deep nesting behind a leading declaration; deep
  // nesting hidden after a "<1 '>" that a plain scan and the parser read differently; and a joint
  // whose parent and child are the same link.
  const std::pair<std::string, std::string> forms[] = {
    { robotXml(body + nested), tooDeep },
    { "<?x>\n" + robotXml(body + nested), tooDeep },
    { robotXml(body + "<1 '>" + nested + "'>"),
      "Invalid robot description: the robot description has a '<' that starts no element, end tag, comment, CDATA "
      "section or declaration (line 2); it is refused without being parsed." },
    { robotXml(body + "<joint name=\"loop\"><parent link=\"a\"/><child link=\"a\"/></joint>"),
      "Invalid robot description: the robot description's joint loop (line 2) has link a as both its parent and its "
      "child; a robot's joints must form a tree." },
  };
  for (const auto& [deep, message] : forms)
  {
    SCOPED_TRACE(message);
    // The log and journal are cleared for each form, so the checks below see only that form's
    // records and events.
    log.clear();
    Journal::instance().clear();
    auto robot = makeRobot();
    EXPECT_FALSE(robot->initializeFromURDF(deep));
    EXPECT_TRUE(log.contains("orvane.RobotInterface.addJointsAndActuators", 300, message));
    EXPECT_TRUE(robot->joints.empty() && robot->actuators.empty());
    // No actuator initialize event shows that no plug-in was built.
    EXPECT_TRUE(Journal::instance().events("initialize").empty());

    // A fresh robot shows that addSensors refuses the same text by its own check, with its own log
    // category.
    EXPECT_FALSE(makeRobot()->addSensors(deep));
    EXPECT_TRUE(log.contains(kSensorsCategory, 300, message));
  }
}

// A parameter that is not set, or holds an empty text, is named before the
// description's own checks fail on the empty text.
TEST_F(RobotTest, MissingOrEmptyRosParameterIsNamedAndFailsOnTheEmptyDescription)
{
  test_support::processRosMaster("robot_interface_test");
  ros::NodeHandle node;
  // The parameter must start unset for the "not set" row; the "empty" row runs second and only
  // then sets it to an empty text.
  ASSERT_FALSE(node.hasParam("robot_description"));
  struct Row
  {
    std::string label;
    bool set;
    std::string problem;
  };
  const std::vector<Row> rows = { { "not set", false, " is not set" }, { "empty", true, " holds an empty text" } };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    log.clear();
    if (row.set)
      node.setParam("robot_description", std::string());
    auto robot = makeRobot();
    EXPECT_FALSE(robot->initializeFromRosRobotDescription("robot_description", node));
    EXPECT_TRUE(log.contains("orvane.RobotInterface.initializeFromRosRobotDescription", 300,
                             "Invalid robot description: the ROS parameter /robot_description" + row.problem +
                                 "; load the robot description (URDF) into it."))
        << ::testing::PrintToString(log.records());
    // After the parameter is named, the sensor step still runs on the empty text and fails to
    // parse it.
    EXPECT_TRUE(log.contains(kSensorsCategory, 300, "Cannot parse urdf. Invalid robot description."));
    // The transmission step found nothing and registered its four interfaces;
    // the sensor step failed, so no mode interface was registered.
    EXPECT_TRUE(robot->joints.empty());
    EXPECT_NE(robot->get<hardware_interface::JointStateInterface>(), nullptr);
    EXPECT_EQ(robot->get<robot_hardware_interface::JointModeInterface>(), nullptr);
    EXPECT_EQ(robot->get<robot_hardware_interface::JointStateModeInterface>(), nullptr);
  }
}

}  // namespace
}  // namespace tamo_test
