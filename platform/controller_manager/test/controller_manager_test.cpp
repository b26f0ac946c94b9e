/*
 * Tests the controller manager on a TestRobot, mostly through its ROS services, with direct calls
 * where a test needs exact control of timing. The fixture starts a master and the node, builds the
 * manager, and spins its services on one background thread, so that helpers such as loadSrv,
 * listSrv and switchSrv get answers. A switch takes effect only inside update(): tests that switch
 * either create a ControlLoop or call update() themselves. Failures are checked by counting the
 * exact error lines that a RosconsoleCapture records while it is in scope.
 */
#include <gtest/gtest.h>

#include "test_robot.h"

#include <cmath>
#include <future>
#include <stdexcept>

#include <test_support/ros_master.h>
#include <test_support/rosconsole_capture.h>

using namespace cm_test;
using controller_manager::ControllerManager;

namespace
{
// A controller manager on a test robot in the root namespace, its services
// served by a spinner thread as the launcher's main thread would.
class ControllerManagerTest : public ::testing::Test
{
protected:
  // Order matters: master, node, manager, then spinner. The wait of up to 10 s for
  // list_controllers keeps the first service call of a test from racing the manager's advertising.
  void SetUp() override
  {
    test_support::processRosMaster("controller_manager_test");
    // Started before any log capture: the node registers its own log appender when it starts.
    ros::start();
    cm = std::make_unique<ControllerManager>(&robot);
    spinner = std::make_unique<ros::AsyncSpinner>(1);
    spinner->start();
    ASSERT_TRUE(ros::service::waitForService("/controller_manager/list_controllers", ros::Duration(10.0)));
  }
  void TearDown() override
  {
    // The spinner is stopped before the manager is destroyed, so that no service callback is still
    // inside the manager while it goes away.
    spinner->stop();
    cm.reset();
  }

  // Declared before cm, so that even without TearDown the manager is destroyed before the robot it
  // points to.
  TestRobot robot;
  std::unique_ptr<ControllerManager> cm;
  std::unique_ptr<ros::AsyncSpinner> spinner;
};
}  // namespace

// Runs without the fixture: the constructor throws before it needs the node to have started.
TEST(ControllerManagerConstruction, NullRobotIsRefused)
{
  test_support::processRosMaster("controller_manager_test");
  EXPECT_THROW(ControllerManager(nullptr), std::invalid_argument);
}

// Listed claimed resources come out sorted (j1, j3), while the controller keeps the joint order it
// was configured with (j3, j1).
TEST_F(ControllerManagerTest, ServicesLoadListAndUnloadControllers)
{
  setSineController("arm", { "j3", "j1" });
  ASSERT_TRUE(loadSrv("arm"));

  const auto listed = listSrv();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "arm");
  EXPECT_EQ(listed[0].state, "initialized");
  EXPECT_EQ(listed[0].type, kSineType);
  ASSERT_EQ(listed[0].claimed_resources.size(), 1u);
  EXPECT_EQ(listed[0].claimed_resources[0].hardware_interface, "hardware_interface::PositionJointInterface");
  EXPECT_EQ(listed[0].claimed_resources[0].resources, (std::vector<std::string>{ "j1", "j3" }));
  ASSERT_NE(sine(*cm, "arm"), nullptr);
  EXPECT_EQ(sine(*cm, "arm")->jointNames(), (std::vector<std::string>{ "j3", "j1" }));

  {
    // Scoped to this block, so the count covers only the error from the duplicate load.
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(loadSrv("arm")) << "a name is loaded once";
    EXPECT_EQ(capture.count(ros::console::levels::Error,
                            "A controller named 'arm' was already loaded inside the controller manager"),
              1u);
  }

  setSineController("leg", { "j2" });
  ASSERT_TRUE(loadSrv("leg"));
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:initialized", "leg:initialized" }));
  std::vector<std::string> names;
  cm->getControllerNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{ "arm", "leg" }));

  EXPECT_TRUE(unloadSrv("arm"));
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "leg:initialized" }));
  EXPECT_EQ(cm->getControllerByName("arm"), nullptr);
  EXPECT_FALSE(unloadSrv("arm")) << "no longer loaded";
}

