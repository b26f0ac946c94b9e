/*
 * Implements both actuator bases: each constructor aims the six state and command pointers at its
 * own storage, and getAttribute hands out three pointers per interface name. "stateData" gives the
 * state trio; each command name gives that command's slot in place of the matching state value,
 * plus the other two state values, so a handle reads two states and writes one command. Any other
 * name throws. The Talvex base stores each value as element 0 of a vector rather than in a plain
 * member.
 */
#include <tamo_robot_interface/BaseJointActuator.h>
#include <tamo_robot_interface/BaseTalvexJointActuator.h>

#include <hardware_interface/hardware_interface_exception.h>

namespace robot_hardware_interface
{
namespace
{
// Marked noreturn so that each getAttribute can end with this call and needs no return statement
// after it.
[[noreturn]] void unknownAttribute(const std::string& attribute)
{
  throw hardware_interface::HardwareInterfaceException("Attribute '" + attribute + "' not recognized.");
}
}  // namespace

BaseJointActuator::BaseJointActuator()
  : statePositionPtr(&position),
    stateVelocityPtr(&velocity),
    stateEffortPtr(&effort),
    positionCommandPtr(&positionCommand),
    velocityCommandPtr(&velocityCommand),
    effortCommandPtr(&effortCommand)
{
}

std::vector<double*> BaseJointActuator::getAttribute(const std::string& attribute)
{
  // Goes through the pointers, which a subclass may have aimed elsewhere; the command cases below
  // take member addresses directly.
  if (attribute == "stateData")
    return { statePositionPtr, stateVelocityPtr, stateEffortPtr };
  if (attribute == "positionCommand")
    return { &positionCommand, &velocity, &effort };
  if (attribute == "velocityCommand")
    return { &position, &velocityCommand, &effort };
  if (attribute == "effortCommand")
    return { &position, &velocity, &effortCommand };
  unknownAttribute(attribute);
}

BaseTalvexJointActuator::BaseTalvexJointActuator()
{
  position.push_back(0.0);
  velocity.push_back(0.0);
  effort.push_back(0.0);
  effortCommand.push_back(0.0);
  velocityCommand.push_back(0.0);
  positionCommand.push_back(0.0);
  // Taken only after each vector holds its element; a later growth that reallocates a vector would
  // move the element these point at.
  statePositionPtr = &position[0];
  stateVelocityPtr = &velocity[0];
  stateEffortPtr = &effort[0];
  positionCommandPtr = &positionCommand[0];
  velocityCommandPtr = &velocityCommand[0];
  effortCommandPtr = &effortCommand[0];
}

std::vector<double*> BaseTalvexJointActuator::getAttribute(const std::string& attribute)
{
  if (attribute == "stateData")
    return { statePositionPtr, stateVelocityPtr, stateEffortPtr };
  // data() is element 0 of each vector, the same slot the constructor aimed the pointers at.
  if (attribute == "positionCommand")
    return { positionCommand.data(), velocity.data(), effort.data() };
  if (attribute == "velocityCommand")
    return { position.data(), velocityCommand.data(), effort.data() };
  if (attribute == "effortCommand")
    return { position.data(), velocity.data(), effortCommand.data() };
  unknownAttribute(attribute);
}

}  // namespace robot_hardware_interface
