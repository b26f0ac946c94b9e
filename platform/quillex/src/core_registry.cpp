/*
 * Keeps the core's resources. Each create checks the request against the protocol and CoreLimits,
 * makes a zero-filled shared-memory object readable only by this user, and records its description
 * in a name-keyed map under one mutex. Every resource is charged bytes against maxTotalBytes: its
 * size, name, description, abstract info and fixed overheads. stored_ holds the sum as resources
 * are added and their abstract info changes. claimPrefix() takes an flock on "/<prefix>" and
 * removes a dead core's leftovers. removeAll() unlinks everything and leaves the mutex locked for
 * good.
 */
#include "core_registry.h"

#include "protocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>

namespace QLX
{
namespace
{
// Where Linux keeps POSIX shared-memory objects.
const char* const kShmFolder = "/dev/shm";

std::string errnoText(int err) { return std::strerror(err); }

std::string n(std::size_t v) { return std::to_string(v); }
}  // namespace

// With the defaults: 6 * (200 + max(4096, 16384)) + 8192 = 6 * 16584 + 8192 = 107696 bytes.
std::size_t CoreLimits::maxRequestBytes() const
{
  // XML escapes a byte as at most six ("&#x0d;"); the rest is the call's markup.
  return 6 * (maxNameLength + std::max(maxDescription, maxAbstractInfo)) + 8192;
}

// With the defaults: 6 * 67108864 + 2048 * 16384 + 4096 = 436211712 bytes.
std::size_t CoreLimits::maxAnswerBytes() const
{
  // Escaped text of everything stored, plus each resource's markup.
  return 6 * maxTotalBytes + 2048 * maxResources + 4096;
}

// Returns the text of the first check that fails. The name bound is NAME_MAX because the name
// becomes part of a file name under /dev/shm.
std::string CoreLimits::problem() const
{
  const std::size_t most = protocol::kMaxAnswerBytes;
  if (maxNameLength < 1 || maxNameLength > NAME_MAX)
    return "the name length limit must be 1 to " + n(NAME_MAX) + " bytes";
  if (maxResourceSize < 1 || maxResourceSize > static_cast<std::size_t>(INT_MAX))
    return "the resource size limit must be 1 to " + n(INT_MAX) + " bytes";
  if (maxResources < 1)
    return "the resource count limit must be at least 1";
  if (maxDescription > most / 16 || maxAbstractInfo > most / 16)
    return "the description and abstract-info limits must be at most " + n(most / 16) + " bytes";
  // maxTotalBytes and maxResources are bounded before maxAnswerBytes() is evaluated, so its
  // products are computed only from values no larger than most.
  if (maxTotalBytes > most || maxResources > most || maxAnswerBytes() > most)
    return "the total-bytes and resource-count limits allow a listing larger than the " + n(most) +
           " bytes that clients accept";
  return "";
}

CoreRegistry::CoreRegistry(const std::string& prefix, const CoreLimits& limits) : prefix_(prefix), limits_(limits)
{
  if (!protocol::validPrefix(prefix))
    throw std::runtime_error("invalid object prefix '" + prefix + "' (1 to 32 of A-Z a-z 0-9 -)");
}

// Creates the lock object if it is missing. LOCK_NB makes a second core fail at once instead of
// waiting. lockFd_ keeps the descriptor, and with it the lock, open until removeAll().
int CoreRegistry::claimPrefix()
{
  std::string lockName = "/" + prefix_;
  int fd = ::shm_open(lockName.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0)
    throw std::runtime_error("cannot open the prefix lock " + lockName + ": " + errnoText(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
  {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
      throw std::runtime_error("another QLXCore already uses the object prefix '" + prefix_ +
                               "'; give this one another --prefix");
    throw std::runtime_error("cannot lock the prefix lock " + lockName + ": " + errnoText(err));
  }
  lockFd_ = fd;

  // Objects under a claimed prefix can only be leftovers of a core that died.
  int removed = 0;
  // The trailing dot keeps prefix "ab" from matching "abc.x" and from matching the lock object
  // "ab" itself.
  std::string lead = prefix_ + ".";
  if (DIR* dir = ::opendir(kShmFolder))
  {
    // Names are gathered first and unlinked only after closedir(), so the directory is not changed
    // while it is read. Only successful unlinks are counted.
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir))
    {
      std::string entry = e->d_name;
      if (entry.compare(0, lead.size(), lead) == 0)
        stale.push_back(entry);
    }
    ::closedir(dir);
    for (const auto& entry : stale)
      if (::shm_unlink(("/" + entry).c_str()) == 0)
        ++removed;
  }
  return removed;
}

ResourceInfo CoreRegistry::create(const std::string& name, const std::string& type, int offset, int size,
                                  const std::string& byteOrder, const std::string& description)
{
  // The checks that need no shared state come before the lock, in order. For example, an element
  // type of 8 bytes with size 4 is refused as not holding one element.
  std::string problem = protocol::nameProblem(name, limits_.maxNameLength);
  if (!problem.empty())
    throw CoreRefusal(protocol::kFaultInvalid, "cannot create resource: " + problem);
  std::size_t element = protocol::elementSize(type);
  if (element == 0)
    throw CoreRefusal(protocol::kFaultInvalid, "cannot create resource '" + name + "': unknown element type '" + type +
                                                   "' (float64, float32, int32, uint32, int16, uint16)");
  if (size <= 0)
    throw CoreRefusal(protocol::kFaultInvalid,
                      "cannot create resource '" + name + "': size " + std::to_string(size) + " is not positive");
  if (static_cast<std::size_t>(size) < element)
    throw CoreRefusal(protocol::kFaultInvalid, "cannot create resource '" + name + "': size " + std::to_string(size) +
                                                   " does not hold one " + type + " element (" +
                                                   std::to_string(element) + " bytes)");
  if (offset < 0)
    throw CoreRefusal(protocol::kFaultInvalid,
                      "cannot create resource '" + name + "': offset " + std::to_string(offset) + " is negative");
  if (byteOrder != "big" && byteOrder != "little")
    throw CoreRefusal(protocol::kFaultInvalid,
                      "cannot create resource '" + name + "': byte order '" + byteOrder + "' is not big or little");
  if (static_cast<std::size_t>(size) > limits_.maxResourceSize)
    throw CoreRefusal(protocol::kFaultLimit, "cannot create resource '" + name + "': size " + n(size) +
                                                 " is larger than the limit of " + n(limits_.maxResourceSize) +
                                                 " bytes (QLXCore --max-resource-size)");
  if (description.size() > limits_.maxDescription)
    throw CoreRefusal(protocol::kFaultLimit, "cannot create resource '" + name + "': description of " +
                                                 n(description.size()) + " bytes is longer than the limit of " +
                                                 n(limits_.maxDescription) + " (QLXCore --max-description)");
  std::string object = protocol::objectName(prefix_, name);
  // Object names begin with '/', which is not part of the file name that NAME_MAX bounds.
  if (object.size() - 1 > NAME_MAX)
    throw CoreRefusal(protocol::kFaultInvalid, "cannot create resource '" + name + "': name is too long once encoded");

  ResourceInfo info;
  info.name = name;
  info.type = type;
  info.offset = offset;
  info.size = size;
  info.byteOrder = byteOrder;
  info.description = description;
  info.objectName = object;
  info.objectSize = size;

  // The duplicate, count and total checks and the insert all happen under one lock, so two
  // concurrent creates cannot both pass them.
  std::lock_guard<std::mutex> lock(mutex_);
  if (resources_.count(name))
    throw CoreRefusal(protocol::kFaultExists, "resource '" + name + "' already exists");
  if (resources_.size() >= limits_.maxResources)
    throw CoreRefusal(protocol::kFaultLimit, "cannot create resource '" + name + "': the core holds " +
                                                 n(resources_.size()) +
                                                 " resources, its limit (QLXCore --max-resources)");
  // Example: size 1024, name "pose" and no description or abstract info cost 1024 + 4 + 256 = 1284
  // bytes.
  std::size_t cost = charge(info);
  if (stored_ + cost > limits_.maxTotalBytes)
    throw CoreRefusal(protocol::kFaultLimit,
                      "cannot create resource '" + name + "': it would bring the bytes stored to " + n(stored_ + cost) +
                          ", over the limit of " + n(limits_.maxTotalBytes) + " (QLXCore --max-total-bytes)");

  // O_EXCL makes an existing object with this name a system fault instead of reusing it.
  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0)
    throw CoreRefusal(protocol::kFaultSystem,
                      "cannot create shared-memory object " + object + " for '" + name + "': " + errnoText(errno));
  // The mode must not depend on the umask; ftruncate fills with zeros.
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, size) != 0)
  {
    int err = errno;
    ::close(fd);
    ::shm_unlink(object.c_str());
    throw CoreRefusal(protocol::kFaultSystem,
                      "cannot size shared-memory object " + object + " for '" + name + "': " + errnoText(err));
  }
  ::close(fd);

  // The entry is recorded and charged only after the object exists at its full size.
  resources_[name] = std::make_shared<const ResourceInfo>(info);
  stored_ += cost;
  return info;
}

