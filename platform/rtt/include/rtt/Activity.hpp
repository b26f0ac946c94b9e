#ifndef RTT_ACTIVITY_HPP
#define RTT_ACTIVITY_HPP

#include <rtt/base/ActivityInterface.hpp>
#include <rtt/os/fosi.h>

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <string>

namespace RTT
{
// An activity with its own POSIX thread. A period of 0 makes it
// non-periodic: the thread sleeps until triggered. ORO_SCHED_RT asks for
// SCHED_FIFO at the given priority; when the process may not use it, the
// thread runs with ordinary scheduling and a warning is reported.
//
// A real-time activity that another real-time activity's thread triggers
// again and again (a component woken by a timer) runs on that thread's
// core: from the second trigger in a row by the same activity its thread is
// held on the core the trigger came from, and moved when the triggering
// thread has moved. The wake-up then stays on one core (no interrupt to
// another core, no idle core to wake), and the two threads run one after
// the other, as the trigger orders them anyway. Holding or moving the
// thread is a system call of the triggering thread; a trigger from the
// core the thread is held on makes none beyond the wake-up itself.
class Activity : public base::ActivityInterface
{
public:
  explicit Activity(int priority = 0, double period = 0.0, base::RunnableInterface* r = nullptr,
                    const std::string& name = "Activity");
  Activity(int scheduler, int priority, double period, base::RunnableInterface* r = nullptr,
           const std::string& name = "Activity");
  ~Activity() override;
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  bool start() override;
  bool stop() override;
  bool isActive() const override { return active_.load(); }
  bool trigger() override;
  bool isPeriodic() const override { return period_ > 0.0; }
  double getPeriod() const override { return period_; }
  int getPriority() const override { return priority_; }
  int getScheduler() const override { return scheduler_; }
  bool isSelf() const override;
  const std::string& getName() const { return name_; }

private:
  static void* threadEntry(void* self);
  void loop();
  void followTriggeringThread();

  int scheduler_;
  int priority_;
  double period_;
  std::string name_;
  pthread_t thread_{};
  sem_t wake_;
  std::atomic<bool> active_{ false };
  std::atomic<bool> stopRequested_{ false };
  std::atomic<bool> pending_{ false };
  std::atomic<bool> realTime_{ false };  // started with SCHED_FIFO; thread_ is then set
  std::atomic<const Activity*> lastTrigger_{ nullptr };
  std::atomic<int> heldOn_{ -1 };  // the core the thread is held on, -1 for none
};

}  // namespace RTT

#endif
