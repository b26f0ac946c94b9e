/*
 * Tests RobotSimInterface against a real ROS master and core. Each test builds a robot description
 * from small XML helpers, makes a simulated world whose model comes from one description, and sets
 * /robot_description to another. It then constructs the robot on that model and initialises it
 * from the parameter. Checks read the robot's protected tables through TestSimRobot, its joints'
 * controllers through ControllerProbe, log records through the fixture's capture, the order of
 * transmission and actuator calls through the journal, and the forces on the world's joints. The
 * model and the parameter differ in some tests, so the parameter can carry joints, gains or errors
 * the model lacks.
 */
#include "sim_world.h"

#include <tamo_gazebo/RobotSimInterface.h>
#include <tamo_robot_interface_test_plugins/Recording.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableFactory.h>
#include <ros/ros.h>
#include <test_support/log_capture.h>
#include <test_support/nested_elements.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using tamo_gazebo_test::link;
using tamo_gazebo_test::revolute;
using tamo_gazebo_test::robotXml;
using tamo_gazebo_test::SimWorld;
using tamo_test::Journal;

// Log categories whose records the tests look for; each check also names a priority.
const char* const kAddJointsCategory = "orvane.RobotInterface.addJointsAndActuators";
const char* const kJointFailure =
    "Exception encountered while attempting to add a Joint! Check your URDF for correct XML formatting!";
const char* const kGainsCategory = "orvane.RobotSimInterface.extractJointGainsFromRobotDescription";
const char* const kInterfacesCategory = "orvane.RobotSimInterface.extractJointInterfacesFromRobotDescription";
const char* const kCreateJointCategory = "orvane.RobotSimInterface.createJoint";
const char* const kChildrenCategory = "orvane.SharedMemorySimInterfacePlugin.checkTransmissionsForParentJoints";
const char* const kInitializeCategory = "orvane.RobotSimInterface.initialize";

// Opens the protected tables and the base's lists to the tests.
class TestSimRobot : public tamo_gazebo::RobotSimInterface
{
public:
  using RobotSimInterface::actuators;
  using RobotSimInterface::childJoints;
  using RobotSimInterface::childRatios;
  using RobotSimInterface::effortJointInterface;
  using RobotSimInterface::jointGains;
  using RobotSimInterface::jointInterfaces;
  using RobotSimInterface::joints;
  using RobotSimInterface::jointStateInterface;
  using RobotSimInterface::positionJointInterface;
  using RobotSimInterface::RobotSimInterface;
  using RobotSimInterface::simJoints;
  using RobotSimInterface::transmissions;
};

// Adds no members, so a SimJoint can be viewed through it to read the protected controller.
class ControllerProbe : public tamo_gazebo::SimJoint
{
public:
  using SimJoint::controller;
};

const gazebo::common::PID& controllerOf(const std::shared_ptr<tamo_gazebo::SimJoint>& joint)
{
  return static_cast<ControllerProbe&>(*joint).controller;
}

// A transmission of the gear loader (actuator values twice the joint's,
// efforts half) over one joint entry and one recording actuator.
std::string gear(const std::string& name, const std::string& jointEntries, const std::string& actuators)
{
  return "<transmission name=\"" + name + "\"><type>tamo_hw_test/GearTransmission</type>" + jointEntries + actuators +
         "</transmission>";
}

// An empty list gives a joint entry with no hardwareInterface element, while { "" } gives one
// empty element; the tests below use both.
std::string jointEntry(const std::string& name, const std::vector<std::string>& interfaces,
                       const std::string& inside = "")
{
  std::string xml = "<joint name=\"" + name + "\">";
  for (const auto& i : interfaces)
    xml += "<hardwareInterface>" + i + "</hardwareInterface>";
  return xml + inside + "</joint>";
}

// The actuator's node path is /sim/ followed by its name.
std::string actuator(const std::string& name)
{
  return "<actuator name=\"" + name + "\"><node name=\"/sim/" + name +
         "\"/><api name=\"tamo_test/recording_actuator\"/></actuator>";
}

std::string simple(const std::string& transmission, const std::string& joint, const std::string& interface,
                   const std::string& inside = "")
{
  // The actuator is named a_ plus the joint: simple("t_p", "p", ...) gives actuator a_p, the name
  // the tests look up.
  return gear(transmission, jointEntry(joint, { interface }, inside), actuator("a_" + joint));
}