ResourceInfo CoreRegistry::info(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = resources_.find(name);
  if (it == resources_.end())
    throw CoreRefusal(protocol::kFaultNotFound, "no resource '" + name + "'");
  return *it->second;
}

// Changes a copy and checks the limits on it. On success it swaps in a new shared description, so
// snapshots still holding the old one are left as they were.
ResourceInfo CoreRegistry::setAbstractInfo(const std::string& name, const std::string& key, const std::string& value)
{
  if (key.empty())
    throw CoreRefusal(protocol::kFaultInvalid, "cannot set abstract info of '" + name + "': empty key");
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = resources_.find(name);
  if (it == resources_.end())
    throw CoreRefusal(protocol::kFaultNotFound, "no resource '" + name + "'");
  ResourceInfo changed = *it->second;
  changed.abstractInfo[key] = value;
  std::size_t bytes = attributeBytes(changed);
  if (bytes > limits_.maxAbstractInfo)
    throw CoreRefusal(protocol::kFaultLimit, "cannot set abstract info '" + key + "' of '" + name +
                                                 "': its abstract information would grow to " + n(bytes) +
                                                 " bytes, over the limit of " + n(limits_.maxAbstractInfo) +
                                                 " (QLXCore --max-abstract-info)");
  // Example: the 1284-byte resource above gains key "k" with value "v": 2 bytes plus 64 of
  // overhead, so after is 1350. Replacing a key with a shorter value can make after smaller.
  std::size_t before = charge(*it->second), after = charge(changed);
  // Only growth is checked against the total; shrinking is always allowed.
  if (after > before && stored_ + (after - before) > limits_.maxTotalBytes)
    throw CoreRefusal(protocol::kFaultLimit, "cannot set abstract info '" + key + "' of '" + name +
                                                 "': it would bring the bytes stored to " +
                                                 n(stored_ + after - before) + ", over the limit of " +
                                                 n(limits_.maxTotalBytes) + " (QLXCore --max-total-bytes)");
  stored_ = stored_ - before + after;
  it->second = std::make_shared<const ResourceInfo>(std::move(changed));
  return *it->second;
}

