#ifndef ROBOT_VARIABLES_ROBOT_VARIABLE_H
#define ROBOT_VARIABLES_ROBOT_VARIABLE_H

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Lets a registry hold variables of any value type. Nothing is ever deleted
// through it, so its destructor is protected and not virtual.
class RobotVariableDoubleProvider
{
public:
  virtual double getValueAsDouble() const = 0;

protected:
  RobotVariableDoubleProvider() = default;
  RobotVariableDoubleProvider(const RobotVariableDoubleProvider&) = default;
  RobotVariableDoubleProvider& operator=(const RobotVariableDoubleProvider&) = default;
  ~RobotVariableDoubleProvider() = default;
};

namespace robot_variable
{
// True for the six value types a robot variable may hold.
template <typename T>
struct IsRobotVariableType
  : std::integral_constant<bool, std::is_same<T, double>::value || std::is_same<T, float>::value ||
                                     std::is_same<T, int>::value || std::is_same<T, unsigned int>::value ||
                                     std::is_same<T, short>::value || std::is_same<T, unsigned short>::value>
{
};

// A named value with change callbacks. Created by a RobotVariableFactory and
// handed out as std::shared_ptr.
template <typename T>
class RobotVariable : public RobotVariableDoubleProvider
{
  static_assert(IsRobotVariableType<T>::value,
                "RobotVariable holds double, float, int, unsigned int, short or unsigned short");

public:
  explicit RobotVariable(std::string name) : name(std::move(name)), value(0) {}

  RobotVariable(const RobotVariable&) = delete;
  RobotVariable& operator=(const RobotVariable&) = delete;

  double getValueAsDouble() const override { return static_cast<double>(value); }

  virtual ~RobotVariable() = default;

  // Stores a value that differs from the stored one (NaN always differs,
  // -0.0 equals 0.0) and, when notify is true, runs the callbacks.
  virtual void set(T newValue, bool notify)
  {
    if (newValue == value)
    {
      return;
    }
    value = newValue;
    if (notify)
    {
      runCallbacks();
    }
  }

  virtual T get() const { return value; }

  // Appends a callback that set runs after storing a new value with notify.
  // During a run of the callbacks the new one waits in a list of its own,
  // so that the list the running callback lives in never moves.
  void addCallback(std::function<void()> callback)
  {
    if (running_ > 0)
    {
      added_.push_back(std::make_unique<std::function<void()>>(std::move(callback)));
      return;
    }
    takeAdded();
    callbacks.push_back(std::move(callback));
  }

protected:
  // Runs the callbacks in list order, each where it is stored: no copy. A
  // callback added during the run runs too; an empty slot throws
  // std::bad_function_call; an exception ends the run. A callback may set
  // its own variable again, which runs the list from the start inside the
  // running callback.
  void runCallbacks()
  {
    if (running_ == 0)
    {
      takeAdded();
    }
    Running running(running_);
    for (std::size_t i = 0;; ++i)
    {
      if (i < callbacks.size())
      {
        callbacks[i]();
      }
      else if (i - callbacks.size() < added_.size())
      {
        (*added_[i - callbacks.size()])();
      }
      else
      {
        break;
      }
      if (running_ == 1 && !added_.empty())
      {
        // No callback runs at this point: the additions can join the list.
        takeAdded();
      }
    }
  }

  std::string name;
  T value;
  std::vector<std::function<void()>> callbacks;

private:
  // Counts the runs in progress (a callback may set its own variable).
  struct Running
  {
    explicit Running(int& depth) : depth(depth) { ++depth; }
    ~Running() { --depth; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    int& depth;
  };

  // Appends the callbacks added during a run to the list. Only while no
  // callback runs.
  void takeAdded()
  {
    for (auto& callback : added_)
    {
      callbacks.push_back(std::move(*callback));
    }
    added_.clear();
  }

  int running_ = 0;
  // Callbacks added while callbacks run, in order, each in storage of its
  // own, so that adding one never moves those that may be running.
  std::vector<std::unique_ptr<std::function<void()>>> added_;
};

}  // namespace robot_variable

#endif
