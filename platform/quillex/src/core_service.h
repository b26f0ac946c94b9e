#ifndef QUILLEX_CORE_SERVICE_H
#define QUILLEX_CORE_SERVICE_H

// What the core does with one request body: checks it, then runs it through
// the XML-RPC registry of the core's methods. Thread-safe.

#include "core_registry.h"

#include <xmlrpc-c/registry.hpp>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace QLX
{
// Counts refused requests and reports them on stderr, at most one line a
// second.
class RefusalLog
{
public:
  void note(const std::string& why);
  // Reports what was counted when the last line is a second old.
  void flush();

private:
  void reportLocked(std::chrono::steady_clock::time_point now);

  std::mutex mutex_;
  std::size_t count_ = 0;
  std::string latest_;
  std::chrono::steady_clock::time_point last_{};
};

class CoreService
{
public:
  CoreService(CoreRegistry& registry, const CoreLimits& limits, RefusalLog& log);

  // The XML answer to a request body: the method's result or a fault.
  std::string handle(const std::string& body) const;
  // A fault answer with the given text (kFaultInvalid unless said).
  static std::string fault(const std::string& text, int code);

  const CoreLimits& limits() const { return limits_; }
  RefusalLog& log() const { return log_; }

private:
  xmlrpc_c::registry methods_;
  CoreRegistry& registry_;
  CoreLimits limits_;
  RefusalLog& log_;
};

}  // namespace QLX

#endif
