#ifndef RTT_BASE_RUNNABLEINTERFACE_HPP
#define RTT_BASE_RUNNABLEINTERFACE_HPP

namespace RTT
{
namespace base
{
// The work an activity runs in its thread.
class RunnableInterface
{
public:
  virtual ~RunnableInterface() = default;
  // One unit of work: one period, or one wake-up by a trigger.
  virtual void step() = 0;
  // Asked from another thread to make a blocking step() return; true when
  // the runnable did so.
  virtual bool breakLoop() { return false; }
};

}  // namespace base
}  // namespace RTT

#endif