std::string gains(const std::string& kp, const std::string& kd, const std::string& ki)
{
  // The gains are passed as text, so a test can put in values that are not numbers.
  return "<controller_gains Kp=\"" + kp + "\" Kd=\"" + kd + "\" Ki=\"" + ki + "\"/>";
}

// A real ROS master, a real core, the stand-in world with the model of the
// description, and a fresh journal.
class SimRobotTest : public ::testing::Test
{
protected:
  // master, core and client are built in declaration order, so core exists by the time client
  // reads core.uri().
  SimRobotTest() : master(test_support::processRosMaster("tamo_gazebo_test")), client(core.uri())
  {
    Journal::instance().clear();
  }
  ~SimRobotTest() override
  {
    // The robot is destroyed before the journal is cleared, so calls made during its teardown do
    // not reach the next test.
    robot.reset();
    Journal::instance().clear();
  }

  // The model is made from modelUrdf; the parameter holds paramUrdf.
  TestSimRobot& make(const std::string& modelUrdf) { return make(modelUrdf, modelUrdf); }
  TestSimRobot& make(const std::string& modelUrdf, const std::string& paramUrdf)
  {
    // The old robot is destroyed before the world whose model it was built on is replaced.
    robot.reset();
    sim = std::make_unique<SimWorld>(modelUrdf);
    ros::param::set("/robot_description", paramUrdf);
    robot = std::make_unique<TestSimRobot>(sim->model, &client, &factory);
    return *robot;
  }

  // Reads the parameter that make set.
  bool initialize() { return robot->initialize("/robot_description", ros::NodeHandle()); }

  test_support::RosMaster& master;
  test_support::QlxCore core;
  QLX::QLXClient client;
  robot_variable::RobotVariableFactory factory;
  test_support::LogCapture log;
  std::unique_ptr<SimWorld> sim;
  std::unique_ptr<TestSimRobot> robot;
};

TEST_F(SimRobotTest, GainsComeFromEachJointsControllerGains)
{
  // full has all three gains, pd lacks Ki, none has no controller_gains element, and passive has
  // gains but no transmission.
  const std::string body =
      link("base") + link("a") + link("b") + link("c") + link("d") +
      revolute("full", "base", "a", "50", gains("3", "0.5", "0.25")) +
      revolute("pd", "base", "b", "50", "<controller_gains Kp=\"2\" Kd=\"0.125\"/>") +
      revolute("none", "base", "c", "50") + revolute("passive", "base", "d", "50", gains("7", "7", "7")) +
      simple("t_full", "full", "PositionJointInterface") + simple("t_pd", "pd", "PositionJointInterface") +
      simple("t_none", "none", "PositionJointInterface");
  // The parameter's text also holds a joint element without a name after
  // "full", which the model cannot have.
  const std::string nameless = "<joint type=\"revolute\">" + gains("99", "99", "99") + "</joint>";
  std::string param = robotXml(body);
  // Inserted just before pd's element, so only the parameter holds it; the model is built from
  // body.
  param.insert(param.find("<joint name=\"pd\""), nameless);
  make(robotXml(body), param);
  ASSERT_TRUE(initialize());

  struct Row
  {
    std::string joint;
    double p, d, i;
  };
  // A missing Ki puts 1e-8 in the controller, the same value as for a joint with no gains at all.
  const std::vector<Row> rows = {
    { "full", 3, 0.5, 0.25 },
    { "pd", 2, 0.125, 1e-8 },
    { "none", 0, 0, 1e-8 },
  };
  // passive has no transmission, so only three simulated joints are made.
  ASSERT_EQ(robot->simJoints.size(), rows.size());
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.joint);
    ASSERT_EQ(robot->simJoints.count(row.joint), 1u);
    const gazebo::common::PID& pid = controllerOf(robot->simJoints[row.joint]);
    EXPECT_EQ(pid.GetPGain(), row.p);
    EXPECT_EQ(pid.GetDGain(), row.d);
    EXPECT_EQ(pid.GetIGain(), row.i);
  }
  // The gains table itself keeps 0 for the missing Ki, unlike the controller.
  EXPECT_EQ(robot->jointGains["pd"]["ki"], 0.0);
  // Joints outside the transmissions are read too.
  EXPECT_EQ(robot->jointGains["passive"]["kp"], 7.0);
  EXPECT_EQ(log.count(kGainsCategory, 600,
                      "Joint none has no tag controller_gains, setting the gains for this joint to zero"),
            1u);
  EXPECT_EQ(log.count(kGainsCategory, 400,
                      "A joint element without a name attribute was skipped: its controller_gains belong to no "
                      "joint."),
            1u);
  // The nameless joint's gains are kept under no key, not even the empty name.
  EXPECT_EQ(robot->jointGains.count(""), 0u);
}

