#include "sim_world.h"

#include <tamo_gazebo/SimJoint.h>

#include <gazebo/common/Exception.hh>
#include <gazebo/physics/JointController.hh>
#include <gtest/gtest.h>
#include <test_support/log_capture.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using tamo_gazebo_test::SimWorld;

const char* const kConstructorCategory = "orvane.SimJoint.constructor";
const char* const kCommandCategory = "orvane.SimJoint.updateStateCommand";
const char* const kStateCategory = "orvane.SimJoint.updateStateData";
const char* const kMultiAxis = "Currently we don't support anything but 1 DOF revolute joints!";

std::string effortLimitWarning(const std::string& joint)
{
  return "The effort limit for joint " + joint +
         " is either zero, less than zero, or not specified at all. We are setting the joints effort limit to "
         "effectively infinity. Please stop the simulation and address the effort limits of this joint if this is "
         "not desired.";
}

std::string interfaceError(const std::string& joint, const std::string& interface)
{
  return "The interface for joint " + joint + " is " + interface +
         ". You are currently only allowed to specify a position or effort interface for sim joints, check your "
         "interface type and try again!";
}

// Opens the joint's controller and step length to the tests.
class ProbeJoint : public tamo_gazebo::SimJoint
{
public:
  using SimJoint::controller;
  using SimJoint::SimJoint;
  using SimJoint::stepLength;
};

ros::Time at(double seconds) { return ros::Time(seconds); }

TEST(SimJoint, ConstructionChecksTheAxesAndSetsUpTheController)
{
  SimWorld sim(tamo_gazebo_test::robotXml(tamo_gazebo_test::link("base") + tamo_gazebo_test::link("a") +
                                          tamo_gazebo_test::link("b") + tamo_gazebo_test::link("c") +
                                          tamo_gazebo_test::link("d") + tamo_gazebo_test::link("e") +
                                          tamo_gazebo_test::revolute("limited", "base", "a", "50") +
                                          tamo_gazebo_test::revolute("unlimited", "base", "b", "0") +
                                          tamo_gazebo_test::revolute("other", "base", "c", "50") +
                                          tamo_gazebo_test::otherJoint("planar", "planar", "base", "d") +
                                          tamo_gazebo_test::otherJoint("welded", "fixed", "base", "e")));

  struct Row
  {
    std::string label;
    std::string joint;
    double limitBefore;  // set on the Gazebo joint first; NaN: as described
    double ki;
    double limit;  // expected effort limit and command limit
    double integralGain;
    bool warned;
  };
  const double asDescribed = std::nan("");
  // clang-format off
  const std::vector<Row> rows = {
    { "limit 50, ki 1e-8 kept", "limited", asDescribed, 1e-8, 50.0, 1e-8, false },
    { "ki 2e-8 kept", "limited", asDescribed, 2e-8, 50.0, 2e-8, false },
    { "ki 0 raised", "limited", asDescribed, 0.0, 50.0, 1e-8, false },
    { "ki -1 raised", "limited", asDescribed, -1.0, 50.0, 1e-8, false },
    { "ki 5e-9 raised", "limited", asDescribed, 5e-9, 50.0, 1e-8, false },
    { "limit 0", "unlimited", asDescribed, 0.5, 10000.0, 0.5, true },
    { "limit -5", "other", -5.0, 0.5, 10000.0, 0.5, true },
    { "no limit (-1)", "other", -1.0, 0.5, 10000.0, 0.5, true },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    test_support::LogCapture log;
    auto gazeboJoint = sim.joint(row.joint);
    ASSERT_TRUE(gazeboJoint);
    if (!std::isnan(row.limitBefore))
      gazeboJoint->SetEffortLimit(0, row.limitBefore);
    ProbeJoint joint(gazeboJoint, 3.0, 0.25, row.ki, "PositionJointInterface");

    EXPECT_EQ(joint.controller.GetPGain(), 3.0);
    EXPECT_EQ(joint.controller.GetDGain(), 0.25);
    EXPECT_EQ(joint.controller.GetIGain(), row.integralGain);
    EXPECT_EQ(joint.controller.GetIMax(), 0.0);
    EXPECT_EQ(joint.controller.GetIMin(), 0.0);
    EXPECT_EQ(joint.controller.GetCmdMax(), row.limit);
    EXPECT_EQ(joint.controller.GetCmdMin(), -row.limit);
    EXPECT_EQ(joint.controller.GetCmd(), 0.0);
    EXPECT_EQ(gazeboJoint->GetEffortLimit(0), row.limit);
    EXPECT_EQ(log.count(kConstructorCategory, 400, effortLimitWarning(row.joint)), row.warned ? 1u : 0u);
    // A new joint record: zero values, pointers on its own values, no name.
    EXPECT_EQ(joint.name, "");
    EXPECT_EQ(joint.positionCommandPtr, &joint.positionCommand);
    EXPECT_EQ(joint.position, 0.0);
  }

  // Anything but one axis is refused, whatever the interface.
  for (const std::string name : { "planar", "welded" })
  {
    SCOPED_TRACE(name);
    test_support::LogCapture log;
    ASSERT_TRUE(sim.joint(name));
    ASSERT_NE(sim.joint(name)->GetAngleCount(), 1u);
    try
    {
      tamo_gazebo::SimJoint joint(sim.joint(name), 1.0, 0.0, 0.0, "EffortJointInterface");
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), kMultiAxis);
    }
    EXPECT_TRUE(log.contains(kConstructorCategory, 400, kMultiAxis));
  }
}

