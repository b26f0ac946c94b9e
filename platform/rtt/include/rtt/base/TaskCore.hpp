#ifndef RTT_BASE_TASKCORE_HPP
#define RTT_BASE_TASKCORE_HPP

#include <atomic>
#include <mutex>
#include <string>

namespace RTT
{
class ExecutionEngine;

namespace base
{
// The life cycle of a component: its states, the hooks a component
// overrides, and the transitions between the states.
//
//   PreOperational --configure--> Stopped --start--> Running
//   Running --stop--> Stopped --cleanup--> PreOperational
//   Running --error()--> RunTimeError --recover--> Running
//   an exception from a hook --> Exception --recover--> PreOperational
//   an exception from the exception hook --> FatalError (final)
//
// An exception thrown from the update hook is caught in the activity's
// thread: the stop hook runs, then the exception hook, and the component
// is left in the Exception state.
class TaskCore
{
public:
  enum TaskState
  {
    Init,
    PreOperational,
    FatalError,
    Exception,
    Stopped,
    Running,
    RunTimeError
  };

  explicit TaskCore(TaskState initial_state = Stopped);
  virtual ~TaskCore();
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  virtual bool configure();
  virtual bool start();
  virtual bool stop();
  virtual bool cleanup();
  virtual bool recover();
  // Called from the update hook to signal a recoverable run-time error.
  void error();

  TaskState getTaskState() const { return state_.load(); }
  bool isConfigured() const;
  bool isRunning() const;
  bool inException() const { return getTaskState() == Exception; }
  bool inFatalError() const { return getTaskState() == FatalError; }
  bool inRunTimeError() const { return getTaskState() == RunTimeError; }

  static const char* stateName(TaskState s);

protected:
  virtual bool configureHook() { return true; }
  virtual bool startHook() { return true; }
  virtual void updateHook() {}
  virtual void errorHook() {}
  virtual void stopHook() {}
  virtual void cleanupHook() {}
  virtual void exceptionHook() {}
  // Asked, from another thread, to make a blocking update hook return.
  virtual bool breakUpdateHook() { return false; }

  // Used by TaskContext to start and stop its activity.
  virtual bool startActivity() { return true; }
  virtual bool stopActivity() { return true; }
  virtual std::string taskName() const { return "TaskCore"; }

private:
  friend class RTT::ExecutionEngine;
  // One step of the activity: the update (or error) hook while running.
  void runUpdate();
  // The exception path: stop hook (when coming from running), exception
  // hook, Exception state; FatalError when the exception hook throws.
  void enterException(bool fromRunning, const std::string& what);
  template <class F>
  bool guarded(const char* hook, F&& f, std::string& what);

  std::atomic<TaskState> state_;
  std::mutex transition_;
};

}  // namespace base
}  // namespace RTT

#endif
