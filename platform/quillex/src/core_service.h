#ifndef QUILLEX_CORE_SERVICE_H
#define QUILLEX_CORE_SERVICE_H

// What the core does with one request body: checks it, then runs it through
// the XML-RPC registry of the core's methods, or, for the listing, takes the
// resources to list. Thread-safe.

#include "core_registry.h"
#include "protocol.h"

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

  // What a request body asks of the core.
  struct Reply
  {
    std::string xml;       // the answer (the method's result or a fault), unless listing
    bool listing = false;  // a sound qlx.listResources call: answer it from snapshot()
  };
  Reply reply(const std::string& body) const;
  // The resources as they stand, for a listing (protocol::appendListAnswer).
  protocol::ResourceSnapshot snapshot() const { return registry_.snapshot(); }
  // The XML answer to a request body, a listing written out at once: for
  // callers that answer one request at a time (tests, the fuzzer); the
  // server bounds listings' memory itself.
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
