/*
 * Tests RobotHW. get<T>() finds an interface only by its exact registered type, and a second
 * registration of one type replaces the first with a warning. checkForConflict flags a resource
 * claimed by two controllers whatever interfaces they use. The switch hooks accept by default,
 * with prepareSwitch taking its answer from canSwitch.
 */
#include <gtest/gtest.h>

#include <hardware_interface/joint_command_interface.h>
#include <hardware_interface/joint_state_interface.h>
#include <hardware_interface/robot_hw.h>
#include <test_support/rosconsole_capture.h>

#include <list>
#include <set>
#include <string>
#include <vector>

using hardware_interface::ControllerInfo;
using hardware_interface::InterfaceResources;
using hardware_interface::RobotHW;

TEST(RobotHW, GetReturnsTheInterfaceRegisteredForThatExactType)
{
  RobotHW robot;
  hardware_interface::PositionJointInterface position;
  hardware_interface::JointStateInterface state;

  // Before any registration, get() yields nullptr instead of throwing.
  EXPECT_EQ(robot.get<hardware_interface::PositionJointInterface>(), nullptr);
  robot.registerInterface(&position);
  robot.registerInterface(&state);

  EXPECT_EQ(robot.get<hardware_interface::PositionJointInterface>(), &position);
  EXPECT_EQ(robot.get<hardware_interface::JointStateInterface>(), &state);
  // Sibling command interfaces are distinct types.
  EXPECT_EQ(robot.get<hardware_interface::VelocityJointInterface>(), nullptr);
  EXPECT_EQ(robot.get<hardware_interface::EffortJointInterface>(), nullptr);
}

TEST(RobotHW, RegisteringASecondInterfaceOfOneTypeReplacesTheFirst)
{
  RobotHW robot;
  hardware_interface::EffortJointInterface first, second;
  test_support::RosconsoleCapture capture;
  robot.registerInterface(&first);
  robot.registerInterface(&second);
  EXPECT_EQ(robot.get<hardware_interface::EffortJointInterface>(), &second);
  EXPECT_EQ(capture.count(ros::console::levels::Warn,
                          "Replacing previously registered interface 'hardware_interface::EffortJointInterface'."),
            1u);
}

namespace
{
// The type is fixed because checkForConflict reads only name and claimed_resources.
ControllerInfo controller(const std::string& name, const std::vector<InterfaceResources>& claims)
{
  ControllerInfo info;
  info.name = name;
  info.type = "test/Controller";
  info.claimed_resources = claims;
  return info;
}

// These interface names go into InterfaceResources as plain strings. checkForConflict ignores
// them, so the cases below differ only in which resources each controller names.
const std::string kPos = "hardware_interface::PositionJointInterface";
const std::string kEff = "hardware_interface::EffortJointInterface";
}  // namespace

TEST(RobotHW, CheckForConflictOnlyWhenTwoControllersClaimOneResource)
{
  // A single controller naming knee through two interfaces is no conflict, because
  // checkForConflict gathers each controller's resources into a set before counting claimants. An
  // empty resource list adds no claimant at all.
  struct Case
  {
    const char* what;
    std::list<ControllerInfo> controllers;
    bool conflict;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "no controllers", {}, false },
    { "disjoint resources",
      { controller("a", { InterfaceResources(kPos, { "hip", "knee" }) }),
        controller("b", { InterfaceResources(kPos, { "ankle" }) }) },
      false },
    { "one resource through the same interface",
      { controller("a", { InterfaceResources(kPos, { "hip", "knee" }) }),
        controller("b", { InterfaceResources(kPos, { "knee" }) }) },
      true },
    { "one resource through different interfaces",
      { controller("a", { InterfaceResources(kPos, { "knee" }) }),
        controller("b", { InterfaceResources(kEff, { "knee" }) }) },
      true },
    { "one controller claiming a resource through two interfaces",
      { controller("a", { InterfaceResources(kPos, { "knee" }), InterfaceResources(kEff, { "knee" }) }) },
      false },
    { "controllers claiming nothing", { controller("a", {}), controller("b", { InterfaceResources(kPos, {}) }) },
      false },
  };
  // clang-format on
  RobotHW robot;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(robot.checkForConflict(c.controllers), c.conflict);
  }
}

TEST(RobotHW, ConflictIsLoggedNamingResourceAndControllers)
{
  RobotHW robot;
  test_support::RosconsoleCapture capture;
  robot.checkForConflict({ controller("a", { InterfaceResources(kPos, { "knee" }) }),
                           controller("b", { InterfaceResources(kEff, { "knee" }) }) });
  // Names follow the order of the controller list, each preceded by a space, and the list closes
  // with " ]". For a and b the text is therefore "[ a b ]".
  EXPECT_EQ(capture.count(ros::console::levels::Warn, "Resource conflict on [knee]. Controllers = [ a b ]"), 1u);
}

namespace
{
// Only canSwitch is overridden, so a false from prepareSwitch shows that the default prepareSwitch
// defers to it.
class RefusingRobot : public RobotHW
{
public:
  bool canSwitch(const std::list<ControllerInfo>&, const std::list<ControllerInfo>&) const override { return false; }
};
}  // namespace

TEST(RobotHW, SwitchHooksAcceptByDefaultAndPrepareSwitchAsksCanSwitch)
{
  const std::list<ControllerInfo> start = { controller("a", { InterfaceResources(kPos, { "knee" }) }) };
  const std::list<ControllerInfo> stop;

  RobotHW robot;
  EXPECT_TRUE(robot.canSwitch(start, stop));
  EXPECT_TRUE(robot.prepareSwitch(start, stop));
  // doSwitch has no result to check; the default is called only to show that it runs.
  robot.doSwitch(start, stop);

  RefusingRobot refusing;
  EXPECT_FALSE(refusing.prepareSwitch(start, stop));
}
