/*
 * Does the relay's set-up against a core: lists its resources, maps each resource's shared-memory
 * object, takes watch handles and, on the mirroring side, creates or attaches matching local
 * resources. Errors from the core client (QLX::QLXException, girerr::error) and from the system
 * calls become RelayError, with the resource and the reason in the text. mirrorResources lists the
 * local core itself before it touches any resource. mapObjects and watchResources work on the
 * descriptions that listResources or mirrorResources produced.
 */
#include <qlxrelay/relay.h>

#include <xmlrpc-c/girerr.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qlxrelay
{
namespace
{
std::string systemText(int err) { return std::strerror(err); }
}  // namespace

void listResources(const QLX::QLXClient& core, std::vector<QLX::ResourceInfo>& infos, std::vector<std::string>& names)
{
  // Listing into a temporary and moving it only after success leaves infos and names untouched
  // when the listing throws.
  std::vector<QLX::ResourceInfo> listed;
  try
  {
    listed = core.listResources();
  }
  catch (const QLX::QLXException& e)
  {
    throw RelayError("cannot list the resources of the core at " + core.uri() + ": " + e.what());
  }
  catch (const girerr::error& e)
  {
    throw RelayError("cannot list the resources of the core at " + core.uri() + ": " + e.what());
  }
  infos = std::move(listed);
  names.clear();
  names.reserve(infos.size());
  for (const auto& info : infos)
    names.push_back(info.name);
}

void mapObjects(const std::vector<QLX::ResourceInfo>& infos, std::map<std::string, unsigned int>& sizes,
                std::map<std::string, void*>& mapped)
{
  for (const auto& info : infos)
  {
    const std::string& object = info.objectName;
    // The object name must be a slash followed by at least one character and no further slash, the
    // form shm_open takes portably: "/qlx_a" passes, "qlx_a" and "/a/b" are refused.
    if (object.size() < 2 || object[0] != '/' || object.find('/', 1) != std::string::npos)
      throw RelayError("resource '" + info.name + "' names no shared-memory object ('" + object + "')");
    // The resource must have bytes and fit in its object: 8 bytes in an object of 4 is refused.
    if (info.size <= 0 || info.objectSize < info.size)
      throw RelayError("resource '" + info.name + "' has " + std::to_string(info.size) + " bytes in an object of " +
                       std::to_string(info.objectSize));
    // mapped and sizes are keyed by object name, so a second resource on the same object is
    // refused instead of overwriting the first mapping's record.
    if (mapped.count(object))
      throw RelayError("resource '" + info.name + "' shares the object " + object + " with another resource");

    int fd = ::shm_open(object.c_str(), O_RDWR, 0);
    if (fd < 0)
      throw RelayError("cannot open the object " + object + " of resource '" + info.name + "': " + systemText(errno));
    struct stat st;
    // A failed fstat is reported like a short object. The descriptor is closed before the throw
    // because nothing else records it.
    if (::fstat(fd, &st) != 0 || st.st_size < info.objectSize)
    {
      ::close(fd);
      throw RelayError("the object " + object + " of resource '" + info.name + "' is smaller than its " +
                       std::to_string(info.objectSize) + " bytes");
    }
    const auto length = static_cast<std::size_t>(info.objectSize);
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is saved before close, which may change it.
    int err = errno;
    ::close(fd);
    if (address == MAP_FAILED)
      throw RelayError("cannot map the object " + object + " of resource '" + info.name + "': " + systemText(err));
    // The record is made only after a successful map, so every address kept here has a mapping to
    // undo. The whole object length is kept, which is the length munmap needs.
    mapped[object] = address;
    sizes[object] = static_cast<unsigned int>(length);
  }
}

std::vector<QLX::Resource> watchResources(const std::vector<QLX::ResourceInfo>& infos)
{
  std::vector<QLX::Resource> handles;
  handles.reserve(infos.size());
  for (const auto& info : infos)
  {
    try
    {
      // Each handle is built from its description. On a QLXException the handles already made go
      // with the local vector when the RelayError leaves the function.
      handles.emplace_back(info);
    }
    catch (const QLX::QLXException& e)
    {
      throw RelayError("cannot watch resource '" + info.name + "': " + e.what());
    }
  }
  return handles;
}

void mirrorResources(const std::vector<QLX::ResourceInfo>& remote, const QLX::QLXClient& localCore,
                     std::vector<QLX::ResourceInfo>& local, std::vector<std::string>& created,
                     std::vector<std::string>& attached)
{
  local.clear();
  created.clear();
  attached.clear();
  std::map<std::string, QLX::ResourceInfo> existing;
  std::vector<QLX::ResourceInfo> listed;
  std::vector<std::string> names;
  // A listing failure is already a RelayError here, outside the per-resource try below.
  listResources(localCore, listed, names);
  for (auto& info : listed)
    existing[info.name] = std::move(info);

  for (const auto& wanted : remote)
  {
    try
    {
      QLX::ResourceInfo have;
      auto found = existing.find(wanted.name);
      if (found == existing.end())
      {
        // The local resource is created from the remote description, and getInfo supplies the
        // local description that goes into local.
        have = localCore
                   .createResource(wanted.name, wanted.type, wanted.offset, wanted.size, wanted.byteOrder,
                                   wanted.description)
                   .getInfo();
        created.push_back(wanted.name);
      }
      else
      {
        have = found->second;
        // Only element type, size and byte order refuse an existing resource. Offset and
        // description of an attached one are taken as they are.
        if (have.type != wanted.type || have.size != wanted.size || have.byteOrder != wanted.byteOrder)
          throw RelayError("resource '" + wanted.name + "' exists locally as " + std::to_string(have.size) +
                           " bytes of " + have.type + " (" + have.byteOrder + " endian), remotely as " +
                           std::to_string(wanted.size) + " bytes of " + wanted.type + " (" + wanted.byteOrder +
                           " endian)");
        attached.push_back(wanted.name);
      }
      // Abstract entries are written only where missing or different, and local entries that the
      // remote lacks stay. have is updated so that local reflects the writes.
      for (const auto& kv : wanted.abstractInfo)
      {
        auto it = have.abstractInfo.find(kv.first);
        if (it == have.abstractInfo.end() || it->second != kv.second)
        {
          localCore.setAbstractInfo(wanted.name, kv.first, kv.second);
          have.abstractInfo[kv.first] = kv.second;
        }
      }
      // local follows the order of remote. After a throw, local, created and attached hold the
      // resources handled before the failing one.
      local.push_back(std::move(have));
    }
    catch (const QLX::QLXException& e)
    {
      throw RelayError("cannot mirror resource '" + wanted.name + "' in the core at " + localCore.uri() + ": " +
                       e.what());
    }
    catch (const girerr::error& e)
    {
      throw RelayError("cannot mirror resource '" + wanted.name + "' in the core at " + localCore.uri() + ": " +
                       e.what());
    }
  }
}

}  // namespace qlxrelay
