/*
 * Tests TimerComponent through ManualTimer, whose clock the test sets and whose waits last at most
 * a millisecond, so deadlines, overruns, a clock that goes back, refusals and stopping can be
 * checked event by event. The last test loads the real component by type name through the deployer
 * and drives a TestSink on the monotonic clock.
 */
#include <ocl/DeploymentComponent.hpp>
#include <ocl/TimerComponent.hpp>
#include <rtt/OperationCaller.hpp>
#include <test_support/eventually.h>
#include <test_support/log_capture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using test_support::eventually;

namespace
{
// A timer on a clock the test sets; it counts the events of each timer.
class ManualTimer : public OCL::TimerComponent
{
public:
  ManualTimer() : OCL::TimerComponent("manual") {}
  ~ManualTimer() override { stop(); }

  void setClock(std::int64_t ns)
  {
    // Stored before notifying so that a woken updateHook() reads the new time.
    clock_.store(ns);
    wake_.notify_all();
  }
  int events(int timer) const { return events_[timer].load(); }

protected:
  void timeout(int timer) override
  {
    // Counted before the port write, so a count is visible to the test even if nothing is
    // connected.
    ++events_[timer];
    OCL::TimerComponent::timeout(timer);
  }
  std::int64_t clockNow() override { return clock_.load(); }
  // Ignores the deadline and polls every millisecond, so a clock change whose notification arrives
  // before the wait begins is still seen.
  void waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t) override
  {
    wake_.wait_for(lock, std::chrono::milliseconds(1));
  }

private:
  std::atomic<std::int64_t> clock_{ 0 };
  std::atomic<int> events_[kTimers] = {};
};

// Nanoseconds in a millisecond, the unit of the manual clock.
const std::int64_t kMs = 1000000;

// Waits until the count reaches n and checks that it stays there.
::testing::AssertionResult settlesAt(const ManualTimer& t, int timer, int n)
{
  // The 20 ms sleep afterwards catches events beyond n, so the count must reach n and stay there.
  eventually([&] { return t.events(timer) >= n; }, 2.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (t.events(timer) == n)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "timer " << timer << " fired " << t.events(timer) << " times, not " << n;
}
}  // namespace

TEST(TimerComponent, DeadlinesAreMultiplesOfThePeriodAndOverrunsDoNotBurst)
{
  ManualTimer t;
  // Starting at 1000 ms + 5 ns with a 10 ms period makes 1010 ms the first deadline.
  t.setClock(1000 * kMs + 5);
  ASSERT_TRUE(t.start());
  t.startTimer(0, 0.010);
  EXPECT_TRUE(settlesAt(t, 0, 0));
  t.setClock(1010 * kMs - 1);
  EXPECT_TRUE(settlesAt(t, 0, 0)) << "not before the deadline";
  t.setClock(1010 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 1)) << "at the deadline";
  // With the deadline at 1020 ms, 1055 ms fires once and moves the deadline to 1060 ms.
  t.setClock(1055 * kMs);  // four deadlines missed
  EXPECT_TRUE(settlesAt(t, 0, 2)) << "one event after an overrun";
  t.setClock(1059 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 2));
  t.setClock(1060 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 3)) << "then the next future deadline";
  // Fires once and moves the deadline to 1080 ms.
  t.setClock(1070 * kMs + 3);
  EXPECT_TRUE(settlesAt(t, 0, 4));

  // A clock that goes back starts over from there.
  t.setClock(500 * kMs + 1);
  // The deadline 1080 ms is more than a period ahead of 500 ms + 1 ns, so it restarts at 510 ms
  // without an event.
  EXPECT_TRUE(settlesAt(t, 0, 4));
  t.setClock(510 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 5));
  EXPECT_EQ(0, t.events(1));
}

