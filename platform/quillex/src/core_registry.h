#ifndef QUILLEX_CORE_REGISTRY_H
#define QUILLEX_CORE_REGISTRY_H

#include <quillex/QLXClient.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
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

// What the core lets clients store. Every resource also counts
// kResourceOverhead bytes and every abstract-info attribute
// kAttributeOverhead bytes against maxTotalBytes, for the bookkeeping
// around them.
struct CoreLimits
{
  static constexpr std::size_t kResourceOverhead = 256;
  static constexpr std::size_t kAttributeOverhead = 64;

  std::size_t maxNameLength = 200;         // bytes of a resource name
  std::size_t maxDescription = 4096;       // bytes of a description
  std::size_t maxAbstractInfo = 16384;     // bytes of one resource's keys and values
  std::size_t maxResourceSize = 1u << 20;  // bytes of one resource
  std::size_t maxResources = 16384;        // resources of the core
  std::size_t maxTotalBytes = 64u << 20;   // resources' bytes, names, descriptions, abstract info

  // Largest request body that the caps can call for.
  std::size_t maxRequestBytes() const;
  // Bound on the largest answer (the listing of a full core, HTTP header
  // included); listings being built or sent share this many bytes.
  std::size_t maxAnswerBytes() const;
  // Empty when the caps fit together, else why not.
  std::string problem() const;
};

// The core's resources: one POSIX shared-memory object each, named from the
// prefix and the resource name. Thread-safe. Resources are only ever added;
// removeAll() is for the core's exit.
class CoreRegistry
{
public:
  explicit CoreRegistry(const std::string& prefix, const CoreLimits& limits = CoreLimits());

  // Claims the prefix for this process (an flock on the object "/<prefix>")
  // and removes objects left under it by a core that did not exit cleanly.
  // Returns how many it removed; throws std::runtime_error when another
  // live core holds the prefix.
  int claimPrefix();

  ResourceInfo create(const std::string& name, const std::string& type, int offset, int size,
                      const std::string& byteOrder, const std::string& description);
  ResourceInfo info(const std::string& name) const;
  ResourceInfo setAbstractInfo(const std::string& name, const std::string& key, const std::string& value);
  // The descriptions as they stand, shared with the registry: taken at once
  // under the lock, whatever their size. A later change replaces a
  // description in the registry and leaves the snapshot's as it was.
  std::vector<std::shared_ptr<const ResourceInfo>> snapshot() const;

  // Unlinks every object of the registry and the prefix claim, and keeps the
  // registry locked from then on (the process is about to end). Returns the
  // number of resource objects removed.
  int removeAll();

  // Bytes counted against CoreLimits::maxTotalBytes so far.
  std::size_t storedBytes() const;

private:
  static std::size_t attributeBytes(const ResourceInfo& info);
  static std::size_t charge(const ResourceInfo& info);

  std::string prefix_;
  CoreLimits limits_;
  std::size_t stored_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ResourceInfo>> resources_;
  int lockFd_ = -1;
  std::atomic<bool> removing_{ false };
};

}  // namespace QLX

#endif