TEST_F(SimRobotTest, AGainThatIsNotANumberFailsTheInitialisation)
{
  // Letters, a number with a tail, nan and empty text are each refused.
  for (const std::string text : { "abc", "1.5x", "nan", "" })
  {
    SCOPED_TRACE("Kd=\"" + text + "\"");
    log.clear();
    const std::string model = robotXml(link("base") + link("a") + revolute("j", "base", "a"));
    // Only the parameter carries the gains and the transmission; the model's joint j is plain.
    make(model, robotXml(link("base") + link("a") + revolute("j", "base", "a", "50", gains("1", text, "0")) +
                         simple("t", "j", "PositionJointInterface")));
    EXPECT_FALSE(initialize());
    EXPECT_TRUE(log.contains(kGainsCategory, 300,
                             "The gain Kd of joint j is \"" + text +
                                 "\", which is not a number; the joint cannot be simulated."));
    // The failure comes before any joint is made.
    EXPECT_TRUE(robot->joints.empty());
    robot.reset();
  }
}

TEST_F(SimRobotTest, EveryTransmissionJointGetsItsOneInterface)
{
  const std::string body = link("base") + link("a") + link("b") + link("c") + link("d") + revolute("e", "base", "a") +
                           revolute("p", "base", "b") + revolute("s", "base", "c") + revolute("v", "base", "d") +
                           simple("t_e", "e", "EffortJointInterface") + simple("t_p", "p", "PositionJointInterface") +
                           simple("t_s", "s", "JointStateInterface") + simple("t_v", "v", "VelocityJointInterface");
  make(robotXml(body));
  ASSERT_TRUE(initialize());
  // One entry per transmission joint, keyed by joint name.
  EXPECT_EQ(robot->jointInterfaces, (std::map<std::string, std::string>{ { "e", "EffortJointInterface" },
                                                                         { "p", "PositionJointInterface" },
                                                                         { "s", "JointStateInterface" },
                                                                         { "v", "VelocityJointInterface" } }));
  // Every ordinary joint is the simulated joint of its name, in creation order.
  ASSERT_EQ(robot->joints.size(), 4u);
  const char* const order[] = { "e", "p", "s", "v" };
  for (std::size_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(robot->joints[i]->name, order[i]);
    EXPECT_EQ(robot->joints[i], robot->simJoints[order[i]]);
  }
  // Command interfaces list only the joints of their own type, while the state interface lists all
  // four.
  EXPECT_EQ(robot->effortJointInterface.getNames(), std::vector<std::string>{ "e" });
  EXPECT_EQ(robot->positionJointInterface.getNames(), std::vector<std::string>{ "p" });
  EXPECT_EQ(robot->jointStateInterface.getNames().size(), 4u);
}

TEST_F(SimRobotTest, AJointWithTwoInterfacesStopsBeforeAnythingIsMade)
{
  const std::string body =
      link("base") + link("a") + link("b") + revolute("first", "base", "a") + revolute("both", "base", "b") +
      simple("t1", "first", "EffortJointInterface") +
      gear("t2", jointEntry("both", { "EffortJointInterface", "PositionJointInterface" }), actuator("a_both"));
  make(robotXml(body));
  const std::string message = "Joint bothhas multiple hardware interfaces, the sim interface only allows 1 currently!";
  try
  {
    // The double interface is found while interfaces are read, before anything is made. So
    // initialize throws instead of returning false, even though first is valid and comes before
    // both, and the journal records no initialize event.
    initialize();
    ADD_FAILURE() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_EQ(std::string(e.what()), message);
  }
  EXPECT_TRUE(log.contains(kInterfacesCategory, 300, message));
  EXPECT_TRUE(robot->joints.empty());
  EXPECT_TRUE(robot->actuators.empty());
  EXPECT_TRUE(robot->transmissions.empty());
  EXPECT_TRUE(Journal::instance().events("initialize").empty());
}

