#include <gtest/gtest.h>

#include "test_robot.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <test_support/free_port.h>
#include <test_support/process.h>
#include <test_support/ros_master.h>

using namespace cm_test;
using controller_manager::ControllerManager;
using test_support::run;

namespace
{
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A controller manager with a running control loop, its services spun by a
// thread; the spawner runs as a child process against the same master.
class SpawnerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    test_support::processRosMaster("spawner_test");
    // Started before any log capture: the node registers its own log appender when it starts.
    ros::start();
    cm = std::make_unique<ControllerManager>(&robot);
    loop = std::make_unique<ControlLoop>(*cm);
    spinner = std::make_unique<ros::AsyncSpinner>(1);
    spinner->start();
    setSineController("arm", { "j1" });
    setSineController("leg", { "j2" });
  }
  void TearDown() override
  {
    spinner->stop();
    loop.reset();
    cm.reset();
  }

  TestRobot robot;
  std::unique_ptr<ControllerManager> cm;
  std::unique_ptr<ControlLoop> loop;
  std::unique_ptr<ros::AsyncSpinner> spinner;
};
}  // namespace

TEST(SpawnerCommandLine, HelpAndUsageErrors)
{
  const auto help = run({ SPAWNER, "--help" }, 30);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(contains(help.out, "Usage: spawner [options] NAME...")) << help.out;
  EXPECT_TRUE(contains(help.out, "--unload-on-exit"));

  struct Case
  {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
    { {}, "no controller named" },
    { { "--bogus", "arm" }, "unknown option '--bogus'" },
    { { "--timeout", "soon", "arm" }, "--timeout needs a positive number of seconds, at most 2147483647, not 'soon'" },
    { { "--timeout", "-1", "arm" }, "--timeout needs a positive number of seconds, at most 2147483647, not '-1'" },
    { { "--timeout", "0", "arm" }, "--timeout needs a positive number of seconds, at most 2147483647, not '0'" },
    { { "--timeout", "inf", "arm" }, "--timeout needs a positive number of seconds, at most 2147483647, not 'inf'" },
    { { "--timeout", "nan", "arm" }, "--timeout needs a positive number of seconds, at most 2147483647, not 'nan'" },
    { { "--timeout", "1e300", "arm" },
      "--timeout needs a positive number of seconds, at most 2147483647, not '1e300'" },
    { { "--timeout", "2147483648", "arm" },
      "--timeout needs a positive number of seconds, at most 2147483647, not '2147483648'" },
    { { "arm", "--namespace" }, "--namespace needs a value" },
  };
  for (const Case& tc : cases)
  {
    std::vector<std::string> argv{ SPAWNER };
    argv.insert(argv.end(), tc.args.begin(), tc.args.end());
    const auto r = run(argv, 30);
    SCOPED_TRACE(tc.error);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "spawner: " + tc.error)) << r.err;
  }
}

TEST(SpawnerCommandLine, NoMasterFailsAfterTheTimeout)
{
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  const auto r = run({ SPAWNER, "--timeout", "0.5", "arm" }, 30);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "spawner: no ROS master at")) << r.err;
}

TEST(SpawnerCommandLine, NoControllerManagerFailsAfterTheTimeout)
{
  test_support::processRosMaster("spawner_test");
  const auto r = run({ SPAWNER, "--timeout", "0.5", "arm" }, 30);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "/controller_manager/load_controller did not appear within 0.5 s")) << r.err;
}

// A stop signal ends the wait for the master or for the controller manager's
// services long before the time-out, with status 128 + the signal's number.
TEST(SpawnerCommandLine, StopSignalsEndTheWait)
{
  struct Case
  {
    const char* what;
    bool master;
    int sig;
    std::string message;
  };
  const Case cases[] = {
    { "no master, SIGINT", false, SIGINT, "spawner: stopped by SIGINT while waiting for the ROS master at" },
    { "no master, SIGTERM", false, SIGTERM, "spawner: stopped by SIGTERM while waiting for the ROS master at" },
    { "no controller manager, SIGINT", true, SIGINT,
      "spawner: stopped by SIGINT while waiting for the controller manager's service "
      "/controller_manager/load_controller" },
    { "no controller manager, SIGTERM", true, SIGTERM,
      "spawner: stopped by SIGTERM while waiting for the controller manager's service "
      "/controller_manager/load_controller" },
  };
  test_support::TempDir dir("spawner-signals");
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    if (tc.master)
      test_support::processRosMaster("spawner_test");
    else
      ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
    const std::string out = dir.path() + "/spawner.out";
    test_support::ChildProcess spawner({ SPAWNER, "--timeout", "600", "arm" }, out);
    // Let it reach its wait (it starts waiting at once).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(spawner.running());
    spawner.signal(tc.sig);
    ASSERT_TRUE(spawner.wait(30.0)) << "the spawner waits on after the signal";
    ASSERT_TRUE(WIFEXITED(spawner.status()));
    EXPECT_EQ(128 + tc.sig, WEXITSTATUS(spawner.status()));
    std::ifstream log(out);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(text, tc.message)) << text;
  }
}

TEST_F(SpawnerTest, LoadsAndStartsTheNamedControllers)
{
  const auto r = run({ SPAWNER, "arm", "leg" }, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Loaded and started arm leg")) << r.out;
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:running", "leg:running" }));
  auto* arm = sine(*cm, "arm");
  EXPECT_TRUE(eventually([&] { return arm->updateCount() > 10; }));
}

TEST_F(SpawnerTest, StoppedOnlyLoads)
{
  const auto r = run({ SPAWNER, "--stopped", "arm" }, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:initialized" }));
}

TEST_F(SpawnerTest, AFailureUnloadsWhatThatRunLoaded)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> names;
    std::string error;
  };
  setSineController("also_j1", { "j1" });
  const Case cases[] = {
    { "an unknown controller", { "arm", "nothing_here" }, "spawner: could not load controller 'nothing_here'" },
    { "controllers in conflict", { "arm", "also_j1" }, "spawner: could not start the controllers" },
  };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    std::vector<std::string> argv{ SPAWNER };
    argv.insert(argv.end(), tc.names.begin(), tc.names.end());
    const auto r = run(argv, 60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, tc.error)) << r.err;
    EXPECT_TRUE(listSrv().empty());
  }
}

TEST_F(SpawnerTest, UnloadOnExitStopsAndUnloadsOnInterrupt)
{
  test_support::TempDir dir("spawner");
  const std::string out = dir.path() + "/spawner.out";
  test_support::ChildProcess spawner({ SPAWNER, "--unload-on-exit", "arm", "leg" }, out);
  ASSERT_TRUE(eventually(
      [&] {
        return listedStates() == std::vector<std::string>{ "arm:running", "leg:running" };
      },
      30.0));
  ASSERT_TRUE(spawner.running()) << "it stays while the controllers run";

  spawner.signal(SIGINT);
  ASSERT_TRUE(spawner.wait(30.0));
  EXPECT_TRUE(WIFEXITED(spawner.status()) && WEXITSTATUS(spawner.status()) == 0);
  EXPECT_TRUE(listSrv().empty());
}