// One joint over "limited" (effort limit 50 N·m) per case.
class SimJointCommand : public ::testing::Test
{
protected:
  SimJointCommand() : sim(tamo_gazebo_test::starRobot({ "limited" })), gazeboJoint(sim.joint("limited")) {}

  std::unique_ptr<ProbeJoint> make(const std::string& interface, double kp = 10.0, double kd = 1.0)
  {
    return std::make_unique<ProbeJoint>(gazeboJoint, kp, kd, 0.0, interface);
  }

  SimWorld sim;
  gazebo::physics::JointPtr gazeboJoint;
  test_support::LogCapture log;
};

TEST_F(SimJointCommand, EachInterfaceDrivesTheGazeboJointItsOwnWay)
{
  struct Row
  {
    std::string interface;
    double force;  // on axis 0 after one write with effort command 3 and position command 0.5
    bool logged;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "EffortJointInterface", 3.0, false },
    // -(kp · (0 − 0.5)), no derivative gain.
    { "PositionJointInterface", 5.0, false },
    { "JointStateInterface", 0.0, false },
    { "VelocityJointInterface", 0.0, true },
    { "hardware_interface/EffortJointInterface", 0.0, true },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.interface);
    log.clear();
    auto joint = make(row.interface, 10.0, 0.0);
    joint->effortCommand = 3.0;
    joint->positionCommand = 0.5;
    joint->velocityCommand = 7.0;

    for (int step = 0; step < 2; ++step)
    {
      joint->updateStateData(at(10.0 + step * 0.001));
      joint->updateStateCommand(at(10.0 + step * 0.001));
      if (step == 0)
      {
        EXPECT_DOUBLE_EQ(gazeboJoint->GetForce(0), row.force);
      }
      sim.world->Step();
    }
    // Reported effort is the commanded one, whatever the joint really exerts.
    joint->updateStateData(at(10.002));
    EXPECT_EQ(joint->effort, 3.0);
    EXPECT_EQ(log.count(kCommandCategory, 300, interfaceError("limited", row.interface)), row.logged ? 2u : 0u);
    gazeboJoint->Reset();
  }
}

TEST_F(SimJointCommand, ReadTakesAngleAndVelocityOfAxisZero)
{
  auto joint = make("JointStateInterface");
  gazeboJoint->SetPosition(0, 0.3);
  gazeboJoint->SetVelocity(0, -1.5);
  joint->effortCommand = 2.0;
  joint->updateStateData(at(1.0));
  EXPECT_DOUBLE_EQ(joint->position, 0.3);
  EXPECT_DOUBLE_EQ(joint->velocity, -1.5);
  EXPECT_EQ(joint->effort, 2.0);

  // No force from a state joint: the joint coasts at its velocity.
  joint->updateStateCommand(at(1.0));
  EXPECT_EQ(gazeboJoint->GetForce(0), 0.0);
}

TEST_F(SimJointCommand, ThePositionControllerStepsByTheTimeBetweenWrites)
{
  auto joint = make("PositionJointInterface", 10.0, 1.0);
  joint->positionCommand = 0.5;

  // The first write sees the whole stamp as its step.
  joint->updateStateCommand(at(10.5));
  EXPECT_DOUBLE_EQ(joint->stepLength, 10.5);
  sim.world->Step();

  // The joint is now at 0.1: e = -0.4, de = 0.1 / 0.002 = 50, so
  // -(10 · -0.4 + 1 · 50) = -46.
  gazeboJoint->SetPosition(0, 0.1);
  joint->updateStateData(at(10.502));
  joint->updateStateCommand(at(10.502));
  EXPECT_NEAR(joint->stepLength, 0.002, 1e-9);
  EXPECT_NEAR(gazeboJoint->GetForce(0), -46.0, 1e-6);
  sim.world->Step();

  // The command is limited to the effort limit.
  joint->positionCommand = 100.0;
  joint->updateStateCommand(at(10.504));
  EXPECT_DOUBLE_EQ(gazeboJoint->GetForce(0), 50.0);
  EXPECT_DOUBLE_EQ(joint->controller.GetCmd(), 50.0);
  sim.world->Step();
}

