#ifndef ROBOT_VARIABLES_ROBOT_VARIABLE_EXCEPTIONS_H
#define ROBOT_VARIABLES_ROBOT_VARIABLE_EXCEPTIONS_H

#include <exception>

namespace robot_variable
{
// Thrown by RobotVariableFactory::makeVariable for a name that the factory has
// already handed out.
class RobotVariableAlreadyExistsException : public std::exception
{
public:
  const char* what() const noexcept override { return "Can't create multiple robot variables with the same name!"; }
};

// Thrown by users of the factory when they are handed none.
class RobotVariableFactoryNullException : public std::exception
{
public:
  const char* what() const noexcept override { return "Robot variable factory is null!"; }
};

}  // namespace robot_variable

#endif
