/*
 * Shared helpers: report forwards a category, a priority and a message to the common logger,
 * demangle turns a type_info name into readable C++, and reportSignatureMismatch builds the error
 * for an operation requested with the wrong signature.
 */
#include "Report.hpp"

#include <kelvo_common_logging/Logger.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace RTT
{
namespace internal
{
void report(const std::string& category, int priority, const std::string& message)
{
  KelvoCommonLogging::Logger::log(category, priority, message);
}

std::string demangle(const char* name)
{
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the unique_ptr frees it with std::free; on
  // any failure the mangled name is returned unchanged.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

void reportSignatureMismatch(const std::string& name, const std::string& wanted, const std::string& offered)
{
  report("rtt.OperationCaller", kError,
         "operation '" + name + "' has signature " + demangle(offered.c_str()) + ", not " + demangle(wanted.c_str()));
}
}  // namespace internal

namespace os
{
// Process setup and teardown hooks that do nothing; init always returns 0.
int __os_init(int, char**) { return 0; }
void __os_exit() {}
}  // namespace os
}  // namespace RTT
