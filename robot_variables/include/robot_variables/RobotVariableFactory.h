#ifndef ROBOT_VARIABLES_ROBOT_VARIABLE_FACTORY_H
#define ROBOT_VARIABLES_ROBOT_VARIABLE_FACTORY_H

#include <robot_variables/RobotVariable.h>
#include <robot_variables/RobotVariableExceptions.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace robot_variable
{
// Creates robot variables and remembers every name it handed out, so that no
// two variables of one factory share a name. The registry holds plain,
// non-owning pointers and only grows.
class RobotVariableFactory
{
public:
  RobotVariableFactory() = default;
  RobotVariableFactory(const RobotVariableFactory&) = delete;
  RobotVariableFactory& operator=(const RobotVariableFactory&) = delete;

  virtual ~RobotVariableFactory() = default;

  // Creation without registration; users call makeVariable.
  virtual std::shared_ptr<RobotVariable<double>> makeDoubleVariable(std::string name)
  {
    return std::make_shared<RobotVariable<double>>(std::move(name));
  }
  virtual std::shared_ptr<RobotVariable<float>> makeFloatVariable(std::string name)
  {
    return std::make_shared<RobotVariable<float>>(std::move(name));
  }
  virtual std::shared_ptr<RobotVariable<int>> makeInt32Variable(std::string name)
  {
    return std::make_shared<RobotVariable<int>>(std::move(name));
  }
  virtual std::shared_ptr<RobotVariable<unsigned int>> makeUnsignedInt32Variable(std::string name)
  {
    return std::make_shared<RobotVariable<unsigned int>>(std::move(name));
  }
  virtual std::shared_ptr<RobotVariable<short>> makeInt16Variable(std::string name)
  {
    return std::make_shared<RobotVariable<short>>(std::move(name));
  }
  virtual std::shared_ptr<RobotVariable<unsigned short>> makeUnsignedInt16Variable(std::string name)
  {
    return std::make_shared<RobotVariable<unsigned short>>(std::move(name));
  }

  // Creates a variable of type T named name and registers the name. Throws
  // RobotVariableAlreadyExistsException, before creating anything, when the
  // name was handed out before (whatever its type, even if that variable is
  // gone); an exception of the creation passes unchanged and leaves the name
  // free.
  template <typename T>
  std::shared_ptr<RobotVariable<T>> makeVariable(std::string name)
  {
    static_assert(IsRobotVariableType<T>::value,
                  "makeVariable creates double, float, int, unsigned int, short or unsigned short variables");
    if (registry.count(name) != 0)
    {
      throw RobotVariableAlreadyExistsException();
    }
    std::shared_ptr<RobotVariable<T>> variable = create<T>(name);
    registry[std::move(name)] = variable.get();
    return variable;
  }

protected:
  std::map<std::string, RobotVariableDoubleProvider*> registry;

private:
  template <typename T>
  std::shared_ptr<RobotVariable<T>> create(std::string name)
  {
    if constexpr (std::is_same<T, double>::value)
      return makeDoubleVariable(std::move(name));
    else if constexpr (std::is_same<T, float>::value)
      return makeFloatVariable(std::move(name));
    else if constexpr (std::is_same<T, int>::value)
      return makeInt32Variable(std::move(name));
    else if constexpr (std::is_same<T, unsigned int>::value)
      return makeUnsignedInt32Variable(std::move(name));
    else if constexpr (std::is_same<T, short>::value)
      return makeInt16Variable(std::move(name));
    else
      return makeUnsignedInt16Variable(std::move(name));
  }
};

}  // namespace robot_variable

#endif
