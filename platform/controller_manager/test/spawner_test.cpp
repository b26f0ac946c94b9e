#include <gtest/gtest.h>

#include "test_robot.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <ros/master.h>
#include <ros/network.h>
#include <xmlrpcpp/XmlRpc.h>

#include <test_support/free_port.h>
#include <test_support/logger_services.h>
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
  // roscpp's own logger listing goes through tamo_logger_services'.
  EXPECT_EQ("libtamo_logger_services.so", test_support::loggerListingLibrary(SPAWNER));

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
    { { "arm", "__name:=bad/name" },
      "invalid ROS argument: Invalid node name [bad/name]: node names cannot contain /" },
    { { "arm", "__name:=1abc" }, "invalid ROS argument: Character [1] is not valid as the first character" },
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

// The spawner's output apart: standard output, and standard error in a file
// of its own.
struct SpawnerRun
{
  explicit SpawnerRun(const std::vector<std::string>& args) : dir("spawner-run")
  {
    std::vector<std::string> argv{ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + dir.path() + "/err\"", SPAWNER };
    argv.insert(argv.end(), args.begin(), args.end());
    process = test_support::ChildProcess(argv, dir.path() + "/out");
  }
  std::string read(const std::string& name) const
  {
    std::ifstream file(dir.path() + "/" + name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  std::string out() const { return read("out"); }
  std::string err() const { return read("err"); }

  test_support::TempDir dir;
  test_support::ChildProcess process;
};

// A stop signal ends the wait for the master or for the controller manager's
// services long before the time-out: a stop, with status 0 and no error line.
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
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    if (tc.master)
      test_support::processRosMaster("spawner_test");
    else
      ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
    SpawnerRun spawner({ "--timeout", "600", "arm" });
    // Let it reach its wait (it starts waiting at once).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(spawner.process.running());
    spawner.process.signal(tc.sig);
    ASSERT_TRUE(spawner.process.wait(30.0)) << "the spawner waits on after the signal";
    ASSERT_TRUE(WIFEXITED(spawner.process.status()));
    EXPECT_EQ(0, WEXITSTATUS(spawner.process.status()));
    EXPECT_TRUE(contains(spawner.out(), tc.message)) << spawner.out();
    EXPECT_EQ("", spawner.err());
  }
}

// While it waits for the controller manager, the spawner answers the logger
// services of rqt_logger_level, and a stop then ends it with status 0.
TEST(SpawnerCommandLine, AnswersTheLoggerServicesWhileItWaits)
{
  test_support::processRosMaster("spawner_test");
  SpawnerRun spawner({ "--timeout", "600", "arm", "__name:=waiting_spawner" });
  // Its node registers, and it then replaces roscpp's logger services at once
  // (asked of the master: a probe of a service could come in between).
  ASSERT_TRUE(eventually(
      [] {
        std::vector<std::string> nodes;
        return ros::master::getNodes(nodes) && std::find(nodes.begin(), nodes.end(), "/waiting_spawner") != nodes.end();
      },
      30.0));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int round = 0; round < 3; ++round)
    ASSERT_EQ("", test_support::useLoggerServices("/waiting_spawner", "ros.controller_manager"))
        << spawner.out() << spawner.err();
  spawner.process.signal(SIGINT);
  ASSERT_TRUE(spawner.process.wait(30.0));
  ASSERT_TRUE(WIFEXITED(spawner.process.status()));
  EXPECT_EQ(0, WEXITSTATUS(spawner.process.status()));
  EXPECT_TRUE(contains(spawner.out(), "spawner: stopped by SIGINT while waiting for the controller manager's service"))
      << spawner.out();
  EXPECT_EQ("", spawner.err());
}

namespace
{
// A controller manager's services under /stopping that hold one call (a load
// or a switch) until released and then fail it, as a manager that is being
// stopped by the same Ctrl-C does; unloads are recorded.
class StoppingManager
{
public:
  explicit StoppingManager(std::string held) : held_(std::move(held))
  {
    ros::NodeHandle nh("stopping");
    servers_.push_back(nh.advertiseService("load_controller", &StoppingManager::load, this));
    servers_.push_back(nh.advertiseService("unload_controller", &StoppingManager::unload, this));
    servers_.push_back(nh.advertiseService("switch_controller", &StoppingManager::doSwitch, this));
  }

