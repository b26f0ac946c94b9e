// The stop handling in a process of its own (ctest runs each case so).
#include <tamo_supervision/ProgramStop.h>

#include <kelvo_common_logging/Logger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace tamo_supervision_test
{
namespace
{
using tamo_supervision::ProgramStop;

// A failure that a signal's arrival is followed by, in any thread, is part of
// the stop: from the arrival on requested() holds, with the logs of a
// starting program silenced and the program's hook run, however long the
// stop thread takes to act.
TEST(ProgramStop, IsRequestedFromTheSignalsArrivalOnWithItsHandlingDone)
{
  KelvoCommonLogging::Logger::setMinimumPriority(KelvoCommonLogging::INFO);
  std::atomic<int> hookRuns{ 0 };
  std::atomic<bool> hookSawStarting{ false };
  ProgramStop::install([&](bool starting) {
    // A slow hook: a stop thread scheduled late does the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    hookSawStarting = starting;
    ++hookRuns;
  });
  EXPECT_FALSE(ProgramStop::requested());
  EXPECT_EQ(0, ProgramStop::signal());

  // raise() returns once the handler has run in this thread.
  ASSERT_EQ(0, std::raise(SIGTERM));
  EXPECT_TRUE(ProgramStop::requested());
  EXPECT_EQ(SIGTERM, ProgramStop::signal());
  EXPECT_EQ(1, hookRuns.load());
  EXPECT_TRUE(hookSawStarting.load());
  EXPECT_LT(KelvoCommonLogging::Logger::minimumPriority(), KelvoCommonLogging::FATAL);

  // A second signal changes nothing.
  ASSERT_EQ(0, std::raise(SIGINT));
  EXPECT_EQ(SIGTERM, ProgramStop::signal());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(1, hookRuns.load());
}

}  // namespace
}  // namespace tamo_supervision_test