// Each case fails at a different stage: no name, no type parameter, a type with no plug-in, a
// joint j9 beside j1, and an amplitude of -0.1 that the controller's init turns down.
TEST_F(ControllerManagerTest, LoadRefusesControllersThatCannotBeMade)
{
  ros::param::set("/untyped/joints", std::vector<std::string>{ "j1" });
  ros::param::set("/unknown/type", std::string("no_such_package/NoSuchController"));
  setSineController("missing_joint", { "j1", "j9" });
  setSineController("bad_amplitude", { "j1" }, -0.1);

  struct Case
  {
    std::string name;
    std::string error;
  };
  const Case cases[] = {
    { "", "Could not load a controller without a name." },
    { "untyped",
      "Could not load controller 'untyped' because the type was not specified. Did you load the controller "
      "configuration on the parameter server (namespace: '/untyped')?" },
    { "unknown",
      "Could not load controller 'unknown' because controller type 'no_such_package/NoSuchController' "
      "does not exist." },
    { "missing_joint", "Initializing controller 'missing_joint' failed" },
    { "bad_amplitude", "Initializing controller 'bad_amplitude' failed" },
  };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE("controller '" + tc.name + "'");
    // A fresh capture for each case, so every failed load must log its error exactly once.
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(loadSrv(tc.name));
    EXPECT_EQ(capture.count(ros::console::levels::Error, tc.error), 1u);
  }
  EXPECT_TRUE(listSrv().empty());
  // missing_joint also names j1, so an init that claimed j1 before failing would leave a claim
  // here.
  EXPECT_TRUE(robot.position_iface.getClaims().empty()) << "a failed init leaves no claim behind";
}

TEST_F(ControllerManagerTest, SwitchStartsStopsAndSwapsControllersThroughServices)
{
  // Makes the robot record the start and stop lists of each switch it performs; the final check
  // expects exactly the three switches made here.
  robot.record_switches = true;
  setSineController("arm", { "j1" });
  setSineController("leg", { "j2" });
  ASSERT_TRUE(loadSrv("arm"));
  ASSERT_TRUE(loadSrv("leg"));
  // The loop runs update() continuously, so each switchSrv call returns after its switch has been
  // applied.
  ControlLoop loop(*cm);

  ASSERT_TRUE(switchSrv({ "arm" }, {}, kStrict));
  // The switch is applied when the call returns.
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:running", "leg:initialized" }));
  auto* arm = sine(*cm, "arm");
  auto* leg = sine(*cm, "leg");
  // Twenty updates show that arm runs under the loop, while leg, which was loaded but never
  // started, has zero.
  ASSERT_TRUE(eventually([&] { return arm->updateCount() >= 20; }));
  EXPECT_EQ(leg->updateCount(), 0u);

  ASSERT_TRUE(switchSrv({ "leg" }, { "arm" }, kStrict));
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:stopped", "leg:running" }));
  const auto arm_updates = arm->updateCount();
  ASSERT_TRUE(eventually([&] { return leg->updateCount() >= 20; }));
  EXPECT_EQ(arm->updateCount(), arm_updates) << "a stopped controller is not updated";

  ASSERT_TRUE(switchSrv({}, { "leg" }, kStrict));
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:stopped", "leg:stopped" }));

  EXPECT_EQ(robot.recordedSwitches(),
            (std::vector<std::string>{ "start: arm stop:", "start: leg stop: arm", "start: stop: leg" }));
}

