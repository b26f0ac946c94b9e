#ifndef RTT_BASE_ACTIVITYINTERFACE_HPP
#define RTT_BASE_ACTIVITYINTERFACE_HPP

#include <rtt/base/RunnableInterface.hpp>

namespace RTT
{
namespace base
{
// A thread of execution that runs a RunnableInterface, periodically or each
// time it is triggered.
class ActivityInterface
{
public:
  virtual ~ActivityInterface() = default;

  virtual bool start() = 0;
  // Ends the thread and waits for it; false when not started or when asked
  // from the activity's own thread.
  virtual bool stop() = 0;
  virtual bool isActive() const = 0;
  // Wakes a non-periodic activity for one more step. Never blocks; triggers
  // that arrive while a step runs cause at most one more step.
  virtual bool trigger() = 0;
  virtual bool isPeriodic() const = 0;
  virtual double getPeriod() const = 0;
  virtual int getPriority() const = 0;
  // ORO_SCHED_RT or ORO_SCHED_OTHER: the one requested, and once started
  // the one the thread really got.
  virtual int getScheduler() const = 0;
  // True when called from the activity's own thread.
  virtual bool isSelf() const = 0;

  // Sets what the thread runs; only while not active.
  virtual bool run(RunnableInterface* r)
  {
    if (isActive())
      return false;
    runner_ = r;
    return true;
  }
  RunnableInterface* getRunner() const { return runner_; }

protected:
  RunnableInterface* runner_ = nullptr;
};

}  // namespace base
}  // namespace RTT

#endif