TEST_F(SimRobotTest, AJointThatCannotBeSimulatedFailsTheInitialisationWithItsReason)
{
  // Each row gives one cause, along with the category, priority and reason of its own record;
  // every row also logs the joint failure under kAddJointsCategory.
  struct Row
  {
    std::string label;
    std::string transmissions;
    std::string category;
    int priority;
    std::string reason;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "no Gazebo joint of that name", simple("t", "ghost", "EffortJointInterface"), kCreateJointCategory, 300,
      "Joint ghost was not found! Make sure it exists!" },
    { "no hardware interface", gear("t", jointEntry("j", {}), actuator("a_j")), kCreateJointCategory, 300,
      "Was not able to get hardware interface type for joint j, check your urdf transmissions to make sure it's "
      "correct!" },
    { "an empty hardware interface", gear("t", jointEntry("j", { "" }), actuator("a_j")), kCreateJointCategory, 300,
      "Was not able to get hardware interface type for joint j, check your urdf transmissions to make sure it's "
      "correct!" },
    { "a joint of three axes", simple("t", "flat", "EffortJointInterface"), "orvane.SimJoint.constructor", 400,
      "Currently we don't support anything but 1 DOF revolute joints!" },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    log.clear();
    // Every model holds j and the planar joint flat. Only the row's transmissions decide which of
    // them is used, and how.
    make(robotXml(link("base") + link("a") + link("b") + revolute("j", "base", "a") +
                  tamo_gazebo_test::otherJoint("flat", "planar", "base", "b") + row.transmissions));
    EXPECT_FALSE(initialize());
    EXPECT_TRUE(log.contains(row.category, row.priority, row.reason));
    EXPECT_TRUE(log.contains(kAddJointsCategory, 300, kJointFailure));
    EXPECT_TRUE(robot->joints.empty());
    robot.reset();
  }
}

TEST_F(SimRobotTest, ChildJointsFollowTheirParentsPositionCommandAtTheirRatio)
{
  // parent names child at ratio 2 in its single-joint transmission. t_pair names child at ratio 5,
  // but from a two-joint transmission, so that entry is skipped.
  const std::string body =
      link("base") + link("a") + link("b") + link("c") + link("d") +
      revolute("parent", "base", "a", "50", gains("1", "0", "0")) +
      revolute("child", "base", "b", "50", gains("4", "0", "0")) + revolute("x", "base", "c") +
      revolute("y", "base", "d") +
      simple("t_parent", "parent", "PositionJointInterface", "<child name=\"child\" ratio=\"2\"/>") +
      simple("t_child", "child", "EffortJointInterface") +
      // A child entry in a transmission of two joints is not looked at.
      gear("t_pair",
           jointEntry("x", { "EffortJointInterface" }, "<child name=\"child\" ratio=\"5\"/>") +
               jointEntry("y", { "EffortJointInterface" }),
           actuator("a_x") + actuator("a_y"));
  make(robotXml(body));
  ASSERT_TRUE(initialize());
  EXPECT_EQ(robot->childJoints, (std::map<std::string, std::vector<std::string>>{ { "parent", { "child" } } }));
  EXPECT_EQ(robot->childRatios, (std::map<std::string, std::vector<double>>{ { "parent", { 2.0 } } }));
  EXPECT_TRUE(log.contains(kChildrenCategory, 600, "Adding joint child as child of parent"));

  // Actuators keep description order: a_parent, a_child, then a_x and a_y.
  auto& parentActuator = *robot->actuators[0];
  auto& childActuator = *robot->actuators[1];
  ASSERT_EQ(parentActuator.name, "a_parent");
  ASSERT_EQ(childActuator.name, "a_child");
  // The gear makes the joint's command half the actuator's: 0.5 for the
  // parent; the child's own transmission writes 4.
  parentActuator.positionCommand = 1.0;
  childActuator.positionCommand = 8.0;
  auto child = robot->simJoints["child"];
  auto childJoint = sim->joint("child");

  // The child ends this write with 1.0, which is 0.5 · 2 from the parent, not the 4 its own
  // transmission gave.
  robot->read(ros::Time(100.0));
  robot->write(ros::Time(100.0));
  EXPECT_EQ(robot->simJoints["parent"]->positionCommand, 0.5);
  EXPECT_EQ(child->positionCommand, 1.0);
  sim->world->Step();

  // The child's own step length comes from its own write (none before the
  // first); on the next write its controller pushes towards 1.0:
  // -(4 · (0 − 1.0)) = 4, added to its effort command of 0.
  robot->read(ros::Time(100.001));
  const double childPosition = child->position;
  robot->write(ros::Time(100.001));
  EXPECT_EQ(child->positionCommand, 1.0);
  EXPECT_NEAR(childJoint->GetForce(0), -4.0 * (childPosition - 1.0), 1e-9);
  // This holds while the child has moved less than 0.025 from its start in one step, since -4 ·
  // (0.025 − 1.0) = 3.9.
  EXPECT_GT(childJoint->GetForce(0), 3.9);
}

