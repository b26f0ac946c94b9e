#ifndef QLX_RELAY_QLXRELAYEXCEPTION_H
#define QLX_RELAY_QLXRELAYEXCEPTION_H

#include <exception>
#include <string>

namespace qlx_utils
{
/** \brief A relay endpoint that cannot be set up: failed bind or connect, failed set-up step.
 *  For a failed set-up step, cause() says what made it fail; it is left to
 *  the catcher to report (a program being stopped reports nothing). */
class QlxRelayException : public std::exception
{
public:
  explicit QlxRelayException(const std::string& message, const std::string& cause = std::string())
    : message_(message), cause_(cause)
  {
  }
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& cause() const noexcept { return cause_; }

private:
  std::string message_;
  std::string cause_;
};

}  // namespace qlx_utils

#endif