TEST(TimerComponent, TimersRunSideBySideAndStopEndsThem)
{
  ManualTimer t;
  t.setClock(0);
  ASSERT_TRUE(t.start());
  t.startTimer(0, 0.010);
  // Due at 25 ms, then 50 ms.
  t.startTimer(3, 0.025);
  t.setClock(10 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 1));
  EXPECT_TRUE(settlesAt(t, 3, 0));
  t.setClock(25 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 2));
  EXPECT_TRUE(settlesAt(t, 3, 1));
  // Restarted at 25 ms with 100 ms, timer 0 is next due at 100 ms, so only timer 3 fires at 50 ms.
  t.startTimer(0, 0.100);  // restarted with a new period
  t.setClock(50 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 2));
  EXPECT_TRUE(settlesAt(t, 3, 2));

  ASSERT_TRUE(t.stop());
  t.setClock(1000 * kMs);
  EXPECT_TRUE(settlesAt(t, 0, 2));
  // Started again with no timer set, so even a clock at 2000 ms writes no event.
  ASSERT_TRUE(t.start());
  t.setClock(2000 * kMs);
  EXPECT_TRUE(settlesAt(t, 3, 2)) << "stopping clears the timers";
}

TEST(TimerComponent, BadTimersAndPeriodsAreRefused)
{
  ManualTimer t;
  t.setClock(1);
  test_support::LogCapture log;
  t.startTimer(0, 0.01);
  EXPECT_FALSE(log.matching("refused: the timer component is not running").empty());
  ASSERT_TRUE(t.start());
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    int timer;
    double period;
    const char* why;
  };
  // 1e-12 s rounds to zero nanoseconds and 1e12 s exceeds the 1e9 s limit.
  const Case cases[] = {
    { 0, 0.0, "finite and positive" },
    { 0, -0.002, "finite and positive" },
    { 0, std::nan(""), "finite and positive" },
    { 0, inf, "finite and positive" },
    { 0, -inf, "finite and positive" },
    { 0, 1e-12, "shorter than a nanosecond" },
    { 0, 1e12, "too long" },
    { -1, 0.01, "no such timer" },
    { OCL::TimerComponent::kTimers, 0.01, "no such timer" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.why) + " " + std::to_string(c.period));
    log.clear();
    t.startTimer(c.timer, c.period);
    EXPECT_FALSE(log.matching(c.why).empty());
  }
  // With the clock far ahead any timer a refused call had started would fire, so every count
  // staying at zero shows none was.
  t.setClock(1000000 * kMs);
  for (int i = 0; i < OCL::TimerComponent::kTimers; ++i)
    EXPECT_TRUE(settlesAt(t, i, 0));
}

TEST(TimerComponent, LoadedByTypeNameItDrivesAnEventPortOnTheRealClock)
{
  OCL::DeploymentComponent d;
  // "ocl" provides the library that registers the type "OCL::TimerComponent".
  ASSERT_TRUE(d.import("ocl"));
  ASSERT_TRUE(d.import("ocl_test_components"));
  ASSERT_TRUE(d.loadComponent("orocos_timer", "OCL::TimerComponent"));
  ASSERT_TRUE(d.loadComponent("sink", "TestSink"));
  ASSERT_TRUE(d.connectPorts("orocos_timer", "timer_0", "sink", "in"));
  for (const char* name : { "orocos_timer", "sink" })
  {
    ASSERT_TRUE(d.setActivity(name, 0.0, 99, ORO_SCHED_RT));
    ASSERT_TRUE(d.getPeer(name)->configure());
    ASSERT_TRUE(d.getPeer(name)->start());
  }
  RTT::TaskContext* timer = d.getPeer("orocos_timer");
  RTT::OperationCaller<void(int, double)> startTimer(timer->provides()->getOperation("startTimer"), nullptr);
  ASSERT_TRUE(startTimer.ready());
  RTT::OperationCaller<int()> runs(d.getPeer("sink")->provides()->getOperation("runs"));
  EXPECT_EQ(0, runs());
  // A 2 ms period on the monotonic clock; five sink runs show events keep arriving.
  startTimer(0, 0.002);
  EXPECT_TRUE(eventually([&] { return runs() >= 5; }));
  // The timer writes its number, 0, which is not negative, so the sink never throws.
  EXPECT_EQ(RTT::TaskContext::Running, d.getPeer("sink")->getTaskState()) << "the sample is the timer number, 0";
  EXPECT_TRUE(d.kickOutAll());
}
