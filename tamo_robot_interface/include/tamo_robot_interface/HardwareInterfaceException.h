#ifndef TAMO_ROBOT_INTERFACE_HARDWARE_INTERFACE_EXCEPTION_H
#define TAMO_ROBOT_INTERFACE_HARDWARE_INTERFACE_EXCEPTION_H

#include <exception>
#include <string>

// Configuration errors of the robot interface and of the simulation bridge.
// Not to be confused with ros_control's hardware_interface::HardwareInterfaceException.
class HardwareInterfaceException : public std::exception
{
public:
  explicit HardwareInterfaceException(const std::string& message) : msg(message) {}
  const char* what() const noexcept override { return msg.c_str(); }

private:
  std::string msg;
};

#endif