  bool holding() const { return holding_; }
  void release(bool failCall)
  {
    fail_call_ = failCall;
    released_ = true;
  }
  std::vector<std::string> unloaded()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return unloaded_;
  }

private:
  // Holds the call named `name` if it is the held one, then refuses it:
  // false fails the call itself, true answers ok = false.
  bool answer(const std::string& name, bool& ok)
  {
    ok = name != held_;
    if (ok)
      return true;
    holding_ = true;
    while (!released_)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !fail_call_;
  }
  bool load(controller_manager_msgs::LoadController::Request& req,
            controller_manager_msgs::LoadController::Response& res)
  {
    bool ok = false;
    const bool answered = answer("load " + req.name, ok);
    res.ok = ok;
    return answered;
  }
  bool doSwitch(controller_manager_msgs::SwitchController::Request&,
                controller_manager_msgs::SwitchController::Response& res)
  {
    bool ok = false;
    const bool answered = answer("switch", ok);
    res.ok = ok;
    return answered;
  }
  bool unload(controller_manager_msgs::UnloadController::Request& req,
              controller_manager_msgs::UnloadController::Response& res)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unloaded_.push_back(req.name);
    res.ok = true;
    return true;
  }

  std::string held_;
  std::atomic<bool> holding_{ false }, released_{ false }, fail_call_{ false };
  std::mutex mutex_;
  std::vector<std::string> unloaded_;
  std::vector<ros::ServiceServer> servers_;
};
}  // namespace

// A stop signal while a load or the start is under way, whose call then fails
// because the controller manager is stopping too, or that comes just after
// the failed call (roslaunch signals the manager first): a stop, with status 0
// and no error line; what this run loaded is unloaded again.
TEST(SpawnerCommandLine, StopSignalsDuringTheCallsAreAStop)
{
  struct Case
  {
    const char* what;
    std::string held;
    bool failCall;
    bool signalLater;  // 0.2 s after the call failed, not while it is held
    int sig;
    std::string message;
    std::vector<std::string> unloaded;
  };
  // clang-format off
  const Case cases[] = {
    { "first load fails, SIGINT",        "load a", true,  false, SIGINT,  "stopped by SIGINT while loading the controllers",   {} },
    { "second load refused, SIGTERM",    "load b", false, false, SIGTERM, "stopped by SIGTERM while loading the controllers",  { "a" } },
    { "second load fails, SIGINT",       "load b", true,  false, SIGINT,  "stopped by SIGINT while loading the controllers",   { "a" } },
    { "start refused, SIGINT",           "switch", false, false, SIGINT,  "stopped by SIGINT while starting the controllers",  { "b", "a" } },
    { "start fails, SIGTERM",            "switch", true,  false, SIGTERM, "stopped by SIGTERM while starting the controllers", { "b", "a" } },
    { "first load fails, then SIGINT",   "load a", true,  true,  SIGINT,  "stopped by SIGINT while loading the controllers",   {} },
    { "second load fails, then SIGTERM", "load b", true,  true,  SIGTERM, "stopped by SIGTERM while loading the controllers",  { "a" } },
    { "start fails, then SIGINT",        "switch", true,  true,  SIGINT,  "stopped by SIGINT while starting the controllers",  { "b", "a" } },
  };
  // clang-format on
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    test_support::processRosMaster("spawner_test");
    ros::start();
    {
      StoppingManager manager(tc.held);
      ros::AsyncSpinner spinner(2);
      spinner.start();
      SpawnerRun spawner({ "--namespace", "stopping", "--timeout", "60", "a", "b" });
      ASSERT_TRUE(eventually([&] { return manager.holding(); }, 30.0)) << spawner.out() << spawner.err();
      if (tc.signalLater)
      {
        manager.release(tc.failCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        spawner.process.signal(tc.sig);
      }
      else
      {
        spawner.process.signal(tc.sig);
        // The signal lands while the call is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        manager.release(tc.failCall);
      }
      ASSERT_TRUE(spawner.process.wait(30.0));
      ASSERT_TRUE(WIFEXITED(spawner.process.status()));
      EXPECT_EQ(0, WEXITSTATUS(spawner.process.status()));
      EXPECT_TRUE(contains(spawner.out(), "spawner: " + tc.message)) << spawner.out();
      EXPECT_EQ("", spawner.err());
      EXPECT_EQ(tc.unloaded, manager.unloaded());
      spinner.stop();
    }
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
    std::vector<std::string> loadedBefore;
    std::vector<std::string> names;
    std::string error;
  };
  setSineController("also_j1", { "j1" });
  const Case cases[] = {
    { "an unknown controller", {}, { "arm", "nothing_here" }, "spawner: could not load controller 'nothing_here'" },
    { "controllers in conflict", {}, { "arm", "also_j1" }, "spawner: could not start the controllers" },
    // The manager's reason, not a guess at the plug-in; the other run's
    // controller stays.
    { "a controller loaded already",
      { "leg" },
      { "arm", "leg" },
      "spawner: controller 'leg' is already loaded; unload it first (/controller_manager/unload_controller) or leave "
      "it out\n" },
  };
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    for (const auto& name : tc.loadedBefore)
      ASSERT_TRUE(loadSrv(name));
    std::vector<std::string> argv{ SPAWNER };
    argv.insert(argv.end(), tc.names.begin(), tc.names.end());
    const auto r = run(argv, 60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, tc.error)) << r.err;
    std::vector<std::string> left;
    for (const auto& c : listSrv())
      left.push_back(c.name);
    EXPECT_EQ(tc.loadedBefore, left);
    for (const auto& name : tc.loadedBefore)
      ASSERT_TRUE(unloadSrv(name));
  }
}

