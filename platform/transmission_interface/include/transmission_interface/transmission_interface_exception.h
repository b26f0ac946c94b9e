/*
 * Exception whose what() returns the message given at construction, as a pointer into its own
 * stored copy that lives as long as the exception.
 */
#ifndef TRANSMISSION_INTERFACE_TRANSMISSION_INTERFACE_EXCEPTION_H
#define TRANSMISSION_INTERFACE_TRANSMISSION_INTERFACE_EXCEPTION_H

#include <exception>
#include <string>

namespace transmission_interface
{
class TransmissionInterfaceException : public std::exception
{
public:
  explicit TransmissionInterfaceException(const std::string& message) : msg(message) {}
  const char* what() const noexcept override { return msg.c_str(); }

private:
  std::string msg;
};

}  // namespace transmission_interface

#endif