TEST_F(SimJointCommand, AStepThatIsNotPositiveReappliesTheLastCommand)
{
  struct Row
  {
    std::string label;
    double next;  // stamp of the write after the one at 10.502
  };
  const std::vector<Row> rows = {
    { "same stamp again", 10.502 },
    { "time set back by a reset", 0.004 },
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    gazeboJoint->Reset();
    auto joint = make("PositionJointInterface", 10.0, 1.0);
    joint->positionCommand = 0.5;
    joint->updateStateCommand(at(10.5));
    sim.world->Step();
    gazeboJoint->SetPosition(0, 0.1);
    joint->updateStateData(at(10.502));
    joint->updateStateCommand(at(10.502));
    const double last = gazeboJoint->GetForce(0);
    ASSERT_NEAR(last, -46.0, 1e-6);
    sim.world->Step();

    // The joint moved on, but without a positive step the controller is not
    // advanced: its last command acts again.
    gazeboJoint->SetPosition(0, 0.2);
    joint->updateStateData(at(row.next));
    joint->updateStateCommand(at(row.next));
    EXPECT_LE(joint->stepLength, 0.0);
    EXPECT_NEAR(gazeboJoint->GetForce(0), last, 1e-9);
    EXPECT_NEAR(joint->controller.GetCmd(), last, 1e-9);
    sim.world->Step();

    // The new stamp is the base of the next step.
    joint->updateStateCommand(at(row.next + 0.002));
    EXPECT_NEAR(joint->stepLength, 0.002, 1e-9);
    sim.world->Step();
  }
}

// A negative Kp or Kd is the author's, used as given, with one warning that
// names the joint and the gain; a Ki below 1e-8 is raised without one.
TEST(SimJoint, NegativeGainsAreWarnedOfOnce)
{
  SimWorld sim(tamo_gazebo_test::starRobot({ "hinge" }));
  struct Row
  {
    double kp, kd, ki;
    std::vector<std::string> warnings;
  };
  const std::string used = ": a negative gain drives the joint away from its position command. It is used as given.";
  // clang-format off
  const std::vector<Row> rows = {
    { 40.0, 0.8, 0.0, {} },
    { -40.0, 0.8, 0.0, { "The gain Kp of joint hinge is -40" + used } },
    { 40.0, -0.8, -1.0, { "The gain Kd of joint hinge is -0.8" + used } },
    { -4.0, -0.5, 0.0, { "The gain Kp of joint hinge is -4" + used, "The gain Kd of joint hinge is -0.5" + used } },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(::testing::PrintToString(row.warnings));
    test_support::LogCapture log;
    ProbeJoint joint(sim.joint("hinge"), row.kp, row.kd, row.ki, "PositionJointInterface");
    EXPECT_EQ(joint.controller.GetPGain(), row.kp);
    EXPECT_EQ(joint.controller.GetDGain(), row.kd);
    std::vector<std::string> warned;
    for (const auto& r : log.records())
      if (r.category == kConstructorCategory && r.priority == 400)
        warned.push_back(r.message);
    EXPECT_EQ(row.warnings, warned);
  }
}