// Copies only the pointers under the lock, so the lock is held briefly whatever the descriptions'
// size.
std::vector<std::shared_ptr<const ResourceInfo>> CoreRegistry::snapshot() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<const ResourceInfo>> out;
  out.reserve(resources_.size());
  for (const auto& kv : resources_)
    out.push_back(kv.second);
  return out;
}

std::size_t CoreRegistry::storedBytes() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return stored_;
}

std::size_t CoreRegistry::attributeBytes(const ResourceInfo& info)
{
  std::size_t bytes = 0;
  for (const auto& kv : info.abstractInfo)
    bytes += kv.first.size() + kv.second.size();
  return bytes;
}

// Both create() and setAbstractInfo() use this, which keeps stored_ equal to the sum of the
// charges of the current descriptions.
std::size_t CoreRegistry::charge(const ResourceInfo& info)
{
  return static_cast<std::size_t>(info.size) + info.name.size() + info.description.size() + attributeBytes(info) +
         CoreLimits::kResourceOverhead + CoreLimits::kAttributeOverhead * info.abstractInfo.size();
}

int CoreRegistry::removeAll()
{
  // A second call returns 0 at once instead of blocking forever on the mutex that the first call
  // keeps.
  if (removing_.exchange(true))
    return 0;
  mutex_.lock();  // never released: no request may create after this
  int removed = 0;
  for (const auto& kv : resources_)
    if (::shm_unlink(kv.second->objectName.c_str()) == 0)
      ++removed;
  // Unlinking "/<prefix>" and closing the descriptor releases the flock, so another core can claim
  // the prefix.
  if (lockFd_ >= 0)
  {
    ::shm_unlink(("/" + prefix_).c_str());
    ::close(lockFd_);
    lockFd_ = -1;
  }
  return removed;
}

}  // namespace QLX