// Asks the node to shut down through its XML-RPC API, as rosnode kill does.
bool shutDownNode(const std::string& prefix)
{
  std::vector<std::string> nodes;
  if (!ros::master::getNodes(nodes))
    return false;
  for (const auto& node : nodes)
  {
    if (node.compare(0, prefix.size(), prefix) != 0)
      continue;
    XmlRpc::XmlRpcValue args, result, payload;
    args[0] = ros::this_node::getName();
    args[1] = node;
    if (!ros::master::execute("lookupNode", args, result, payload, false))
      return false;
    std::string host;
    uint32_t port = 0;
    if (!ros::network::splitURI(static_cast<std::string>(payload), host, port))
      return false;
    XmlRpc::XmlRpcClient client(host.c_str(), port, "/");
    XmlRpc::XmlRpcValue request, answer;
    request[0] = ros::this_node::getName();
    request[1] = "user request";
    return client.execute("shutdown", request, answer);
  }
  return false;
}

// Every way a launch or a user stops it: the controllers are stopped and
// unloaded, with status 0.
TEST_F(SpawnerTest, UnloadOnExitStopsAndUnloadsOnEveryStop)
{
  test_support::TempDir dir("spawner");
  for (const char* how : { "SIGINT", "SIGTERM", "rosnode kill" })
  {
    SCOPED_TRACE(how);
    const std::string out = dir.path() + "/spawner-" + how + ".out";
    test_support::ChildProcess spawner({ SPAWNER, "--unload-on-exit", "arm", "leg" }, out);
    ASSERT_TRUE(eventually(
        [&] {
          return listedStates() == std::vector<std::string>{ "arm:running", "leg:running" };
        },
        30.0));
    ASSERT_TRUE(spawner.running()) << "it stays while the controllers run";

    if (std::string(how) == "rosnode kill")
      ASSERT_TRUE(shutDownNode("/spawner"));
    else
      spawner.signal(std::string(how) == "SIGINT" ? SIGINT : SIGTERM);
    ASSERT_TRUE(spawner.wait(30.0));
    const std::string said = test_support::readFile(out);
    EXPECT_TRUE(WIFEXITED(spawner.status()) && WEXITSTATUS(spawner.status()) == 0) << said;
    EXPECT_TRUE(contains(said, "Stopped and unloaded arm leg")) << said;
    EXPECT_TRUE(listSrv().empty());
  }
}