TEST_F(SimRobotTest, ChildrenComeFromTheJointsFirstSingleJointTransmission)
{
  // p is in two single-joint transmissions. Only the children of t_p, the first of them, are kept,
  // in their written order, and the negative ratio is taken as given.
  const std::string body =
      link("base") + link("a") + link("b") + link("c") + revolute("p", "base", "a") + revolute("c1", "base", "b") +
      revolute("c2", "base", "c") + simple("t_c1", "c1", "EffortJointInterface") +
      simple("t_c2", "c2", "EffortJointInterface") +
      simple("t_p", "p", "PositionJointInterface",
             "<child name=\"c1\" ratio=\"0.5\"/><child name=\"c2\" ratio=\"-1\"/>") +
      gear("t_p_again", jointEntry("p", { "PositionJointInterface" }, "<child name=\"c2\" ratio=\"3\"/>"),
           actuator("a_p_again"));
  make(robotXml(body));
  ASSERT_TRUE(initialize());
  EXPECT_EQ(robot->childJoints, (std::map<std::string, std::vector<std::string>>{ { "p", { "c1", "c2" } } }));
  EXPECT_EQ(robot->childRatios, (std::map<std::string, std::vector<double>>{ { "p", { 0.5, -1.0 } } }));
}

TEST_F(SimRobotTest, UnusableChildEntriesFailTheInitialisation)
{
  // Each row puts one child entry under p. The ratio must parse completely as a finite number, and
  // the child must be the joint of an ordinary transmission; free is a Gazebo joint outside any
  // transmission, so it does not qualify.
  struct Row
  {
    std::string label;
    std::string child;
    std::string reason;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "no name", "<child ratio=\"2\"/>", "Unable to get child joint name of transmission p" },
    { "no ratio", "<child name=\"c\"/>", "Unable to get ratio of child joint for transmission p" },
    { "a ratio that is not a number", "<child name=\"c\" ratio=\"two\"/>",
      "Unable to get ratio of child joint for transmission p" },
    { "a ratio with a tail", "<child name=\"c\" ratio=\"2x\"/>",
      "Unable to get ratio of child joint for transmission p" },
    { "a ratio that is not finite", "<child name=\"c\" ratio=\"nan\"/>",
      "Unable to get ratio of child joint for transmission p" },
    { "an infinite ratio", "<child name=\"c\" ratio=\"inf\"/>",
      "Unable to get ratio of child joint for transmission p" },
    { "a Gazebo joint in no transmission", "<child name=\"free\" ratio=\"2\"/>",
      "Child joint free of joint p is not a simulated joint: a child must be the joint of an ordinary "
      "transmission." },
    { "no joint at all", "<child name=\"ghost\" ratio=\"2\"/>",
      "Child joint ghost of joint p is not a simulated joint: a child must be the joint of an ordinary "
      "transmission." },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    log.clear();
    make(robotXml(link("base") + link("a") + link("b") + link("f") + revolute("p", "base", "a") +
                  revolute("c", "base", "b") + revolute("free", "base", "f") +
                  simple("t_c", "c", "EffortJointInterface") +
                  simple("t_p", "p", "PositionJointInterface", row.child)));
    EXPECT_FALSE(initialize());
    EXPECT_TRUE(log.contains(kChildrenCategory, 300, row.reason));
    EXPECT_TRUE(log.contains(kInitializeCategory, 300, "Failed to get child joints for joint p"));
    // A failed entry leaves no children recorded for p.
    EXPECT_EQ(robot->childJoints.count("p"), 0u);
    robot.reset();
  }
}

