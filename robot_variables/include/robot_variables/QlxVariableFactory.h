/*
 * Turns the base factory's six creation hooks into shared-memory variables that all use the one
 * borrowed client and are always declared big-endian. The base makeVariable checks and records the
 * name, then reaches one of these overrides through its create, and each override forwards to
 * make. The QlxVariable that make builds either creates the resource or attaches to one that
 * already exists. A null client gets past this constructor and is only refused as each variable is
 * built.
 */
#ifndef ROBOT_VARIABLES_QLX_VARIABLE_FACTORY_H
#define ROBOT_VARIABLES_QLX_VARIABLE_FACTORY_H

#include <quillex/QLXClient.h>
#include <robot_variables/QlxVariable.h>
#include <robot_variables/RobotVariableFactory.h>

#include <memory>
#include <string>
#include <utility>

namespace robot_variable_qlx
{
// Makes shared-memory robot variables on one transport client, which it
// borrows. A null client is only noticed when a variable is made.
class QlxVariableFactory : public robot_variable::RobotVariableFactory
{
public:
  explicit QlxVariableFactory(QLX::QLXClient* client) : client(client) {}

  ~QlxVariableFactory() override = default;

  std::shared_ptr<robot_variable::RobotVariable<double>> makeDoubleVariable(std::string name) override
  {
    return make<double>(std::move(name));
  }
  std::shared_ptr<robot_variable::RobotVariable<float>> makeFloatVariable(std::string name) override
  {
    return make<float>(std::move(name));
  }
  std::shared_ptr<robot_variable::RobotVariable<int>> makeInt32Variable(std::string name) override
  {
    return make<int>(std::move(name));
  }
  std::shared_ptr<robot_variable::RobotVariable<unsigned int>> makeUnsignedInt32Variable(std::string name) override
  {
    return make<unsigned int>(std::move(name));
  }
  std::shared_ptr<robot_variable::RobotVariable<short>> makeInt16Variable(std::string name) override
  {
    return make<short>(std::move(name));
  }
  std::shared_ptr<robot_variable::RobotVariable<unsigned short>> makeUnsignedInt16Variable(std::string name) override
  {
    return make<unsigned short>(std::move(name));
  }

protected:
  QLX::QLXClient* client;

private:
  template <typename T>
  std::shared_ptr<robot_variable::RobotVariable<T>> make(std::string name)
  {
    // "big" matches the byte order that QlxVariable demands when it attaches to an existing
    // resource. An exception from the variable's constructor leaves make before the base class
    // registers the name.
    return std::make_shared<QlxVariable<T>>(std::move(name), client, "big");
  }
};

}  // namespace robot_variable_qlx

#endif
