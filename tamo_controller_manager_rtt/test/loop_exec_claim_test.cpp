// One loop per core: a second launcher on the core leaves the running loop
// alone, in the same PID namespace or another; a killed loop's claim is free
// again; and a loop whose ROS node or claim another takes over ends with a
// failure status.
#include "loop_exec_run_fixture.h"

#include <test_support/logger_services.h>
#include <test_support/pid_namespace.h>

#include <ros/master.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace loop_exec_test
{
namespace
{
TEST_F(LoopExecRun, ASecondLoopOnTheCoreIsRefusedAndTheRunningOneRunsOn)
{
  RateListener rate;
  auto first = start({});
  ASSERT_TRUE(cyclesOn(rate)) << readFile(output());

  // Refused before its node registers, naming the running loop.
  auto second = test_support::run({ program(), "--sim" }, 60.0);
  EXPECT_EQ(1, second.exitCode) << second.err;
  EXPECT_NE(std::string::npos,
            second.err.find(
                logStart("Another control loop runs on this core: the loop claim /claim/loop of the QLXCore "
                         "at " +
                         core_.uri() + " is held by loop_exec (pid " + std::to_string(first.pid()) + " on host ")))
      << second.err;
  EXPECT_TRUE(first.running()) << readFile(output());
  EXPECT_TRUE(cyclesOn(rate)) << "the running loop cycles on: " << readFile(output());
  EXPECT_EQ(std::string::npos, readFile(output()).find("Controller manager has stopped running!"));

  // A loop killed with SIGKILL gives its claim up, also while its parent has
  // not reaped it yet.
  first.signal(SIGKILL);
  ASSERT_TRUE(first.waitLeavingZombie(10.0));
  auto next = start({});
  EXPECT_TRUE(cyclesOn(rate)) << readFile(output());
  next.signal(SIGINT);
  ASSERT_TRUE(next.wait(10.0));
  EXPECT_EQ(0, WEXITSTATUS(next.status())) << readFile(output());
}

// Loops as in a container that shares the network and /dev/shm: the
// running loop's claim holds across PID namespaces, judged by its lease.
class LoopExecInPidNamespace : public LoopExecRun
{
protected:
  void SetUp() override
  {
    LoopExecRun::SetUp();
    const std::string refused = test_support::pidNamespaceRefused();
    if (!refused.empty())
      GTEST_SKIP() << "This machine does not let a test start a program in a PID namespace of its own: " << refused;
  }

  // loop_exec as pid 1 of a PID namespace of its own.
  test_support::ChildProcess startInOwnNamespace(const std::vector<std::string>& args = {})
  {
    std::vector<std::string> argv{ program() };
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::ChildProcess(test_support::inOwnPidNamespace(argv), namespaceOutput());
  }
  std::string namespaceOutput() const { return logs_.path() + "/loop_exec_in_namespace.log"; }

  std::string heldBy(const std::string& pid) const
  {
    return logStart("Another control loop runs on this core: the loop claim /claim/loop of the QLXCore at " +
                    core_.uri() + " is held by loop_exec (pid " + pid + " in another PID namespace on host ");
  }
};

TEST_F(LoopExecInPidNamespace, ASecondLoopInAnotherPidNamespaceIsRefusedInEitherOrder)
{
  RateListener rate;
  {
    SCOPED_TRACE("the running loop in this namespace");
    auto first = start({});
    ASSERT_TRUE(cyclesOn(rate)) << readFile(output());
    auto second = test_support::run(test_support::inOwnPidNamespace({ program() }), 60.0);
    EXPECT_EQ(1, second.exitCode) << second.err;
    EXPECT_NE(std::string::npos, second.err.find(heldBy(std::to_string(first.pid())))) << second.err;
    EXPECT_TRUE(first.running()) << readFile(output());
    EXPECT_TRUE(cyclesOn(rate)) << "the running loop cycles on: " << readFile(output());
    first.signal(SIGINT);
    ASSERT_TRUE(first.wait(10.0));
    EXPECT_EQ(0, WEXITSTATUS(first.status())) << readFile(output());
  }
  {
    SCOPED_TRACE("the running loop in a namespace of its own");
    auto first = startInOwnNamespace();
    ASSERT_TRUE(cyclesOn(rate)) << readFile(namespaceOutput());
    auto second = test_support::run({ program() }, 60.0);
    EXPECT_EQ(1, second.exitCode) << second.err;
    EXPECT_NE(std::string::npos, second.err.find(heldBy("1"))) << second.err;
    EXPECT_TRUE(first.running()) << readFile(namespaceOutput());
    EXPECT_TRUE(cyclesOn(rate)) << "the running loop cycles on: " << readFile(namespaceOutput());
    ASSERT_TRUE(test_support::signalUnsharedProgram(first.pid(), SIGINT)) << readFile(namespaceOutput());
    ASSERT_TRUE(first.wait(10.0));
    EXPECT_EQ(0, WEXITSTATUS(first.status())) << readFile(namespaceOutput());
  }
}

// A loop in another PID namespace that was killed holds nothing once its
// lease runs out; one that was stopped longer than that finds its claim
// taken when it goes on, and ends with its failure status, under its own
// node name or under the new loop's, without a word to the ROS master that
// would shut the new loop's node down: the new loop runs on.
TEST_F(LoopExecInPidNamespace, ALoopKilledInAnotherPidNamespaceIsReplacedAndAStoppedOneEnds)
{
  RateListener rate;
  struct Case
  {
    int sig;
    bool ownName;
  };
  for (const Case c : { Case{ SIGKILL, true }, Case{ SIGSTOP, true }, Case{ SIGSTOP, false } })
  {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ownName ? ", a name of its own" : ", the new loop's name"));
    // With a name of its own, the resumed loop is to end by its claim alone.
    auto first = c.ownName ? startInOwnNamespace({ "__name:=loop_in_namespace" }) : startInOwnNamespace();
    ASSERT_TRUE(cyclesOn(rate)) << readFile(namespaceOutput());
    const pid_t firstLoop = test_support::unsharedProgram(first.pid());
    ASSERT_GT(firstLoop, 0) << readFile(namespaceOutput());
    ASSERT_EQ(0, ::kill(firstLoop, c.sig));

    // Taken once the lease has run out, within its bound.
    auto next = start({});
    ASSERT_TRUE(cyclesOn(rate)) << readFile(output());
    if (c.sig == SIGSTOP)
    {
      ASSERT_EQ(0, ::kill(firstLoop, SIGCONT));
      ASSERT_TRUE(first.wait(10.0)) << readFile(namespaceOutput());
      const std::string firstLog = readFile(namespaceOutput());
      EXPECT_EQ(2, WEXITSTATUS(first.status())) << firstLog;
      const std::string claimTaken = logLine(
          "Another control loop took this core's loop claim over while this one did not renew it (stopped for 3 s "
          "or more): exiting with status 2.");
      // Under the new loop's name, the master may have told it first.
      const std::string nodeTaken = logLine(
          "ROS shut the node /loop_exec down: another node registered under its name ([/loop_exec] Reason: new node "
          "registered with same name): exiting with status 2.");
      EXPECT_TRUE(firstLog.find(claimTaken) != std::string::npos ||
                  (!c.ownName && firstLog.find(nodeTaken) != std::string::npos))
          << firstLog;
      // The new loop's node is still the master's /loop_exec and answers.
      std::vector<std::string> nodes;
      ASSERT_TRUE(ros::master::getNodes(nodes));
      EXPECT_NE(std::find(nodes.begin(), nodes.end(), "/loop_exec"), nodes.end()) << readFile(output());
      EXPECT_EQ("", test_support::useLoggerServices("/loop_exec")) << readFile(output());
      EXPECT_TRUE(cyclesOn(rate)) << "the new loop cycles on: " << readFile(output());
      EXPECT_TRUE(next.running()) << readFile(output());
    }
    next.signal(SIGINT);
    ASSERT_TRUE(next.wait(10.0));
    EXPECT_EQ(0, WEXITSTATUS(next.status())) << readFile(output());
  }
}

