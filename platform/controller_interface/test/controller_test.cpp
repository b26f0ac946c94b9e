/*
 * Tests the life cycle that controller_interface::Controller keeps through ControllerBase's
 * request methods, against a robot with three joints behind a position interface. A fresh fixture
 * per test starts a ROS node and initialises controllers with the root handle "/root_ns" and the
 * controller handle "/root_ns/ctrl". RecordingController appends each hook it receives to calls,
 * so the tests compare exact call sequences. It claims the joints listed in claim during init and
 * returns init_result. EffortController needs an interface the robot lacks, which exercises the
 * missing-interface failure.
 */
#include <gtest/gtest.h>

#include <controller_interface/controller.h>
#include <hardware_interface/joint_command_interface.h>
#include <hardware_interface/joint_state_interface.h>
#include <hardware_interface/robot_hw.h>
#include <test_support/ros_master.h>
#include <test_support/rosconsole_capture.h>

#include <set>
#include <string>
#include <vector>

using controller_interface::ControllerBase;
using hardware_interface::PositionJointInterface;

namespace
{
// A robot with joints j1..j3 behind a position command interface.
struct Robot : hardware_interface::RobotHW
{
  Robot()
  {
    for (int i = 0; i < 3; ++i)
    {
      // Joint names come from i + 1, so index 0 is "j1" and index 2 is "j3".
      hardware_interface::JointStateHandle state("j" + std::to_string(i + 1), &pos[i], &vel[i], &eff[i]);
      state_iface.registerHandle(state);
      // Both handles store addresses into this object's member arrays, so a copy of a Robot would
      // still point at the original's values.
      position_iface.registerHandle(hardware_interface::JointHandle(state, &cmd[i]));
    }
    // Registration makes each interface findable by its type on the RobotHW, which is where
    // initRequest looks for PositionJointInterface.
    registerInterface(&state_iface);
    registerInterface(&position_iface);
  }
  double pos[3] = {}, vel[3] = {}, eff[3] = {}, cmd[3] = {};
  hardware_interface::JointStateInterface state_iface;
  PositionJointInterface position_iface;
};

// Claims the joints it is given, records its calls.
struct RecordingController : controller_interface::Controller<PositionJointInterface>
{
  // Each getHandle call counts as a claim on the interface, which is how the names in claim become
  // the resources that initRequest reports.
  bool init(PositionJointInterface* hw, ros::NodeHandle& controller_nh) override
  {
    calls.push_back("init(hw, nh)");
    controller_ns = controller_nh.getNamespace();
    for (const std::string& joint : claim)
      hw->getHandle(joint);
    return init_result;
  }
  // The expected call list shows this overload runs after the two-argument one; it always
  // succeeds, so a failed init comes only from init_result.
  bool init(PositionJointInterface*, ros::NodeHandle& root_nh, ros::NodeHandle&) override
  {
    calls.push_back("init(hw, root, nh)");
    root_ns = root_nh.getNamespace();
    return true;
  }
  void starting(const ros::Time&) override { calls.push_back("starting"); }
  void update(const ros::Time&, const ros::Duration&) override { calls.push_back("update"); }
  void stopping(const ros::Time&) override { calls.push_back("stopping"); }

  std::vector<std::string> claim;
  // Set to false to make initRequest fail after the joints in claim have been taken.
  bool init_result = true;
  std::vector<std::string> calls;
  std::string controller_ns, root_ns;
};

// Needs an effort interface, which Robot does not have.
struct EffortController : controller_interface::Controller<hardware_interface::EffortJointInterface>
{
  void update(const ros::Time&, const ros::Duration&) override {}
};

class ControllerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    test_support::processRosMaster("controller_interface_test");
    // Started before any log capture: the node registers its own log appender when it starts.
    ros::start();
  }
  bool initRequest(ControllerBase& c, ControllerBase::ClaimedResources& claimed)
  {
    // nh is a child of root, which gives the namespaces "/root_ns/ctrl" and "/root_ns" that the
    // first test checks.
    ros::NodeHandle root("/root_ns"), nh(root, "ctrl");
    return c.initRequest(&robot, root, nh, claimed);
  }
  Robot robot;
};
}  // namespace