TEST_F(SimRobotTest, ReadAndWriteMoveValuesInTheirOrder)
{
  // Described t_b before t_a: joints and actuators go in that order,
  // transmissions in name order.
  const std::string body = link("base") + link("a") + link("b") + revolute("ja", "base", "a", "50") +
                           revolute("jb", "base", "b", "50", gains("10", "0", "0")) +
                           simple("t_b", "jb", "PositionJointInterface") + simple("t_a", "ja", "EffortJointInterface");
  make(robotXml(body));
  ASSERT_TRUE(initialize());
  // Actuators follow description order, so a_jb comes first.
  ASSERT_EQ(robot->actuators.size(), 2u);
  auto& ab = *robot->actuators[0];
  auto& aa = *robot->actuators[1];
  ASSERT_EQ(ab.name, "a_jb");
  Journal::instance().clear();

  sim->joint("jb")->SetPosition(0, 0.3);
  sim->joint("jb")->SetVelocity(0, -0.5);
  // read runs all three joint-to-actuator maps for each transmission, with transmissions in name
  // order. It then hands state to the actuators in their own order.
  robot->read(ros::Time(5.0));
  EXPECT_EQ(Journal::instance().events(),
            (std::vector<std::string>{ "jointToActuatorPosition t_a", "jointToActuatorVelocity t_a",
                                       "jointToActuatorEffort t_a", "jointToActuatorPosition t_b",
                                       "jointToActuatorVelocity t_b", "jointToActuatorEffort t_b", "setStateData a_jb",
                                       "setStateData a_ja" }));
  // The joints were read before the transmissions ran.
  EXPECT_NEAR(ab.position, 0.6, 1e-12);
  EXPECT_NEAR(ab.velocity, -1.0, 1e-12);

  Journal::instance().clear();
  aa.effortCommand = 1.5;
  ab.positionCommand = 1.0;
  robot->write(ros::Time(5.0));
  // write first takes every actuator's command, then runs the maps grouped by quantity: position
  // for both transmissions, then velocity, then effort. read, by contrast, groups by transmission.
  EXPECT_EQ(Journal::instance().events(),
            (std::vector<std::string>{ "getStateCommand a_jb", "getStateCommand a_ja", "actuatorToJointPosition t_a",
                                       "actuatorToJointPosition t_b", "actuatorToJointVelocity t_a",
                                       "actuatorToJointVelocity t_b", "actuatorToJointEffort t_a",
                                       "actuatorToJointEffort t_b" }));
  // Effort through the gear, applied as given; the position command (0.5)
  // through jb's controller from 0.3.
  EXPECT_DOUBLE_EQ(sim->joint("ja")->GetForce(0), 3.0);
  // jb's controller has Kp 10, and the gear turns the actuator's 1.0 into the command 0.5, so the
  // force is −10 · (0.3 − 0.5) = 2.0.
  EXPECT_NEAR(sim->joint("jb")->GetForce(0), -10.0 * (0.3 - 0.5), 1e-9);

  // The commanded effort comes back as the joint's effort on the next read.
  sim->world->Step();
  robot->read(ros::Time(5.001));
  // The joint's effort is the commanded 3.0, and the gear halves it back to 1.5 for the actuator.
  EXPECT_EQ(robot->simJoints["ja"]->effort, 3.0);
  EXPECT_DOUBLE_EQ(aa.effort, 1.5);
}