// Another node registers as /loop_exec (here the loop of another core that
// shares the ROS master): ROS shuts this loop's node down, and the loop ends
// with its failure status and the cause.
TEST_F(LoopExecRun, ALoopWhoseNodeIsTakenOverEndsWithAFailureStatus)
{
  RateListener rate;
  auto first = start({});
  ASSERT_TRUE(cyclesOn(rate)) << readFile(output());

  test_support::QlxCore otherCore(test_support::QlxCore::Options(false));
  test_support::TempDir otherLogs("loop-exec-other");
  test_support::ChildProcess other;
  {
    ScopedEnvironment env({ { "QLX_CORE_URI", otherCore.uri() } });
    other = test_support::ChildProcess({ program() }, otherLogs.path() + "/loop_exec.log");
  }
  ASSERT_TRUE(first.wait(20.0)) << "the loop runs on without its node: " << readFile(output());
  const std::string log = readFile(output());
  ASSERT_TRUE(WIFEXITED(first.status())) << log;
  EXPECT_EQ(2, WEXITSTATUS(first.status())) << log;
  EXPECT_NE(std::string::npos, log.find(logLine("ROS shut the node /loop_exec down: another node registered under its "
                                                "name ([/loop_exec] Reason: new node registered with same name): "
                                                "exiting with status 2.")))
      << log;

  // The other loop runs.
  EXPECT_TRUE(cyclesOn(rate)) << readFile(otherLogs.path() + "/loop_exec.log");
  other.signal(SIGINT);
  ASSERT_TRUE(other.wait(10.0));
  EXPECT_EQ(0, WEXITSTATUS(other.status())) << readFile(otherLogs.path() + "/loop_exec.log");
}

}  // namespace
}  // namespace loop_exec_test
