#include "core_registry.h"

#include "protocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace QLX
{
namespace
{
// Where Linux keeps POSIX shared-memory objects.
const char* const kShmFolder = "/dev/shm";

std::string errnoText(int err)
{
  return std::strerror(err);
}
}  // namespace

CoreRegistry::CoreRegistry(const std::string& prefix) : prefix_(prefix)
{
  if (!protocol::validPrefix(prefix))
    throw std::runtime_error("invalid object prefix '" + prefix + "' (1 to 32 of A-Z a-z 0-9 -)");
}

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
  std::string lead = prefix_ + ".";
  if (DIR* dir = ::opendir(kShmFolder))
  {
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
  std::string problem = protocol::nameProblem(name);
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
  std::string object = protocol::objectName(prefix_, name);
  if (object.size() - 1 > NAME_MAX)
    throw CoreRefusal(protocol::kFaultInvalid, "cannot create resource '" + name + "': name is too long once encoded");

  std::lock_guard<std::mutex> lock(mutex_);
  if (resources_.count(name))
    throw CoreRefusal(protocol::kFaultExists, "resource '" + name + "' already exists");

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

  ResourceInfo info;
  info.name = name;
  info.type = type;
  info.offset = offset;
  info.size = size;
  info.byteOrder = byteOrder;
  info.description = description;
  info.objectName = object;
  info.objectSize = size;
  resources_[name] = info;
  return info;
}

ResourceInfo CoreRegistry::info(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = resources_.find(name);
  if (it == resources_.end())
    throw CoreRefusal(protocol::kFaultNotFound, "no resource '" + name + "'");
  return it->second;
}

ResourceInfo CoreRegistry::setAbstractInfo(const std::string& name, const std::string& key, const std::string& value)
{
  if (key.empty())
    throw CoreRefusal(protocol::kFaultInvalid, "cannot set abstract info of '" + name + "': empty key");
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = resources_.find(name);
  if (it == resources_.end())
    throw CoreRefusal(protocol::kFaultNotFound, "no resource '" + name + "'");
  it->second.abstractInfo[key] = value;
  return it->second;
}

std::vector<ResourceInfo> CoreRegistry::list() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ResourceInfo> out;
  out.reserve(resources_.size());
  for (const auto& kv : resources_)
    out.push_back(kv.second);
  return out;
}

int CoreRegistry::removeAll()
{
  if (removing_.exchange(true))
    return 0;
  mutex_.lock();  // never released: no request may create after this
  int removed = 0;
  for (const auto& kv : resources_)
    if (::shm_unlink(kv.second.objectName.c_str()) == 0)
      ++removed;
  if (lockFd_ >= 0)
  {
    ::shm_unlink(("/" + prefix_).c_str());
    ::close(lockFd_);
    lockFd_ = -1;
  }
  return removed;
}

}  // namespace QLX
