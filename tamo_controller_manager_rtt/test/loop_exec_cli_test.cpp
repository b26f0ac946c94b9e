// loop_exec's command line and the deployment failures that need no robot:
// the program runs as a child process.
#include "loop_exec_fixture.h"

#include <test_support/free_port.h>
#include <test_support/logger_services.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <ros/ros.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using loop_exec_test::logLine;
using loop_exec_test::logStart;
using loop_exec_test::program;
using loop_exec_test::ScopedEnvironment;

// --help must finish with status 0, the option list on standard output and nothing on standard
// error.
TEST(LoopExecCommandLine, HelpPrintsTheOptionsWithoutContactingRos)
{
  // No master answers here: reaching for ROS would hang until the time-out.
  ScopedEnvironment env({ { "ROS_MASTER_URI", "http://127.0.0.1:" + std::to_string(test_support::freePort()) } });
  // The 20 s bound turns a launcher that reached for the unanswered master into a failed run
  // rather than a hung test.
  auto r = test_support::run({ program(), "--help" }, 20.0);
  EXPECT_EQ(0, r.exitCode);
  // roscpp's own logger listing goes through tamo_logger_services'.
  EXPECT_EQ("libtamo_logger_services.so", test_support::loggerListingLibrary(program()));
  // The exact text, down to the rate default of 500 and the trailing blank line, so any change to
  // the options must be mirrored here.
  EXPECT_EQ(
      "Command line options for LoopExec:\n"
      "  --help                Display help options\n"
      "  --rate arg (=500)     The loop rate in Hz.\n"
      "  -s [ --sim ]          simulation switch\n"
      "\n",
      r.out);
  EXPECT_EQ("", r.err);
}

// Refused with status 2 and the options, before ROS is initialised or
// anything is deployed: no master answers.
TEST(LoopExecCommandLine, BadCommandLinesAreRefusedWithTheUsage)
{
  // The arguments that follow the program name, and a piece of standard error that the run must
  // print.
  struct Case
  {
    std::vector<std::string> args;
    std::string err;  // a part of standard error
  };
  // The range is 1 to 10000 Hz inclusive, so 0.99 and 10001 fail just outside it. The rate is
  // echoed as a parsed number, so 2e9 prints as 2e+09. Words such as fast fail in parsing, before
  // any range check.
  const std::string rateRange = ": the rate must be from 1 to 10000 Hz. Stopping!";
  // clang-format off
  const Case cases[] = {
    { { "--rate", "0" },             logLine("Invalid loop rate 0" + rateRange) },
    { { "--rate=-500" },             logLine("Invalid loop rate -500" + rateRange) },
    { { "--rate", "nan" },           logLine("Invalid loop rate nan" + rateRange) },
    { { "--rate", "inf", "-s" },     logLine("Invalid loop rate inf" + rateRange) },
    { { "--rate", "1e-300" },        logLine("Invalid loop rate 1e-300" + rateRange) },
    { { "--rate", "0.99" },          logLine("Invalid loop rate 0.99" + rateRange) },
    { { "--rate", "10001" },         logLine("Invalid loop rate 10001" + rateRange) },
    { { "--rate", "2e9" },           logLine("Invalid loop rate 2e+09" + rateRange) },
    { { "--rate", "1e300" },         logLine("Invalid loop rate 1e+300" + rateRange) },
    // roslaunch appends __name:=, __log:= and remappings: left to ROS.
    { { "--rate", "0", "__name:=loop", "__log:=/nonexistent/loop.log", "rtt_rate:=rate" },
                                     logLine("Invalid loop rate 0" + rateRange) },
    { { "--rate", "fast" },          logLine("Invalid command line: the argument ('fast') for option '--rate' is invalid. Stopping!") },
    { { "--rate", "abc", "--sim" },  logLine("Invalid command line: the argument ('abc') for option '--rate' is invalid. Stopping!") },
    { { "--rate" },                  logLine("Invalid command line: the required argument for option '--rate' is missing. Stopping!") },
    { { "--period", "0.002" },       logLine("Invalid command line: unrecognised option '--period'. Stopping!") },
    { { "--sim", "extra" },          logLine("Invalid command line: too many positional options have been specified on the command line. Stopping!") },
    { { "500" },                     logLine("Invalid command line: too many positional options have been specified on the command line. Stopping!") },
    // Every name, namespace or remapping that ROS refuses.
    { { "__name:=1abc" },            logStart("Invalid ROS argument: Character [1] is not valid as the first character") },
    { { "__name:=a b" },             logStart("Invalid ROS argument: Character [ ] at element [1] is not valid") },
    { { "__name:=bad/name" },        logLine("Invalid ROS argument: Invalid node name [bad/name]: node names cannot contain /. Stopping!") },
    { { "__name:=/loop" },           logLine("Invalid ROS argument: Invalid node name [/loop]: node names cannot contain /. Stopping!") },
    { { "__name:=~loop" },           logLine("Invalid ROS argument: Invalid node name [~loop]: node names cannot contain ~. Stopping!") },
    { { "__ns:=a b" },               logStart("Invalid ROS argument: Namespace [/a b] is invalid: ") },
    { { "rtt_rate:=1rate" },         logStart("Invalid ROS argument: Character [1] is not valid as the first character") },
  };
  // clang-format on
  ScopedEnvironment env({ { "ROS_MASTER_URI", "http://127.0.0.1:" + std::to_string(test_support::freePort()) } });
  // Every case must exit with status 2, print the usage to standard error and print nothing to
  // standard output.
  for (const auto& c : cases)
  {
    std::vector<std::string> argv{ program() };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The last argument differs in each case, so it tells in a failure which case failed.
    SCOPED_TRACE(argv.back());
    auto r = test_support::run(argv, 20.0);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    // The usage is the same text as the --help output, told by its heading and first option.
    EXPECT_NE(std::string::npos, r.err.find("Command line options for LoopExec:\n  --help")) << r.err;
    EXPECT_EQ("", r.out);
  }
}