// The engine holds a limit as a constraint that a large effort or a fast
// joint overruns: a read beyond a limit (±3 rad here) by more than 2 % of
// the range (0.12 rad) warns once, naming the joint, how far and what drives
// it; again only once it was back within its limits (back within the margin
// is not enough), and an excursion less than a simulated second after a
// warning is counted into the next one.
TEST_F(SimJointCommand, AJointBeyondItsLimitIsWarnedOfOncePerExcursion)
{
  auto joint = make("PositionJointInterface", 250.0, 2.5);
  struct Read
  {
    double seconds, position;
    std::string warning;  // empty: none
  };
  const std::string drive =
      ": the engine holds a position limit as a constraint, which a large effort or a fast joint overruns. It is "
      "driven with an effort limit of 50 and gains Kp 250, Kd 2.5, Ki 1e-08.";
  // clang-format off
  const std::vector<Read> reads = {
    { 1.000, 3.1, "" },                         // within the margin
    { 1.001, 3.25, "Joint limited is 0.25 beyond its upper limit of 3 (at 3.25, moving at 0)" + drive },
    { 1.002, 3.5, "" },                         // the same excursion
    { 1.003, 3.05, "" },                        // not yet within
    { 1.004, 2.9, "" },                         // back within
    { 1.500, -3.2, "" },                        // within a second of the warning: counted
    { 1.600, 0.0, "" },
    { 2.500, -3.3, "Joint limited is 0.3 beyond its lower limit of -3 (at -3.3, moving at 0)" + drive +
                   " It went beyond a limit 1 more time since the last warning." },
    // Over a second after that warning, so that no pause hides a second one.
    { 3.600, -3.05, "" },                       // within the margin, still beyond the limit
    { 3.700, -3.4, "" },                        // beyond the margin again: the same excursion
    { 3.800, -2.9, "" },                        // back within
    { 3.900, 3.2, "Joint limited is 0.2 beyond its upper limit of 3 (at 3.2, moving at 0)" + drive },
  };
  // clang-format on
  std::size_t before = 0;
  for (const auto& read : reads)
  {
    SCOPED_TRACE(read.position);
    ASSERT_TRUE(gazeboJoint->SetPosition(0, read.position));
    joint->updateStateData(at(read.seconds));
    if (read.warning.empty())
    {
      EXPECT_EQ(before, log.records().size()) << ::testing::PrintToString(log.records());
      continue;
    }
    ASSERT_EQ(before + 1, log.records().size()) << ::testing::PrintToString(log.records());
    EXPECT_EQ(kStateCategory, log.records().back().category);
    EXPECT_EQ(400, log.records().back().priority);
    EXPECT_EQ(read.warning, log.records().back().message);
    before = log.records().size();
  }
}

// The position controller that drives a joint (by its interface, or as a
// child joint that follows another) is recorded with the model under the
// joint's scoped name, as used (Ki raised, the effort limit 0 raised to
// 10000), the first time it drives the joint; a joint thrown beyond the
// speed bound that no robot reaches then stops the world with a line that
// names it. Effort and state joints record none.
TEST(SimJoint, ThePositionControllerThatDrivesAJointIsNamedWhenItDiverges)
{
  struct Row
  {
    std::string interface;
    bool asChild;  // also driven by position as another joint's child
    bool recorded;
    std::string drive;  // what the line says between the bound and the <inertial> advice
  };
  const std::string also = ": look at those, and at the";
  const std::string recorded =
      "; a plug-in drives it through a position controller with Kp 40000, Kd 0.8, Ki 1e-08, "
      "within an effort limit of 10000 (as used, from its <limit effort> and controller_gains)" +
      also;
  // clang-format off
  const std::vector<Row> rows = {
    { "PositionJointInterface", false, true,  recorded },
    { "EffortJointInterface",   true,  true,  recorded },
    { "EffortJointInterface",   false, false,
      "; a plug-in drives it with efforts within an effort limit of 10000 (as used, from its <limit effort>)" + also },
    { "JointStateInterface",    false, false, "; look at the" },
  };
  // clang-format on
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.interface + (row.asChild ? ", as a child" : ""));
    test_support::LogCapture log;
    SimWorld sim(tamo_gazebo_test::robotXml(
        tamo_gazebo_test::link("base") + tamo_gazebo_test::link("hand") +
        "<joint name=\"wrist\" type=\"revolute\"><parent link=\"base\"/><child link=\"hand\"/><axis xyz=\"0 0 1\"/>"
        "<limit effort=\"0\" lower=\"-1e8\" upper=\"1e8\" velocity=\"10\"/></joint>"));
    ProbeJoint joint(sim.joint("wrist"), 40000.0, 0.8, 0.0, row.interface);
    joint.positionCommand = 0.5;
    joint.updateStateData(at(1.0));
    joint.updateStateCommand(at(1.0));
    if (row.asChild)
      joint.applyPositionControl();

    const auto pids = sim.model->GetJointController()->GetPositionPIDs();
    if (row.recorded)
    {
      ASSERT_EQ(pids.size(), 1u);
      EXPECT_EQ(pids.begin()->first, "sim_test::wrist");
      EXPECT_EQ(pids.begin()->second.GetPGain(), 40000.0);
      EXPECT_EQ(pids.begin()->second.GetIGain(), 1e-8);
      EXPECT_EQ(pids.begin()->second.GetCmdMax(), 10000.0);
    }
    else
    {
      EXPECT_TRUE(pids.empty());
    }

    sim.joint("wrist")->SetVelocity(0, 2e6);
    std::string said;
    try
    {
      sim.world->Step();
    }
    catch (const gazebo::common::Exception& e)
    {
      said = e.what();
    }
    EXPECT_NE(said.find("joint \"wrist\" moves at "), std::string::npos) << said;
    EXPECT_NE(said.find("rad/s that no robot reaches" + row.drive +
                        " <inertial> values (mass, centre of mass, inertia) of the links it moves"),
              std::string::npos)
        << said;
  }
}

}  // namespace
