#ifndef ROBOT_VARIABLES_ROBOT_VARIABLE_H
#define ROBOT_VARIABLES_ROBOT_VARIABLE_H

#include <functional>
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
  void addCallback(std::function<void()> callback) { callbacks.push_back(std::move(callback)); }

protected:
  // Runs the callbacks in list order. A callback added during the run runs
  // too; an empty slot throws std::bad_function_call; an exception ends the
  // run. Each callback runs from a copy, so that a callback that appends one
  // is not moved away by the vector while it runs.
  void runCallbacks()
  {
    for (std::size_t i = 0; i < callbacks.size(); ++i)
    {
      const std::function<void()> callback = callbacks[i];
      callback();
    }
  }

  std::string name;
  T value;
  std::vector<std::function<void()>> callbacks;
};

}  // namespace robot_variable

#endif
