#ifndef RTT_EXECUTIONENGINE_HPP
#define RTT_EXECUTIONENGINE_HPP

#include <rtt/base/RunnableInterface.hpp>

namespace RTT
{
namespace base
{
class TaskCore;
}

// What a component's activity runs: one step calls the component's update
// hook (while the component runs).
class ExecutionEngine : public base::RunnableInterface
{
public:
  explicit ExecutionEngine(base::TaskCore* owner) : owner_(owner) {}
  void step() override;
  bool breakLoop() override;
  base::TaskCore* getParent() const { return owner_; }

private:
  base::TaskCore* owner_;
};

}  // namespace RTT

#endif
