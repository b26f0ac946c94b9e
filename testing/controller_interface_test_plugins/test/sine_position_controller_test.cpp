/*
 * Tests SinePositionController in-process against a fake three-joint robot, using a ROS master for
 * parameters. Each test writes parameters under its own namespace and runs initRequest and
 * startRequest. It then calls updateRequest at chosen times and checks the commands written into
 * the robot's arrays. For bad parameters, it checks instead that init fails and logs exactly one
 * matching error.
 */
#include <gtest/gtest.h>

#include <controller_interface_test_plugins/sine_position_controller.h>
#include <hardware_interface/joint_command_interface.h>
#include <hardware_interface/joint_state_interface.h>
#include <hardware_interface/robot_hw.h>
#include <test_support/ros_master.h>
#include <test_support/rosconsole_capture.h>

#include <cmath>
#include <string>
#include <vector>

using controller_interface_test_plugins::SinePositionController;

namespace
{
// Three joints, j1 to j3, whose state and commands live in plain arrays. Tests set positions and
// read commands directly from those arrays. The controller gets its handles from position_iface.
struct Robot : hardware_interface::RobotHW
{
  Robot()
  {
    for (int i = 0; i < 3; ++i)
    {
      hardware_interface::JointStateHandle state("j" + std::to_string(i + 1), &pos[i], &vel[i], &eff[i]);
      state_iface.registerHandle(state);
      position_iface.registerHandle(hardware_interface::JointHandle(state, &cmd[i]));
    }
    registerInterface(&state_iface);
    registerInterface(&position_iface);
  }
  double pos[3] = {}, vel[3] = {}, eff[3] = {}, cmd[3] = {};
  hardware_interface::JointStateInterface state_iface;
  hardware_interface::PositionJointInterface position_iface;
};

class SinePositionControllerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    test_support::processRosMaster("sine_position_controller_test");
    // Started before any log capture: the node registers its own log appender when it starts.
    ros::start();
  }

  bool init(const std::string& ns)
  {
    ros::NodeHandle root("/"), nh(ns);
    controller_interface::ControllerBase::ClaimedResources claimed;
    // initRequest takes the PositionJointInterface from robot and passes nh to the controller's
    // init, so the parameters are read from ns.
    return controller.initRequest(&robot, root, nh, claimed);
  }

  Robot robot;
  SinePositionController controller;
};
}  // namespace

TEST_F(SinePositionControllerTest, CommandsASineAroundTheStartPositionsOfItsJoints)
{
  // The joints are listed as j3, j1, so handle 0 writes cmd[2] and handle 1 writes cmd[0]. j2 is
  // left out, and its command must stay 0.
  ros::param::set("/sine/joints", std::vector<std::string>{ "j3", "j1" });
  ros::param::set("/sine/amplitude", 0.2);
  ros::param::set("/sine/frequency", 0.5);  // period 2 s
  ASSERT_TRUE(init("/sine"));
  EXPECT_EQ(controller.amplitude(), 0.2);
  EXPECT_EQ(controller.frequency(), 0.5);

  // startRequest reads these positions as centres: 1.0 for j1 and -1.0 for j3.
  robot.pos[0] = 1.0;
  robot.pos[2] = -1.0;
  const ros::Time t0(50.0);
  ASSERT_TRUE(controller.startRequest(t0));
  robot.pos[0] = 3.0;  // later positions do not move the centre

  struct Case
  {
    double t;       // seconds after the start
    double offset;  // expected command minus start position
  };
  // The period is 2 s. At 0.5 s (a quarter period) sin = 1, giving offset 0.2. At 1.0 s it is 0,
  // and at 1.5 s it is -0.2. At 0.25 s (an eighth of a period) the offset is 0.2 * sin(pi/4) = 0.2
  // * sqrt(0.5).
  const Case cases[] = { { 0.0, 0.0 }, { 0.5, 0.2 }, { 1.0, 0.0 }, { 1.5, -0.2 }, { 0.25, 0.2 * std::sqrt(0.5) } };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.t);
    controller.updateRequest(t0 + ros::Duration(tc.t), ros::Duration(0.002));
    EXPECT_NEAR(robot.cmd[0], 1.0 + tc.offset, 1e-12);
    EXPECT_NEAR(robot.cmd[2], -1.0 + tc.offset, 1e-12);
    EXPECT_EQ(robot.cmd[1], 0.0);
  }
  EXPECT_EQ(controller.updateCount(), 5u);
  EXPECT_EQ(controller.startCount(), 1u);
}