TEST_F(ControllerManagerTest, SwitchThatWouldRunTwoClaimsOnOneJointIsRefused)
{
  setSineController("arm", { "j1" });
  setSineController("both", { "j1", "j2" });
  setSineController("leg", { "j2" });
  // Each case starts from the state the one before it left. For example, "both" needs j1 and j2,
  // so it starts only when arm (j1) and leg (j2) are stopped in the same switch.
  for (const char* name : { "arm", "both", "leg" })
    ASSERT_TRUE(loadSrv(name));
  ControlLoop loop(*cm);

  struct Case
  {
    const char* what;
    std::vector<std::string> start, stop;
    int strictness;
    bool ok;
    std::vector<std::string> states_after;
  };
  // Applied one after the other.
  const Case cases[] = {
    { "two at once on j1",
      { "arm", "both" },
      {},
      kStrict,
      false,
      { "arm:initialized", "both:initialized", "leg:initialized" } },
    { "arm alone", { "arm" }, {}, kStrict, true, { "arm:running", "both:initialized", "leg:initialized" } },
    { "both beside arm", { "both" }, {}, kStrict, false, { "arm:running", "both:initialized", "leg:initialized" } },
    { "both beside arm, best effort",
      { "both" },
      {},
      kBestEffort,
      false,
      { "arm:running", "both:initialized", "leg:initialized" } },
    { "leg beside arm", { "leg" }, {}, kStrict, true, { "arm:running", "both:initialized", "leg:running" } },
    { "both in place of arm only",
      { "both" },
      { "arm" },
      kStrict,
      false,
      { "arm:running", "both:initialized", "leg:running" } },
    { "both in place of arm and leg",
      { "both" },
      { "arm", "leg" },
      kStrict,
      true,
      { "arm:stopped", "both:running", "leg:stopped" } },
  };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    test_support::RosconsoleCapture capture;
    EXPECT_EQ(switchSrv(tc.start, tc.stop, tc.strictness), tc.ok);
    EXPECT_EQ(listedStates(), tc.states_after);
    // Only refused cases are checked for the conflict line. Best effort does not relax a resource
    // conflict.
    if (!tc.ok)
    {
      EXPECT_EQ(capture.count(ros::console::levels::Error, "Could not switch controllers, due to resource conflict"),
                1u);
    }
  }
}

TEST_F(ControllerManagerTest, StrictnessDecidesOverNamesThatCannotBeSwitched)
{
  setSineController("arm", { "j1" });
  setSineController("leg", { "j2" });
  ASSERT_TRUE(loadSrv("arm"));
  ASSERT_TRUE(loadSrv("leg"));
  ControlLoop loop(*cm);
  // Starting and stopping leg once leaves it "stopped" rather than "initialized", which is the
  // state the cases expect.
  ASSERT_TRUE(switchSrv({ "leg" }, {}, kStrict));
  ASSERT_TRUE(switchSrv({}, { "leg" }, kStrict));

  struct Case
  {
    const char* what;
    std::vector<std::string> start, stop;
    int strictness;
    bool ok;
    std::vector<std::string> states_after;
  };
  // Each case starts with arm running and leg stopped.
  const std::vector<std::string> unchanged{ "arm:running", "leg:stopped" };
  const Case cases[] = {
    { "start an unknown name", { "nope" }, {}, kStrict, false, unchanged },
    { "start an unknown name", { "nope" }, {}, kBestEffort, true, unchanged },
    { "start a running one", { "arm" }, {}, kStrict, false, unchanged },
    { "start a running one", { "arm" }, {}, kBestEffort, true, unchanged },
    { "stop a stopped one", {}, { "leg" }, kStrict, false, unchanged },
    { "stop a stopped one", {}, { "leg" }, kBestEffort, true, unchanged },
    { "stop an unknown name", {}, { "nope" }, kStrict, false, unchanged },
    { "one good, one unknown", { "leg", "nope" }, {}, kStrict, false, unchanged },
    { "one good, one unknown", { "leg", "nope" }, {}, kBestEffort, true, { "arm:running", "leg:running" } },
    { "strictness 0 is best effort", { "leg", "nope" }, {}, 0, true, { "arm:running", "leg:running" } },
    { "restart a running one", { "arm" }, { "arm" }, kStrict, true, unchanged },
    { "an unknown strictness", { "leg" }, {}, 7, false, unchanged },
  };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(std::string(tc.what) + ", strictness " + std::to_string(tc.strictness));
    // Restores arm running and leg stopped before each case. It must be best effort, because arm
    // is already running in every round except the first.
    ASSERT_TRUE(switchSrv({ "arm" }, { "leg" }, kBestEffort));
    ASSERT_EQ(listedStates(), (std::vector<std::string>{ "arm:running", "leg:stopped" }));
    // Only the case that stops and starts arm in one switch may raise its start count, by exactly
    // one.
    const auto starts = sine(*cm, "arm")->startCount();

    EXPECT_EQ(switchSrv(tc.start, tc.stop, tc.strictness), tc.ok);
    EXPECT_EQ(listedStates(), tc.states_after);
    const bool restarts = std::string(tc.what) == "restart a running one";
    EXPECT_EQ(sine(*cm, "arm")->startCount(), starts + (restarts ? 1 : 0));
  }
}

