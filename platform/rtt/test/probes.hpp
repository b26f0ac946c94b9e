// Small components and helpers shared by the toolkit's tests.
#ifndef RTT_TEST_PROBES_HPP
#define RTT_TEST_PROBES_HPP

#include <test_support/eventually.h>
#include <test_support/threads.h>
#include <rtt/Port.hpp>
#include <rtt/TaskContext.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rtt_test
{
using test_support::eventually;
using test_support::threadBaseline;
using test_support::threadCount;

// Hook sets how a Probe hook behaves: Ok makes act return true, ReturnFalse makes it return false,
// and Throw makes it throw std::runtime_error.
enum class Hook
{
  Ok,
  ReturnFalse,
  Throw
};

// A component whose hooks record their calls and behave as told.
class Probe : public RTT::TaskContext
{
public:
  // The initial state is passed on to TaskContext; tests pass PreOperational to require
  // configure() before start().
  explicit Probe(const std::string& name = "probe", TaskState initial = Stopped) : RTT::TaskContext(name, initial) {}
  // stop() runs in the destructor body, while calls_ and mutex_ still exist, so a final stop hook
  // can still record.
  ~Probe() override { stop(); }

  Hook configureBehaviour = Hook::Ok;
  Hook startBehaviour = Hook::Ok;
  Hook updateBehaviour = Hook::Ok;
  Hook exceptionBehaviour = Hook::Ok;
  std::function<void()> onUpdate;  // runs inside the update hook

  // calls returns a copy taken under the mutex, so the test thread can read it while hooks append
  // from the component's thread.
  std::vector<std::string> calls() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // count counts exact matches in one snapshot; for example, {"start","update","stop"} gives 1 for
  // "update".
  int count(const std::string& hook) const
  {
    int n = 0;
    for (const auto& c : calls())
      n += c == hook;
    return n;
  }
  using RTT::TaskContext::error;

protected:
  bool configureHook() override { return act("configure", configureBehaviour); }
  bool startHook() override { return act("start", startBehaviour); }
  // The update hook records first, then runs onUpdate, then calls act with a null name so the call
  // is not recorded twice.
  void updateHook() override
  {
    record("update");
    if (onUpdate)
      onUpdate();
    act(nullptr, updateBehaviour);
  }
  void errorHook() override { record("error"); }
  void stopHook() override { record("stop"); }
  void cleanupHook() override { record("cleanup"); }
  void exceptionHook() override { act("exception", exceptionBehaviour); }

private:
  void record(const char* hook)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(hook);
  }
  // act records the hook name when one is given, then throws for Throw, and otherwise returns true
  // only for Ok.
  bool act(const char* hook, Hook how)
  {
    if (hook)
      record(hook);
    if (how == Hook::Throw)
      throw std::runtime_error("hook failed on purpose");
    return how == Hook::Ok;
  }

  // The mutex is mutable so that the const calls() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace rtt_test

#endif