// A stop after the controller manager's node has ended, shut down or killed
// (its services no longer answer): nothing is left to unload, which the
// spawner says in one line, with status 0.
TEST(SpawnerCommandLine, UnloadOnExitAfterTheControllerManagerEnded)
{
  struct Case
  {
    const char* what;
    int managerEnd;   // the signal that ends the controller manager's process
    std::string how;  // how the spawner is stopped
    std::string cause;
  };
  // clang-format off
  const Case cases[] = {
    { "manager shut down, SIGINT",         SIGINT,  "SIGINT",       "SIGINT" },
    { "manager shut down, SIGTERM",        SIGINT,  "SIGTERM",      "SIGTERM" },
    { "manager shut down, rosnode kill",   SIGINT,  "rosnode kill", "a shutdown request (rosnode kill)" },
    { "manager killed, SIGINT",            SIGKILL, "SIGINT",       "SIGINT" },
    { "manager killed, SIGTERM",           SIGKILL, "SIGTERM",      "SIGTERM" },
    { "manager killed, rosnode kill",      SIGKILL, "rosnode kill", "a shutdown request (rosnode kill)" },
  };
  // clang-format on
  test_support::TempDir dir("spawner");
  for (const Case& tc : cases)
  {
    SCOPED_TRACE(tc.what);
    test_support::processRosMaster("spawner_test");
    ros::start();
    setSineController("arm", { "j1" });
    setSineController("leg", { "j2" });
    test_support::ChildProcess manager({ CONTROLLER_MANAGER_HOST }, dir.path() + "/manager.out");
    SpawnerRun spawner({ "--unload-on-exit", "--timeout", "60", "arm", "leg", "__name:=unloading_spawner" });
    ASSERT_TRUE(eventually([&] { return contains(spawner.out(), "Loaded and started arm leg"); }, 30.0))
        << spawner.out() << spawner.err();

    manager.signal(tc.managerEnd);
    ASSERT_TRUE(manager.wait(30.0));
    if (tc.how == "rosnode kill")
      ASSERT_TRUE(shutDownNode("/unloading_spawner"));
    else
      spawner.process.signal(tc.how == "SIGINT" ? SIGINT : SIGTERM);
    ASSERT_TRUE(spawner.process.wait(30.0));
    ASSERT_TRUE(WIFEXITED(spawner.process.status()));
    EXPECT_EQ(0, WEXITSTATUS(spawner.process.status())) << spawner.err();
    EXPECT_TRUE(contains(spawner.out(), "spawner: stopped by " + tc.cause +
                                            "; no controller manager answers at /controller_manager, so nothing is "
                                            "left to unload\n"))
        << spawner.out();
    EXPECT_EQ("", spawner.err());
  }
}

// A controller manager that still answers but refuses to stop the
// controllers (so that they cannot be unloaded either) is a failure at the
// stop: each refusal reported, status 1.
TEST_F(SpawnerTest, UnloadOnExitReportsAControllerManagerThatRefuses)
{
  SpawnerRun spawner({ "--unload-on-exit", "arm", "leg" });
  ASSERT_TRUE(eventually(
      [&] {
        return listedStates() == std::vector<std::string>{ "arm:running", "leg:running" };
      },
      30.0));
  robot.refuse_switch = true;
  spawner.process.signal(SIGINT);
  ASSERT_TRUE(spawner.process.wait(30.0));
  ASSERT_TRUE(WIFEXITED(spawner.process.status()));
  EXPECT_EQ(1, WEXITSTATUS(spawner.process.status()));
  EXPECT_EQ(
      "spawner: could not stop the controllers\nspawner: could not unload controller 'leg'\n"
      "spawner: could not unload controller 'arm'\n",
      spawner.err());
  EXPECT_FALSE(contains(spawner.out(), "no controller manager answers")) << spawner.out();
  EXPECT_EQ(listedStates(), (std::vector<std::string>{ "arm:running", "leg:running" }));
}