TEST_F(ControllerTest, InitRequestReportsExactlyTheResourcesClaimedDuringInit)
{
  RecordingController c;
  c.claim = { "j3", "j1" };
  // Only j1 and j3 are reported, and no claims remain afterwards, so initRequest counts only
  // claims made during init and clears the interface's claims.
  robot.position_iface.claim("j2");  // a claim from before does not count

  ControllerBase::ClaimedResources claimed;
  ASSERT_TRUE(initRequest(c, claimed));

  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_EQ(claimed[0].hardware_interface, "hardware_interface::PositionJointInterface");
  // resources is a set, so the claim order j3, j1 comes out sorted.
  EXPECT_EQ(claimed[0].resources, (std::set<std::string>{ "j1", "j3" }));
  EXPECT_TRUE(robot.position_iface.getClaims().empty());
  EXPECT_EQ(c.calls, (std::vector<std::string>{ "init(hw, nh)", "init(hw, root, nh)" }));
  EXPECT_EQ(c.controller_ns, "/root_ns/ctrl");
  EXPECT_EQ(c.root_ns, "/root_ns");
  EXPECT_EQ(c.state(), ControllerBase::INITIALIZED);
}

TEST_F(ControllerTest, InitRequestFailsWithoutInitialisingTheController)
{
  struct Case
  {
    const char* what;
    bool robot_has_interface;
    bool init_result;
    const char* error;
  };
  // Each case must leave the controller CONSTRUCTED, report no claims and log its error text
  // exactly once.
  const Case cases[] = {
    { "robot lacks the interface", false, true,
      "This controller requires a hardware interface of type 'hardware_interface::EffortJointInterface'. Make sure "
      "the robot registers it." },
    { "init fails", true, false, "Failed to initialize the controller." },
  };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    // A capture per case keeps the error count from adding up across iterations.
    test_support::RosconsoleCapture capture;
    ControllerBase::ClaimedResources claimed;
    bool ok;
    ControllerBase::ControllerState state;
    // The two controller types differ, so each lives in its own branch, and ok and state are
    // copied out before it is destroyed.
    if (tc.robot_has_interface)
    {
      RecordingController c;
      c.claim = { "j1" };
      c.init_result = tc.init_result;
      ok = initRequest(c, claimed);
      state = c.state();
    }
    else
    {
      EffortController c;
      ok = initRequest(c, claimed);
      state = c.state();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(state, ControllerBase::CONSTRUCTED);
    EXPECT_TRUE(claimed.empty());
    // In the "init fails" case j1 was claimed during init, yet no claim may remain.
    EXPECT_TRUE(robot.position_iface.getClaims().empty());
    EXPECT_EQ(capture.count(ros::console::levels::Error, tc.error), 1u);
  }
}

TEST_F(ControllerTest, InitRequestRefusesASecondInitialisation)
{
  RecordingController c;
  ControllerBase::ClaimedResources claimed;
  ASSERT_TRUE(initRequest(c, claimed));
  EXPECT_FALSE(initRequest(c, claimed));
  // Both entries come from the first initialisation, which shows the second request never reached
  // either init.
  EXPECT_EQ(c.calls.size(), 2u);  // init was not called again
}

TEST_F(ControllerTest, LifeCycleRunsUpdateOnlyWhileRunning)
{
  RecordingController c;
  const ros::Time t(1.0);
  const ros::Duration dt(0.002);

  // A CONSTRUCTED controller neither starts nor records the update.
  EXPECT_FALSE(c.startRequest(t)) << "a controller that was never initialised cannot start";
  c.updateRequest(t, dt);
  EXPECT_TRUE(c.calls.empty());

  ControllerBase::ClaimedResources claimed;
  ASSERT_TRUE(initRequest(c, claimed));
  c.calls.clear();

  c.updateRequest(t, dt);  // initialised, not running
  EXPECT_FALSE(c.stopRequest(t));
  ASSERT_TRUE(c.startRequest(t));
  EXPECT_TRUE(c.isRunning());
  EXPECT_FALSE(c.startRequest(t)) << "already running";
  c.updateRequest(t, dt);
  ASSERT_TRUE(c.stopRequest(t));
  EXPECT_TRUE(c.isStopped());
  c.updateRequest(t, dt);
  EXPECT_FALSE(c.stopRequest(t));
  ASSERT_TRUE(c.startRequest(t)) << "a stopped controller can start again";

  // Only the update made while running is recorded; the updates made before init, while
  // initialised and after stopping produce nothing.
  EXPECT_EQ(c.calls, (std::vector<std::string>{ "starting", "update", "stopping", "starting" }));
}
