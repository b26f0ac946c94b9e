/*
 * Runs up to kTimers timers in the component's own activity. startTimer(), called in the caller's
 * thread, sets a timer's period and first deadline under mutex_ and wakes the activity;
 * updateHook() then loops, sleeping until the earliest deadline, advancing the due timers and
 * writing their events after releasing the lock. breakUpdateHook() sets quit_ to end that loop
 * when the component stops, stopHook() clears every timer, and startHook() clears quit_ for the
 * next run.
 */
#include <ocl/TimerComponent.hpp>

#include <kelvo_common_logging/Logger.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

namespace OCL
{
namespace
{
const char* kTimerCategory = "ocl.TimerComponent";
// Longest period accepted, so that deadlines stay far from overflowing.
const double kMaxPeriodSeconds = 1e9;

// First multiple of period strictly after now: now 1000 ms + 5 ns with period 10 ms gives 1010 ms,
// and now exactly 1010 ms gives 1020 ms.
std::int64_t nextMultipleAfter(std::int64_t now, std::int64_t period) { return (now / period + 1) * period; }
}  // namespace

TimerComponent::TimerComponent(const std::string& name) : RTT::TaskContext(name)
{
  for (int i = 0; i < kTimers; ++i)
  {
    ports_.push_back(std::make_unique<RTT::OutputPort<int>>("timer_" + std::to_string(i)));
    addPort(*ports_.back()).doc("Receives an event (the timer's number) each period of timer " + std::to_string(i));
  }
  // ClientThread runs these operations in the caller's thread, which is why the timer state is
  // guarded by mutex_.
  addOperation("startTimer", &TimerComponent::startTimer, this, RTT::ClientThread)
      .doc("Starts a timer with a period")
      .arg("timer", "number of the timer, 0 to " + std::to_string(kTimers - 1))
      .arg("period", "period in seconds, finite and positive");
  addOperation("isActive", &TimerComponent::isActive, this, RTT::ClientThread)
      .doc("Check if a given timer id is activated.")
      .arg("timer", "number of the timer");
}

TimerComponent::~TimerComponent() { stop(); }

void TimerComponent::startTimer(int timer, double period)
{
  // Logs the refusal; it returns void so the checks below can return its result.
  auto refuse = [&](const std::string& why) {
    std::ostringstream os;
    os << getName() << ": startTimer(" << timer << ", " << period << ") refused: " << why;
    KelvoCommonLogging::Logger::log(kTimerCategory, KelvoCommonLogging::ERROR, os.str());
  };
  if (timer < 0 || timer >= kTimers)
    return refuse("no such timer (0 to " + std::to_string(kTimers - 1) + ")");
  if (!std::isfinite(period) || period <= 0.0)
    return refuse("the period must be finite and positive");
  if (period > kMaxPeriodSeconds)
    return refuse("the period is too long");
  // Rounded to whole nanoseconds: 0.010 s becomes 10,000,000 ns, and 1e-12 s rounds to 0 and is
  // refused next.
  const auto ns = static_cast<std::int64_t>(std::llround(period * 1e9));
  if (ns <= 0)
    return refuse("the period is shorter than a nanosecond");
  if (!isRunning())
    return refuse("the timer component is not running");
  std::int64_t now = 0;
  try
  {
    now = clockNow();
  }
  catch (const std::exception& e)
  {
    return refuse(std::string("its clock cannot be read: ") + e.what());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_[timer].period = ns;
    // The phase follows the clock, not the call: started at 1000 ms + 5 ns with 10 ms, the first
    // event is due at 1010 ms.
    timers_[timer].deadline = nextMultipleAfter(now, ns);
  }
  // Wakes an updateHook() waiting for an older, later deadline; trigger() runs updateHook() again
  // after it returned because no timer was active.
  wake_.notify_all();
  trigger();
}

bool TimerComponent::isActive(int timer)
{
  if (timer < 0 || timer >= kTimers)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_[timer].period != 0;
}

bool TimerComponent::startHook()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears the quit_ left set by the breakUpdateHook() of the previous stop, without which
  // updateHook() would return at once.
  quit_ = false;
  return true;
}

void TimerComponent::stopHook()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // After a restart no timer fires until startTimer() is called again.
  for (auto& t : timers_)
    t = Timer();
}

bool TimerComponent::breakUpdateHook()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that updateHook(), which checks quit_ holding it, cannot miss the
    // change between its check and its wait.
    quit_ = true;
  }
  wake_.notify_all();
  return true;
}

void TimerComponent::timeout(int timer) { ports_[timer]->write(timer); }

std::int64_t TimerComponent::clockNow()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole seconds scaled to nanoseconds plus the nanosecond part.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The wait may end early on a notification or spuriously; updateHook() rereads the clock and
// checks quit_ after each wait.
void TimerComponent::waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t deadline)
{
  // steady_clock is CLOCK_MONOTONIC.
  wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
}

void TimerComponent::updateHook()
{
  std::unique_lock<std::mutex> lock(mutex_);
  // Filled under the lock, then used after unlocking, so timeout() runs without mutex_ held and
  // startTimer() callers are not blocked by port writes.
  bool fired[kTimers];
  while (!quit_)
  {
    const std::int64_t now = clockNow();
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    bool any = false;
    bool due = false;
    for (auto& t : timers_)
    {
      if (t.period == 0)
        continue;
      // A deadline more than one period ahead can only follow a clock that decreased: deadline
      // 1080 ms with the clock set to 500 ms + 1 ns restarts at 510 ms.
      if (t.deadline - now > t.period)
        t.deadline = nextMultipleAfter(now, t.period);  // the clock went back
      any = true;
      due = due || now >= t.deadline;
      earliest = std::min(earliest, t.deadline);
    }
    if (!any)
      return;  // startTimer() wakes the activity again
    if (!due)
    {
      waitUntil(lock, earliest);
      continue;
    }
    for (int i = 0; i < kTimers; ++i)
    {
      Timer& t = timers_[i];
      fired[i] = t.period != 0 && now >= t.deadline;
      if (!fired[i])
        continue;
      // Overrun example: deadline 1020 ms at now 1055 ms becomes 1030 ms, still not after now, so
      // it moves to 1060 ms and only one event is written.
      t.deadline += t.period;
      if (t.deadline <= now)
        t.deadline = nextMultipleAfter(now, t.period);  // overrun: one event, then the next future deadline
    }
    lock.unlock();
    for (int i = 0; i < kTimers; ++i)
      if (fired[i])
        timeout(i);
    lock.lock();
  }
}

}  // namespace OCL
