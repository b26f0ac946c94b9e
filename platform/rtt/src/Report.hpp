#ifndef RTT_SRC_REPORT_HPP
#define RTT_SRC_REPORT_HPP

#include <string>

namespace RTT
{
namespace internal
{
enum
{
  kError = 300,
  kWarning = 400,
  kInfo = 600
};
// One report of the toolkit, through the common logging library.
void report(const std::string& category, int priority, const std::string& message);
std::string demangle(const char* name);
}  // namespace internal
}  // namespace RTT

#endif
