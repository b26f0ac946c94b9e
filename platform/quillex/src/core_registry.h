#ifndef QUILLEX_CORE_REGISTRY_H
#define QUILLEX_CORE_REGISTRY_H

#include <quillex/QLXClient.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace QLX
{
// A refusal of the core: a fault code of the protocol and its text.
class CoreRefusal : public std::runtime_error
{
public:
  CoreRefusal(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

// The core's resources: one POSIX shared-memory object each, named from the
// prefix and the resource name. Thread-safe. Resources are only ever added;
// removeAll() is for the core's exit.
class CoreRegistry
{
public:
  explicit CoreRegistry(const std::string& prefix);

  // Claims the prefix for this process (an flock on the object "/<prefix>")
  // and removes objects left under it by a core that did not exit cleanly.
  // Returns how many it removed; throws std::runtime_error when another
  // live core holds the prefix.
  int claimPrefix();

  ResourceInfo create(const std::string& name, const std::string& type, int offset, int size,
                      const std::string& byteOrder, const std::string& description);
  ResourceInfo info(const std::string& name) const;
  ResourceInfo setAbstractInfo(const std::string& name, const std::string& key, const std::string& value);
  std::vector<ResourceInfo> list() const;

  // Unlinks every object of the registry and the prefix claim, and keeps the
  // registry locked from then on (the process is about to end). Returns the
  // number of resource objects removed.
  int removeAll();

private:
  std::string prefix_;
  mutable std::mutex mutex_;
  std::map<std::string, ResourceInfo> resources_;
  int lockFd_ = -1;
  std::atomic<bool> removing_{ false };
};

}  // namespace QLX

#endif
