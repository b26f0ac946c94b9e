// loop_exec's command line and the deployment failures that need no robot:
// the program runs as a child process.
#include "loop_exec_fixture.h"

#include <test_support/free_port.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <ros/ros.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using loop_exec_test::logLine;
using loop_exec_test::program;
using loop_exec_test::ScopedEnvironment;

TEST(LoopExecCommandLine, HelpPrintsTheOptionsWithoutContactingRos)
{
  // No master answers here: reaching for ROS would hang until the time-out.
  ScopedEnvironment env({ { "ROS_MASTER_URI", "http://127.0.0.1:" + std::to_string(test_support::freePort()) } });
  auto r = test_support::run({ program(), "--help" }, 20.0);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(
      "Command line options for LoopExec:\n"
      "  --help                Display help options\n"
      "  --rate arg (=500)     The loop rate in Hz.\n"
      "  -s [ --sim ]          simulation switch\n"
      "\n",
      r.out);
  EXPECT_EQ("", r.err);
}

// Refused before ROS is initialised or anything is deployed: no master answers.
TEST(LoopExecCommandLine, BadCommandLinesAreRefusedBeforeAnythingStarts)
{
  struct Case
  {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
    { { "--rate", "0" }, 1, logLine("Invalid loop rate 0: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate=-500" }, 1, logLine("Invalid loop rate -500: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "nan" }, 1, logLine("Invalid loop rate nan: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "inf", "-s" }, 1, logLine("Invalid loop rate inf: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "1e-300" }, 1, logLine("Invalid loop rate 1e-300: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "0.99" }, 1, logLine("Invalid loop rate 0.99: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "10001" }, 1, logLine("Invalid loop rate 10001: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "2e9" }, 1, logLine("Invalid loop rate 2e+09: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "1e300" }, 1, logLine("Invalid loop rate 1e+300: the rate must be from 1 to 10000 Hz. Stopping!") },
    // roslaunch appends __name:=, __log:= and remappings: ignored here, left to ROS.
    { { "--rate", "0", "__name:=loop", "__log:=/nonexistent/loop.log", "rtt_rate:=rate" },
      1,
      logLine("Invalid loop rate 0: the rate must be from 1 to 10000 Hz. Stopping!") },
    { { "--rate", "fast" },
      255,
      "ORO_main caught std::exception: the argument ('fast') for option '--rate' is invalid" },
    { { "--rate" }, 255, "ORO_main caught std::exception: the required argument for option '--rate' is missing" },
    { { "--period", "0.002" }, 255, "ORO_main caught std::exception: unrecognised option '--period'" },
  };
  ScopedEnvironment env({ { "ROS_MASTER_URI", "http://127.0.0.1:" + std::to_string(test_support::freePort()) } });
  for (const auto& c : cases)
  {
    std::vector<std::string> argv{ program() };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    auto r = test_support::run(argv, 20.0);
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    EXPECT_EQ("", r.out);
  }
}

// A package that cannot be imported ends the launcher with its message and
// status 1, before any component is loaded.
TEST(LoopExecDeployment, MissingComponentPackagesStopTheLauncher)
{
  test_support::QlxCore core;
  test_support::processRosMaster("loop_exec_cli_test");
  test_support::TempDir emptyPackagePath("loop-exec-no-packages");
  struct Case
  {
    const char* what;
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case cases[] = {
    { "no component libraries under the prefixes",
      { { "CMAKE_PREFIX_PATH", emptyPackagePath.path() } },
      "Unable to import package rtt_ros. Stopping!" },
    { "the component package is not on the package path",
      { { "ROS_PACKAGE_PATH", emptyPackagePath.path() } },
      "Unable to import package tamo_controller_manager_rtt. Stopping" },
    { "ocl is not on the package path",
      { { "ROS_PACKAGE_PATH", TAMO_RTLOOP_SOURCE_DIR } },
      "Unable to import package ocl. Stopping" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScopedEnvironment env(c.env);
    auto r = test_support::run({ program() }, 60.0);
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(logLine(c.message))) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Controller manager has stopped running!")) << r.err;
  }
}
