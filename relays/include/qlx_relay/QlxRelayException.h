#ifndef QLX_RELAY_QLXRELAYEXCEPTION_H
#define QLX_RELAY_QLXRELAYEXCEPTION_H

#include <exception>
#include <string>

namespace qlx_utils
{
/** \brief A relay endpoint that cannot be set up: failed bind or connect, failed set-up step. */
class QlxRelayException : public std::exception
{
public:
  explicit QlxRelayException(const std::string& message) : message_(message) {}
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

}  // namespace qlx_utils

#endif