// A core URI that cannot be used is named, before ROS is contacted.
TEST(LoopExecCommandLine, AnUnusableCoreUriIsNamed)
{
  // A well-formed URI on a port with no listener: unlike the three malformed ones, it gets as far
  // as trying to claim the core.
  const std::string noCore = "http://127.0.0.1:" + std::to_string(test_support::freePort());
  struct Case
  {
    std::string uri;
    std::string err;
  };
  // Malformed URIs end with "is not usable"; only the reachable-looking one ends with "Unable to
  // claim".
  const Case cases[] = {
    { "garbage", "The QLXCore's URI garbage (QLX_CORE_URI) is not usable: not an HTTP URI of a QLXCore: 'garbage'" },
    { "ftp://127.0.0.1:11312", "The QLXCore's URI ftp://127.0.0.1:11312 (QLX_CORE_URI) is not usable: " },
    { "http://", "The QLXCore's URI http:// (QLX_CORE_URI) is not usable: " },
    { noCore, "Unable to claim the QLXCore at " + noCore + " (QLX_CORE_URI) for the control loop: " },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.uri);
    // Each case gets its own free master port, so no ROS master answers and the core check must
    // give the message.
    ScopedEnvironment env({ { "ROS_MASTER_URI", "http://127.0.0.1:" + std::to_string(test_support::freePort()) },
                            { "QLX_CORE_URI", c.uri } });
    auto r = test_support::run({ program() }, 30.0);
    // Core failures exit with status 1, while command-line errors exit with 2.
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(logStart(c.err))) << r.err;
  }
}

// A package that cannot be imported ends the launcher with its message and
// status 1, before any component is loaded.
TEST(LoopExecDeployment, MissingComponentPackagesStopTheLauncher)
{
  // A live core and a master are in place so the launcher gets as far as importing its packages.
  test_support::QlxCore core;
  test_support::processRosMaster("loop_exec_cli_test");
  // An empty directory stands for a prefix or package path that holds no packages.
  test_support::TempDir emptyPackagePath("loop-exec-no-packages");
  struct Case
  {
    const char* what;
    std::map<std::string, std::string> env;
    std::string message;
  };
  // Each case breaks one lookup, and the message names the package that failed to import.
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
    // Only this case's variables change, for this iteration's run alone.
    ScopedEnvironment env(c.env);
    auto r = test_support::run({ program() }, 60.0);
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(logLine(c.message))) << r.err;
    // The controller manager's stop message must be absent, since no component was loaded.
    EXPECT_EQ(std::string::npos, r.err.find("Controller manager has stopped running!")) << r.err;
  }
}
