/*
 * Runs a runnable in its own POSIX thread, either periodically, by waiting on a semaphore with a
 * monotonic-clock deadline, or once per trigger() post. start() resets state, tries SCHED_FIFO and
 * falls back to ordinary scheduling. stop() sets the stop flag, asks the runner to break its loop,
 * posts the semaphore and joins. A real-time activity repeatedly triggered by the same other
 * real-time activity pins itself to that one's CPU.
 */
#include <rtt/Activity.hpp>

#include "Report.hpp"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace RTT
{
using internal::report;

namespace
{
const char* kCategory = "rtt.Activity";

// The activity whose thread this is, if any.
thread_local const Activity* tlRunning = nullptr;

// Example: tv_nsec 900000000 plus 0.2 s gives ns 1100000000, so one second is carried and tv_nsec
// becomes 100000000.
timespec addSeconds(timespec t, double seconds)
{
  long long ns = t.tv_nsec + static_cast<long long>(std::llround(seconds * 1e9));
  t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

bool before(const timespec& a, const timespec& b)
{
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
}  // namespace

Activity::Activity(int priority, double period, base::RunnableInterface* r, const std::string& name)
  : Activity(ORO_SCHED_OTHER, priority, period, r, name)
{
}

// A NaN, infinite, zero or negative period is stored as 0.0.
Activity::Activity(int scheduler, int priority, double period, base::RunnableInterface* r, const std::string& name)
  : scheduler_(scheduler == ORO_SCHED_RT ? ORO_SCHED_RT : ORO_SCHED_OTHER),
    priority_(priority),
    period_(std::isfinite(period) && period > 0.0 ? period : 0.0),
    name_(name)
{
  runner_ = r;
  sem_init(&wake_, 0, 0);
  if (scheduler_ == ORO_SCHED_RT)
  {
    int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
    // Example: priority 150 with a maximum of 99 becomes 99, with a warning.
    if (priority_ < lo || priority_ > hi)
    {
      int fixed = priority_ < lo ? lo : hi;
      report(kCategory, internal::kWarning,
             name_ + ": real-time priority " + std::to_string(priority_) + " out of range, using " +
                 std::to_string(fixed));
      priority_ = fixed;
    }
  }
  else
  {
    priority_ = 0;
  }
}

Activity::~Activity()
{
  // The thread waits on wake_, so it must be joined before the semaphore is destroyed.
  stop();
  sem_destroy(&wake_);
}

bool Activity::isSelf() const { return active_.load() && pthread_equal(pthread_self(), thread_); }

bool Activity::start()
{
  if (active_.load() || !runner_)
    return false;
  stopRequested_.store(false);
  pending_.store(false);
  realTime_.store(false);
  lastTrigger_.store(nullptr);
  heldOn_.store(-1);
  // Drains posts left over from an earlier run so they cause no spurious step.
  while (sem_trywait(&wake_) == 0)
  {
  }

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Starting nonzero makes the ordinary path below run when no real-time attempt was made.
  int rc = EPERM;
  if (scheduler_ == ORO_SCHED_RT)
  {
    sched_param param{};
    param.sched_priority = priority_;
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    // Set before the thread exists so calls made from it already see the activity as active.
    active_.store(true);
    rc = pthread_create(&thread_, &attr, &Activity::threadEntry, this);
    if (rc != 0)
    {
      active_.store(false);
      report(kCategory, internal::kWarning,
             name_ + ": real-time scheduling (SCHED_FIFO, priority " + std::to_string(priority_) +
                 ") is not allowed here (" + std::strerror(rc) + "); running with ordinary scheduling");
      scheduler_ = ORO_SCHED_OTHER;
      priority_ = 0;
      pthread_attr_destroy(&attr);
      // Fresh attributes, so the retry uses ordinary inherited scheduling.
      pthread_attr_init(&attr);
    }
  }
  if (rc != 0)
  {
    active_.store(true);
    rc = pthread_create(&thread_, &attr, &Activity::threadEntry, this);
    if (rc != 0)
    {
      active_.store(false);
      report(kCategory, internal::kError, name_ + ": cannot create its thread: " + std::strerror(rc));
    }
  }
  pthread_attr_destroy(&attr);
  if (rc == 0)
  {
    // Linux limits thread names to 15 characters plus the terminator.
    std::string shortName = name_.substr(0, 15);
    pthread_setname_np(thread_, shortName.c_str());
    realTime_.store(scheduler_ == ORO_SCHED_RT);
  }
  return rc == 0;
}

bool Activity::stop()
{
  if (!active_.load())
    return false;
  // Joining its own thread would deadlock.
  if (pthread_equal(pthread_self(), thread_))
    return false;
  // The flag is set before the post, so the woken loop sees it and exits.
  stopRequested_.store(true);
  if (runner_)
    runner_->breakLoop();
  sem_post(&wake_);
  pthread_join(thread_, nullptr);
  active_.store(false);
  return true;
}

bool Activity::trigger()
{
  if (!active_.load() || isPeriodic())
    return false;
  followTriggeringThread();
  // Only the first trigger after a wake-up posts; later ones fold into it.
  if (!pending_.exchange(true))
    sem_post(&wake_);
  return true;
}

void Activity::followTriggeringThread()
{
  const Activity* caller = tlRunning;
  // Pinning applies only when both this and the calling activity run real-time and they differ.
  if (!caller || caller == this || !caller->realTime_.load() || !realTime_.load())
  {
    lastTrigger_.store(nullptr, std::memory_order_relaxed);
    return;
  }
  // A steady partner only: the same activity twice in a row.
  if (lastTrigger_.exchange(caller, std::memory_order_relaxed) != caller)
    return;
  const int cpu = sched_getcpu();
  // Skips the system call when already held on that CPU; heldOn_ changes only on success, so a
  // failed call is retried.
  if (cpu < 0 || heldOn_.load(std::memory_order_relaxed) == cpu)
    return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(thread_, sizeof set, &set) == 0)
    heldOn_.store(cpu, std::memory_order_relaxed);
}

void* Activity::threadEntry(void* self)
{
  static_cast<Activity*>(self)->loop();
  return nullptr;
}

void Activity::loop()
{
  tlRunning = this;
  if (isPeriodic())
  {
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stopRequested_.load())
    {
      // Deadlines advance from the start time, so step duration does not shift the period.
      next = addSeconds(next, period_);
      // Returns nonzero with ETIMEDOUT at the deadline, which leads to a step; only EINTR waits
      // again.
      while (sem_clockwait(&wake_, CLOCK_MONOTONIC, &next) != 0 && errno == EINTR)
      {
      }
      if (stopRequested_.load())
        break;
      runner_->step();
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      // Example: period 0.01 s, deadline 10.00, step ends at 10.025; 10.01 is past, so the next
      // deadline is 10.035 rather than a burst of steps.
      if (before(addSeconds(next, period_), now))
        next = now;  // overrun: no catching up in a burst
    }
    return;
  }
  for (;;)
  {
    while (sem_wait(&wake_) != 0 && errno == EINTR)
    {
    }
    if (stopRequested_.load())
      break;
    // Cleared before the step, so a trigger arriving during it posts again and yields exactly one
    // more step.
    pending_.store(false);
    runner_->step();
  }
}

}  // namespace RTT
