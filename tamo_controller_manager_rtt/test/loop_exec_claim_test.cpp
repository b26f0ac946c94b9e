// One loop per core: a second launcher on the core leaves the running loop
// alone, a killed loop's claim is free again, and a loop whose ROS node
// another takes over ends with a failure status.
#include "loop_exec_run_fixture.h"

#include <csignal>
#include <map>
#include <memory>
#include <string>

namespace loop_exec_test
{
namespace
{
// Waits until "rtt_rate" carries more periods than it did.
bool cyclesOn(const RateListener& rate, std::size_t more = 50)
{
  const std::size_t seen = rate.values().size();
  return eventually([&] { return rate.values().size() >= seen + more; });
}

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