// The actuators' fields are float32: a state value that one cannot hold (not
// finite, or beyond the float range, which it would hold as an infinity)
// stops the read before any actuator writes. An effort command comes back as
// the joint's effort, which the gear halves on its way to the actuator: what
// is judged is the actuator's value, and the largest float is written.
TEST_F(SimRobotTest, AStateValueAFloatFieldCannotHoldStopsTheReadBeforeAnyActuatorWrites)
{
  make(robotXml(link("base") + link("a") + revolute("ja", "base", "a", "50") +
                simple("t_a", "ja", "EffortJointInterface")));
  ASSERT_TRUE(initialize());
  // The largest float, about 3.4e38, held as a double, so twice it and its half are written
  // exactly.
  const double largest = std::numeric_limits<float>::max();
  const std::string stop =
      " at 5 s of simulated time: look at the effort commands of its actuators; nothing of this step was written. "
      "Stopping the simulation.";
  struct Row
  {
    const char* what;
    double effortCommand;
    std::string said;  // empty: the read goes on
  };
  // Twice the largest float halves to exactly the largest, which fits. -1e39 halves to -5e38,
  // which is beyond the float range, so it is refused just like nan.
  const std::vector<Row> rows = {
    { "the largest float once halved", 2.0 * largest, "" },
    { "the smallest float once halved", -2.0 * largest, "" },
    { "beyond the float range once halved", -1e39,
      "The effort command of joint ja is -1e+39, which transmission t_a maps to actuator a_ja an effort of -5e+38" +
          stop },
    { "not finite", std::nan(""),
      "The effort command of joint ja is nan, which transmission t_a maps to actuator a_ja an effort of nan" + stop },
  };
  auto& actuator = *robot->actuators.at(0);
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.what);
    Journal::instance().clear();
    // Set on the joint directly. With no write in between, read returns it as the joint's effort,
    // and the gear halves it for the actuator.
    robot->simJoints.at("ja")->effortCommand = row.effortCommand;
    std::string said;
    try
    {
      robot->read(ros::Time(5.0));
    }
    catch (const std::runtime_error& e)
    {
      said = e.what();
    }
    EXPECT_EQ(row.said, said);
    const auto events = Journal::instance().events();
    // The refusal must come before any setStateData. So a refused row shows no write, and an
    // accepted row shows one.
    const bool written = std::find(events.begin(), events.end(), "setStateData a_ja") != events.end();
    EXPECT_EQ(row.said.empty(), written) << ::testing::PrintToString(events);
    if (row.said.empty())
    {
      // Halving is exact in doubles, so the actuator holds exactly half the command.
      EXPECT_EQ(row.effortCommand / 2.0, actuator.effort);
    }
  }
}

TEST_F(SimRobotTest, ADescriptionThatDoesNotParseRaises)
{
  // An empty text, an unclosed robot element and a bare declaration each fail to parse. The model
  // is valid, so only the parameter is at fault.
  for (const std::string text : { "", "<robot name=\"r\">", "<?xml version=\"1.0\"?>" })
  {
    SCOPED_TRACE(text);
    log.clear();
    make(robotXml(link("base")), text);
    const std::string message = "Can't parse urdf, invalid robot description!";
    try
    {
      initialize();
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), message);
    }
    // The record is logged under the category of the gains reading.
    EXPECT_TRUE(log.contains(kGainsCategory, 300, message));
    robot.reset();
  }
}

// Every reading of the parameter refuses a description nested too deep for
// the parser, here behind a quote that the parser does not take for one,
// before it parses it.
TEST_F(SimRobotTest, ATooDeepDescriptionIsRefusedBeforeItIsParsed)
{
  const std::string deep = robotXml(link("base") + "<1 '>" + test_support::nestedElements(50000) + "'>");
  const std::string message =
      "Invalid robot description in the parameter /robot_description: the robot description has a '<' that starts "
      "no element, end tag, comment, CDATA section or declaration (line 2); it is refused without being parsed.";
  struct Reading
  {
    const char* category;
    std::function<void()> read;
  };
  // The model is built from a plain description; only the parameter holds the deep text.
  make(robotXml(link("base")), deep);
  // initialize and both extraction methods each read the parameter on their own. Each must refuse
  // it with the same message, under its own category.
  const Reading readings[] = {
    { "orvane.RobotSimInterface.initialize", [this] { initialize(); } },
    { kGainsCategory,
      [this] { robot->extractJointGainsFromRobotDescription("/robot_description", ros::NodeHandle()); } },
    { kInterfacesCategory,
      [this] { robot->extractJointInterfacesFromRobotDescription("/robot_description", ros::NodeHandle()); } },
  };
  for (const Reading& reading : readings)
  {
    SCOPED_TRACE(reading.category);
    log.clear();
    try
    {
      reading.read();
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_TRUE(log.contains(reading.category, 300, message));
  }
  // None of the three readings made a joint.
  EXPECT_TRUE(robot->joints.empty());
}

}  // namespace