// switchSrv's fourth argument is the time in seconds that the call waits for an update to apply
// the switch.
TEST_F(ControllerManagerTest, SwitchWaitsForTheNextUpdateAndIsWithdrawnAfterItsTimeout)
{
  setSineController("arm", { "j1" });
  setSineController("leg", { "j2" });
  ASSERT_TRUE(loadSrv("arm"));
  ASSERT_TRUE(loadSrv("leg"));

  auto* arm = sine(*cm, "arm");
  auto* leg = sine(*cm, "leg");

  // No control loop: the call waits, holding the manager, until update()
  // applies the switch; update() does not wait for the call.
  auto call = std::async(std::launch::async, [] { return switchSrv({ "arm" }, {}, kStrict, 30.0); });
  // After 300 ms with no update, the call is still pending and arm has not started.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(arm->isInitialized());

  // Drives update() by hand in 1 ms steps until the pending call returns. Any one of these updates
  // may be the one that applies the switch.
  while (call.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    cm->update(ros::Time::now(), ros::Duration(0.001));
  EXPECT_TRUE(call.get());
  EXPECT_TRUE(arm->isRunning());

  // Nobody calls update(): the switch times out, and is not applied later.
  {
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(switchSrv({ "leg" }, {}, kStrict, 0.2));
    EXPECT_EQ(capture.count(ros::console::levels::Error,
                            "Controller switch was not applied within 0.2 s and is withdrawn: is the control loop "
                            "running?"),
              1u);
  }
  // An update after the withdrawal finds nothing pending: leg stays initialized.
  cm->update(ros::Time::now(), ros::Duration(0.001));
  EXPECT_TRUE(leg->isInitialized());
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:running", "leg:initialized" }));
}

TEST_F(ControllerManagerTest, RobotThatCannotPrepareASwitchRefusesIt)
{
  setSineController("arm", { "j1" });
  ASSERT_TRUE(loadSrv("arm"));
  // The robot turns the switch down when it is prepared, before any update is needed.
  robot.refuse_switch = true;
  test_support::RosconsoleCapture capture;
  // No update runs: a refused switch does not wait for one.
  EXPECT_FALSE(switchSrv({ "arm" }, {}, kStrict, 30.0));
  EXPECT_EQ(capture.count(ros::console::levels::Error,
                          "Could not switch controllers. The hardware interface combination for the requested "
                          "controllers is unfeasible."),
            1u);
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:initialized" }));
}

TEST_F(ControllerManagerTest, UpdateCommandsTheJointsAndResetRestartsRunningControllers)
{
  // Amplitude 0.1: at the sine's top, each joint is commanded 0.1 above where it stood at the
  // start, so 0.5 becomes 0.6 and -0.25 becomes -0.15.
  setSineController("arm", { "j1", "j3" }, 0.1, 1.0);
  ASSERT_TRUE(loadSrv("arm"));
  robot.pos[0] = 0.5;
  robot.pos[2] = -0.25;
  auto* arm = sine(*cm, "arm");
  // Plays the control loop until the switch is applied.
  std::atomic<bool> switched{ false };
  // Plays the control loop at a fixed time of 100.0 s, so the controller starts at that time. The
  // direct switchController call returns only once one of these updates has applied the switch.
  std::thread applier([this, &switched] {
    while (!switched)
      cm->update(ros::Time(100.0), ros::Duration(0.001));
  });
  const bool ok = cm->switchController({ "arm" }, {}, ControllerManager::STRICT);
  switched = true;
  applier.join();
  ASSERT_TRUE(ok);
  const auto updates = arm->updateCount();

  // A quarter period after the start: the sine's top.
  cm->update(ros::Time(100.25), ros::Duration(0.25));
  EXPECT_DOUBLE_EQ(robot.cmd[0], 0.6);
  EXPECT_DOUBLE_EQ(robot.cmd[2], -0.15);
  EXPECT_EQ(robot.cmd[1], 0.0) << "joints the controller does not name are left alone";
  EXPECT_EQ(arm->updateCount(), updates + 1);

  // A reset restarts the controller around where the joints stand now.
  robot.pos[0] = 0.7;
  // startCount 2 counts the first start and this restart. Right at the restart, the command equals
  // the new position, 0.7.
  cm->update(ros::Time(101.0), ros::Duration(0.001), true);
  EXPECT_EQ(arm->startCount(), 2u);
  EXPECT_DOUBLE_EQ(robot.cmd[0], 0.7);
  EXPECT_TRUE(arm->isRunning());
}

// Unloading a running controller is refused and leaves it running. Stopping it first lets the same
// unload succeed.
TEST_F(ControllerManagerTest, UnloadRefusesARunningController)
{
  setSineController("arm", { "j1" });
  ASSERT_TRUE(loadSrv("arm"));
  ControlLoop loop(*cm);
  ASSERT_TRUE(switchSrv({ "arm" }, {}, kStrict));

  test_support::RosconsoleCapture capture;
  EXPECT_FALSE(unloadSrv("arm"));
  EXPECT_EQ(capture.count(ros::console::levels::Error,
                          "Could not unload controller with name 'arm' because it is still running"),
            1u);
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:running" }));

  ASSERT_TRUE(switchSrv({}, { "arm" }, kStrict));
  EXPECT_TRUE(unloadSrv("arm"));
  EXPECT_TRUE(listSrv().empty());
}

// Loads and unloads leg thirty times beside a running arm. Each round must be followed by a fresh
// arm update, so the loop never stalls on the manager's changes.
TEST_F(ControllerManagerTest, LoadingAndUnloadingWhileTheLoopRunsKeepsRunningControllersRunning)
{
  setSineController("arm", { "j1" });
  setSineController("leg", { "j2" });
  ASSERT_TRUE(loadSrv("arm"));
  ControlLoop loop(*cm);
  ASSERT_TRUE(switchSrv({ "arm" }, {}, kStrict));
  auto* arm = sine(*cm, "arm");

  for (int i = 0; i < 30; ++i)
  {
    SCOPED_TRACE(i);
    ASSERT_TRUE(cm->loadController("leg"));
    // True for i = 0, 3, …, 27: ten of the thirty rounds also start and stop leg before unloading
    // it.
    if (i % 3 == 0)
    {
      ASSERT_TRUE(cm->switchController({ "leg" }, {}, ControllerManager::STRICT));
      ASSERT_TRUE(cm->switchController({}, { "leg" }, ControllerManager::STRICT));
    }
    ASSERT_TRUE(cm->unloadController("leg"));
    const auto before = arm->updateCount();
    ASSERT_TRUE(eventually([&] { return arm->updateCount() > before; }));
  }
  EXPECT_TRUE(arm->isRunning());
}
