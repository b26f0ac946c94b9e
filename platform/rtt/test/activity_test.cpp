/*
 * Tests how Activity threads drive a component: the scheduling a real-time request really gets,
 * clamping of priorities, a thread that exists only between start and stop, the ban on swapping
 * activities while running, periodic stepping, breaking a blocked update hook, and CPU pinning
 * when one real-time activity wakes another. Tests set Probe's onUpdate to inspect the thread
 * running the update, read its update count, and poll conditions with eventually.
 */
#include "probes.hpp"

#include <rtt/Activity.hpp>
#include <test_support/log_capture.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <mutex>
#include <vector>

using rtt_test::eventually;
using rtt_test::Probe;
using rtt_test::threadCount;

TEST(Activity, RealTimeRequestGivesFifoOrFallsBackWithAWarning)
{
  test_support::LogCapture log;
  Probe p;
  int policy = -1;
  sched_param param{};
  // Records the policy and priority of the thread that runs the update, not the test's own thread.
  p.onUpdate = [&] { pthread_getschedparam(pthread_self(), &policy, &param); };
  ASSERT_TRUE(p.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "probe")));
  ASSERT_TRUE(p.start());
  p.trigger();
  ASSERT_TRUE(eventually([&] { return p.count("update") == 1; }));
  EXPECT_TRUE(p.stop());

  auto* act = p.getActivity();
  EXPECT_FALSE(act->isPeriodic());
  // Either result passes, because the outcome depends on whether the process may use SCHED_FIFO;
  // the fallback must be logged.
  if (act->getScheduler() == ORO_SCHED_RT)
  {
    EXPECT_EQ(SCHED_FIFO, policy);
    EXPECT_EQ(99, param.sched_priority);
    EXPECT_TRUE(log.matching("not allowed").empty());
  }
  else
  {
    EXPECT_EQ(SCHED_OTHER, policy);
    EXPECT_FALSE(log.matching("real-time scheduling (SCHED_FIFO, priority 99) is not allowed here").empty());
  }
}

TEST(Activity, OutOfRangeRealTimePriorityIsClampedWithAWarning)
{
  test_support::LogCapture log;
  RTT::Activity a(ORO_SCHED_RT, 1000, 0.0, nullptr, "clamped");
  // 1000 is above the SCHED_FIFO maximum, so the priority is clamped to that maximum and a warning
  // is logged.
  EXPECT_EQ(sched_get_priority_max(SCHED_FIFO), a.getPriority());
  EXPECT_FALSE(log.matching("out of range").empty());
}

TEST(Activity, ThreadLivesOnlyWhileRunning)
{
  const std::size_t before = rtt_test::threadBaseline();
  {
    Probe p;
    ASSERT_TRUE(p.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "probe")));
    EXPECT_EQ(before, threadCount()) << "no thread before start";
    ASSERT_TRUE(p.start());
    // Exactly one thread is added by start, and stop joins it again.
    EXPECT_EQ(before + 1, threadCount());
    ASSERT_TRUE(p.stop());
    EXPECT_TRUE(test_support::threadsSettleAt(before)) << "stop joins the thread";
    ASSERT_TRUE(p.start());
    EXPECT_EQ(before + 1, threadCount());
  }
  // Leaving the scope destroys a Probe that is still running.
  EXPECT_TRUE(test_support::threadsSettleAt(before)) << "destroying a running component joins its thread";
}

TEST(Activity, SetActivityIsRefusedWhileRunning)
{
  test_support::LogCapture log;
  Probe p;
  ASSERT_TRUE(p.start());
  auto* old = p.getActivity();
  // The refused activity must leave the current one in place.
  EXPECT_FALSE(p.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, 0.0)));
  EXPECT_EQ(old, p.getActivity());
  EXPECT_FALSE(log.matching("setActivity() refused while running").empty());
}