TEST_F(SinePositionControllerTest, CommandsStayWithinTheAmplitude)
{
  ros::param::set("/bounded/joints", std::vector<std::string>{ "j2" });
  ros::param::set("/bounded/amplitude", 0.05);
  // 5000 samples at 1.3 ms cover 6.5 s, about 24 periods at 3.7 Hz. Each step moves the phase by
  // about 0.03 rad, so samples land within about 6e-6 of each peak. The centre 0.4 +/- 0.05 bounds
  // them to [0.35, 0.45].
  ros::param::set("/bounded/frequency", 3.7);
  ASSERT_TRUE(init("/bounded"));
  robot.pos[1] = 0.4;
  ASSERT_TRUE(controller.startRequest(ros::Time(1.0)));
  double low = 1e9, high = -1e9;
  for (int i = 0; i < 5000; ++i)
  {
    controller.updateRequest(ros::Time(1.0) + ros::Duration(i * 0.0013), ros::Duration(0.0013));
    low = std::min(low, robot.cmd[1]);
    high = std::max(high, robot.cmd[1]);
  }
  EXPECT_GE(low, 0.35 - 1e-12);
  EXPECT_LE(high, 0.45 + 1e-12);
  EXPECT_LT(low, 0.351) << "the sine reaches its bounds";
  EXPECT_GT(high, 0.449);
  EXPECT_EQ(controller.updateCount(), 5000u);
}

TEST_F(SinePositionControllerTest, DefaultsApplyWhenOnlyJointsAreGiven)
{
  ros::param::set("/plain/joints", std::vector<std::string>{ "j1" });
  ASSERT_TRUE(init("/plain"));
  EXPECT_EQ(controller.amplitude(), 0.05);
  EXPECT_EQ(controller.frequency(), 0.5);
}

TEST_F(SinePositionControllerTest, BadParametersFailInit)
{
  struct Case
  {
    const char* ns;
    const char* error;
  };
  // /no_joints has a parameter but no joint list. /text gives frequency as a string, which fails
  // the read into a double. /zero breaks the frequency > 0 rule.
  ros::param::set("/no_joints/amplitude", 0.1);
  ros::param::set("/empty_joints/joints", std::vector<std::string>{});
  ros::param::set("/unknown_joint/joints", std::vector<std::string>{ "j1", "j7" });
  ros::param::set("/negative/joints", std::vector<std::string>{ "j1" });
  ros::param::set("/negative/amplitude", -0.1);
  ros::param::set("/text/joints", std::vector<std::string>{ "j1" });
  ros::param::set("/text/frequency", std::string("fast"));
  ros::param::set("/zero/joints", std::vector<std::string>{ "j1" });
  ros::param::set("/zero/frequency", 0.0);
  // The unknown-joint text is the hardware interface's exception message, prefixed with the
  // controller name by jointHandles.
  const Case cases[] = {
    { "/no_joints", "SinePositionController: parameter /no_joints/joints must be a non-empty list of joint names." },
    { "/empty_joints",
      "SinePositionController: parameter /empty_joints/joints must be a non-empty list of joint names." },
    { "/unknown_joint",
      "SinePositionController: Could not find resource 'j7' in "
      "'hardware_interface::PositionJointInterface'." },
    { "/negative", "SinePositionController: parameter /negative/amplitude must be a finite number >= 0, not -0.1." },
    { "/text", "SinePositionController: parameter /text/frequency must be a number." },
    { "/zero", "SinePositionController: parameter /zero/frequency must be a finite number > 0, not 0." },
  };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.ns);
    // A fresh controller per case keeps values left by an earlier failed init, such as the -0.1
    // amplitude, out of the next case.
    SinePositionController c;
    // The capture is created after ros::start in SetUp and lives for one case only, so each count
    // covers a single init.
    test_support::RosconsoleCapture capture;
    ros::NodeHandle root("/"), nh(tc.ns);
    controller_interface::ControllerBase::ClaimedResources claimed;
    EXPECT_FALSE(c.initRequest(&robot, root, nh, claimed));
    EXPECT_EQ(capture.count(ros::console::levels::Error, tc.error), 1u);
  }
}
