#ifndef HARDWARE_INTERFACE_HARDWARE_INTERFACE_EXCEPTION_H
#define HARDWARE_INTERFACE_HARDWARE_INTERFACE_EXCEPTION_H

#include <exception>
#include <string>

namespace hardware_interface
{
// Thrown for misuse of handles and resource managers (null data, unknown names).
class HardwareInterfaceException : public std::exception
{
public:
  explicit HardwareInterfaceException(const std::string& message) : msg(message) {}
  const char* what() const noexcept override { return msg.c_str(); }

private:
  std::string msg;
};

}  // namespace hardware_interface

#endif