TEST(Activity, PeriodicActivityStepsWithoutTriggers)
{
  Probe p;
  ASSERT_TRUE(p.setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, 0.005, nullptr, "periodic")));
  ASSERT_TRUE(p.start());
  EXPECT_FALSE(p.trigger()) << "a periodic activity is not triggered";
  EXPECT_TRUE(eventually([&] { return p.count("update") >= 3; }));
  EXPECT_TRUE(p.stop());
  const int n = p.count("update");
  // Six 5 ms periods pass after stop with no further update.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(n, p.count("update"));
}

// An update hook that blocks until broken from outside.
class Blocker : public RTT::TaskContext
{
public:
  Blocker() : RTT::TaskContext("blocker") {}
  // Stopping here joins the thread while m_ and cv_ still exist; the base destructor would run
  // only after they are destroyed.
  ~Blocker() override { stop(); }
  std::atomic<bool> inside{ false };

protected:
  void updateHook() override
  {
    std::unique_lock<std::mutex> lock(m_);
    inside = true;
    // The wait ends only once breakUpdateHook has set broken_.
    cv_.wait(lock, [&] { return broken_; });
  }
  bool breakUpdateHook() override
  {
    std::lock_guard<std::mutex> lock(m_);
    broken_ = true;
    cv_.notify_all();
    return true;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool broken_ = false;
};

TEST(Activity, StopBreaksABlockingUpdateHook)
{
  Blocker b;
  ASSERT_TRUE(b.start());
  b.trigger();
  ASSERT_TRUE(eventually([&] { return b.inside.load(); }));
  // stop can finish only after breakUpdateHook releases the blocked wait.
  EXPECT_TRUE(b.stop());
  EXPECT_EQ(RTT::TaskContext::Stopped, b.getTaskState());
}

// A real-time component woken again and again by another real-time
// component's thread runs on that thread's core, so that the wake-up stays on
// one core; woken from a thread that is no activity's, it stays where the
// scheduler puts it.
TEST(Activity, RealTimeActivityWokenByARealTimeActivityRunsOnItsCore)
{
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
  // The highest core this process may use, which waker later pins itself to.
  int last = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed))
      last = c;
  if (CPU_COUNT(&allowed) < 2)
    GTEST_SKIP() << "one core only";

  Probe waker("waker");
  Probe woken("woken");
  struct Seen
  {
    int cpu;
    int cores;  // the cores its thread may run on
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  waker.onUpdate = [&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    // Each time waker runs, it pins itself to one core and then wakes woken from that pinned
    // thread.
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    woken.trigger();
  };
  woken.onUpdate = [&] {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    pthread_getaffinity_np(pthread_self(), sizeof mine, &mine);
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back({ sched_getcpu(), CPU_COUNT(&mine) });
  };
  ASSERT_TRUE(waker.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "waker")));
  ASSERT_TRUE(woken.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "woken")));
  ASSERT_TRUE(woken.start());
  ASSERT_TRUE(waker.start());
  if (waker.getActivity()->getScheduler() != ORO_SCHED_RT || woken.getActivity()->getScheduler() != ORO_SCHED_RT)
    GTEST_SKIP() << "SCHED_FIFO is not allowed here";

  // The first wake comes from the test's own thread and becomes seen[0]; the four wakes by waker
  // below become seen[1] to seen[4].
  woken.trigger();
  ASSERT_TRUE(eventually([&] { return woken.count("update") == 1; }));
  for (int i = 1; i <= 4; ++i)
  {
    waker.trigger();
    ASSERT_TRUE(eventually([&] { return woken.count("update") == 1 + i; }));
  }
  ASSERT_TRUE(waker.stop());
  ASSERT_TRUE(woken.stop());

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ(CPU_COUNT(&allowed), seen[0].cores) << "woken from the test's thread";
  // Only the third and fourth wakes by waker must find woken limited to one core, the core waker
  // is pinned to.
  for (size_t i = 3; i < seen.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(1, seen[i].cores);
    EXPECT_EQ(last, seen[i].cpu);
  }
}
