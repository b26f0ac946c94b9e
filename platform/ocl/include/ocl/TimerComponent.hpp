#ifndef OCL_TIMERCOMPONENT_HPP
#define OCL_TIMERCOMPONENT_HPP

#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace OCL
{
// Timers that write an event to their port "timer_<n>" once per period.
//
// The timers run in the component's own activity: startTimer() wakes it and
// the update hook then sleeps until the next deadline of any started timer,
// until the component is stopped. Deadlines are whole multiples of the
// period in integer nanoseconds on the timer's clock (the monotonic clock
// here), so a timer's events do not drift. After an overrun a timer fires
// once and then waits for its next deadline still in the future: no bursts.
// The value written is the timer's number.
class TimerComponent : public RTT::TaskContext
{
public:
  static const int kTimers = 32;

  explicit TimerComponent(const std::string& name);
  ~TimerComponent() override;

  // Starts (or restarts) timer `timer` with `period` seconds. Refused, with a
  // report, for a timer number out of range, a period that is not finite and
  // positive (or rounds to zero nanoseconds), and while the component is
  // not running.
  void startTimer(int timer, double period);
  // True while timer `timer` runs (started with an accepted period and not
  // yet stopped with the component).
  bool isActive(int timer);

protected:
  bool startHook() override;
  void updateHook() override;
  bool breakUpdateHook() override;
  void stopHook() override;

  // Called in the component's thread when a timer fires: writes the event.
  virtual void timeout(int timer);

  // The timer's clock, in nanoseconds.
  virtual std::int64_t clockNow();
  // Sleeps (with the lock released) until the clock may have reached
  // `deadline`, or until woken; may return early.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t deadline);

  std::condition_variable wake_;

private:
  struct Timer
  {
    std::int64_t period = 0;    // ns; 0 when not started
    std::int64_t deadline = 0;  // ns on the timer's clock
  };

  std::mutex mutex_;
  bool quit_ = false;
  Timer timers_[kTimers];
  std::vector<std::unique_ptr<RTT::OutputPort<int>>> ports_;
};

}  // namespace OCL

#endif
