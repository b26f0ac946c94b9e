// The core watch against a real QLXCore that stops: a loss is a failure,
// reported once with its cause, unless a stop of the process is requested
// before it was found or within the watch's grace after.
#include <tamo_supervision/CoreWatch.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <test_support/eventually.h>
#include <test_support/qlx_core.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamo_supervision_test
{
namespace
{
using tamo_supervision::CoreWatch;
using test_support::eventually;

TEST(CoreWatch, ALossIsReportedUnlessAStopIsRequestedWithinTheGrace)
{
  enum class Stop
  {
    Never,        // a real loss
    NotWatched,   // no stop predicate: every loss is a failure
    Before,       // the process was already stopping
    WithinGrace,  // the stop request comes once the loss was found
  };
  struct Row
  {
    const char* label;
    Stop stop;
    bool reported;
  };
  const std::vector<Row> rows = {
    { "no stop requested", Stop::Never, true },
    { "no stop predicate", Stop::NotWatched, true },
    { "stop requested before the loss", Stop::Before, false },
    { "stop requested within the grace", Stop::WithinGrace, false },
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.label);
    test_support::QlxCore core;
    QLX::QLXClient client(core.uri());
    std::atomic<bool> stopRequested{ row.stop == Stop::Before };
    std::mutex mutex;
    std::vector<std::string> causes;
    CoreWatch::StopRequested predicate;
    if (row.stop != Stop::NotWatched)
      predicate = [&] { return stopRequested.load(); };
    CoreWatch watch(
        client,
        [&](const std::string& cause) {
          std::lock_guard<std::mutex> lock(mutex);
          causes.push_back(cause);
        },
        predicate);

    core.stop(SIGKILL);
    ASSERT_TRUE(eventually([&] { return watch.lost(); }, 10.0));
    EXPECT_EQ("QLXCore at " + core.uri() + " does not answer", watch.cause());
    if (row.stop == Stop::WithinGrace)
      stopRequested = true;

    if (row.reported)
    {
      ASSERT_TRUE(eventually([&] { return watch.failed(); }, 10.0));
      ASSERT_TRUE(eventually(
          [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !causes.empty();
          },
          10.0));
    }
    else
    {
      // Past the grace, with room to spare: nothing was reported.
      std::this_thread::sleep_for(CoreWatch::kStopGrace * 2);
      EXPECT_FALSE(watch.failed());
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(row.reported ? std::vector<std::string>{ watch.cause() } : std::vector<std::string>(), causes);
  }
}

// A core that accepts connections but answers nothing for longer than a
// few pings take (stopped, as one kept busy by other clients seems) is not
// lost; once it no longer listens, it is.
TEST(CoreWatch, ACoreThatAnswersLateIsNotLost)
{
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  std::atomic<int> reports{ 0 };
  CoreWatch watch(client, [&](const std::string&) { ++reports; });

  ASSERT_EQ(0, ::kill(core.pid(), SIGSTOP));
  // Each ping gives up after about a second.
  const auto silence = (std::chrono::seconds(1) + CoreWatch::kPeriod) * (CoreWatch::kRefusedPings + 2);
  std::this_thread::sleep_for(silence);
  EXPECT_FALSE(watch.lost());
  ASSERT_EQ(0, ::kill(core.pid(), SIGCONT));
  EXPECT_FALSE(watch.lost());

  core.stop(SIGKILL);
  ASSERT_TRUE(eventually([&] { return watch.failed(); }, 10.0));
  EXPECT_EQ("QLXCore at " + core.uri() + " does not answer", watch.cause());
  EXPECT_TRUE(eventually([&] { return reports == 1; }, 10.0));
}

}  // namespace
}  // namespace tamo_supervision_test
