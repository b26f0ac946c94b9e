// loop_exec under ROS's logger tools: rqt_logger_level lists the loop's
// loggers and sets their levels while the loop runs, and calls from its first
// moment on leave it whole.
#include "loop_exec_run_fixture.h"

#include <test_support/logger_services.h>

#include <csignal>
#include <string>
#include <vector>

namespace loop_exec_test
{
namespace
{
// The loop answers its logger services, cycles on after any number of
// calls, and stops with status 0 and no word but its closing line.
TEST_F(LoopExecRun, AnswersTheLoggerServicesAndRunsOn)
{
  RateListener rate;
  auto loop = start({});
  ASSERT_TRUE(cyclesOn(rate)) << readFile(output());

  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE(round);
    ASSERT_EQ("", test_support::useLoggerServices("/loop_exec")) << readFile(output());
    EXPECT_TRUE(cyclesOn(rate)) << readFile(output());
  }
  // A new subscriber: the loop reaches log statements of roscpp's that it had
  // not reached before.
  {
    RateListener another;
    EXPECT_TRUE(cyclesOn(another)) << readFile(output());
  }

  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0));
  const std::string log = readFile(output());
  ASSERT_TRUE(WIFEXITED(loop.status())) << log;
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << log;
  EXPECT_EQ(std::vector<std::string>{ logStart("Controller manager has stopped running! Stopping loop exec.") },
            test_support::errorLines(log))
      << log;
}

// Calls that come from before the loop starts reach roscpp's own services
// first, then the loop's: the loop runs and stops as usual.
TEST_F(LoopExecRun, AnswersLoggerCallsFromItsFirstMoment)
{
  RateListener rate;
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE(round);
    test_support::LoggerPoller poller("/loop_exec");
    auto loop = start({});
    ASSERT_TRUE(cyclesOn(rate)) << readFile(output());
    EXPECT_TRUE(eventually([&] { return poller.answered() > 0; })) << readFile(output());
    loop.signal(SIGINT);
    ASSERT_TRUE(loop.wait(10.0));
    const std::string log = readFile(output());
    ASSERT_TRUE(WIFEXITED(loop.status())) << log;
    EXPECT_EQ(0, WEXITSTATUS(loop.status())) << log;
  }
}

}  // namespace
}  // namespace loop_exec_test
