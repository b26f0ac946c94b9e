#ifndef QUILLEX_QLXCLIENT_H
#define QUILLEX_QLXCLIENT_H

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace QLX
{
// The transport's exception: refusals of the core and local mapping failures.
// Transport failures (nothing listening, connection lost, no answer within
// ten seconds) surface as xmlrpc-c's girerr::error instead.
class QLXException : public std::runtime_error
{
public:
  explicit QLXException(const std::string& message) : std::runtime_error(message) {}
};

// Description of one named resource, as the core keeps it.
struct ResourceInfo
{
  std::string name;
  std::string type;       // element type: "float64", "float32", "int32", "uint32", "int16", "uint16"
  int offset = 0;         // stored and reported as given; places nothing
  int size = 0;           // bytes
  std::string byteOrder;  // "big" or "little"
  std::string description;
  std::map<std::string, std::string> abstractInfo;  // free key/value attributes

  // What a process needs to map the backing object itself:
  // shm_open(objectName.c_str(), O_RDWR, 0) and mmap of objectSize bytes.
  std::string objectName;
  int objectSize = 0;
};

namespace detail
{
struct Mapping;
}

// A handle on one mapped resource. Copies share the mapping, which lives as
// long as the last copy; the handle does not need its client.
class Resource
{
public:
  enum PtrDir
  {
    READ = 1,
    WRITE = 2
  };

  // Maps the object that the description names. Throws QLXException when it
  // cannot be mapped.
  explicit Resource(const ResourceInfo& info);

  // Address of the resource's first byte. The read and write views are the
  // same bytes; callers must not rely on that.
  void* getPtr(PtrDir dir) const
  {
    if (dir == READ)
      return readPtr_;
    if (dir == WRITE)
      return writePtr_;
    badDirection(dir);
  }

  // An abstract-info attribute as it was when this handle was made; throws
  // QLXException for a missing key.
  std::string getAbstractInfo(std::string key) const;

  const ResourceInfo& getInfo() const;

  // A handle whose read view is readFrom's bytes and whose write view is
  // writeTo's, as a transport with separate read and write buffers hands
  // out; description and attributes are readFrom's. For tests of code that
  // must keep the two views apart.
  static Resource withViews(const Resource& readFrom, const Resource& writeTo);

private:
  [[noreturn]] static void badDirection(int dir);

  void* readPtr_ = nullptr;
  void* writePtr_ = nullptr;
  std::shared_ptr<const detail::Mapping> mapping_;
  std::shared_ptr<const detail::Mapping> writeMapping_;  // set by withViews only
};

// A client of one QLXCore. Constructing it does not contact the server.
// Calls may be made from several threads; they are serialised.
class QLXClient
{
public:
  // uri: "http://host:port"; throws QLXException when it is not an HTTP URI.
  explicit QLXClient(const std::string& uri);
  ~QLXClient();
  QLXClient(const QLXClient&) = delete;
  QLXClient& operator=(const QLXClient&) = delete;

  const std::string& uri() const;

  // What a ping of the core found.
  enum class PingResult
  {
    Answered,      // a QLXCore answered
    NotListening,  // nothing accepts connections at the URI: no core runs there
    NoAnswer       // connections are accepted, but no core answered within about a
                   // second: a core busy with other clients, a stopped one, or another server
  };
  // Pings the core. Never throws; gives up after about a second, and as long
  // again to tell NotListening from NoAnswer.
  PingResult ping() const;

  // True when a QLXCore answers at the URI (ping() is Answered).
  bool alive() const;

  // Creates a zero-filled resource and maps it. Throws QLXException when the
  // name exists or the core refuses the arguments.
  Resource createResource(const std::string& name, const std::string& type, const int& offset, const int& size,
                          const std::string& byteOrder, const std::string& description) const;

  // Throw QLXException when there is no such resource.
  Resource getResource(const std::string& name) const;
  ResourceInfo getResourceInfo(const std::string& name) const;

  // Sets (adds or replaces) one abstract-info attribute of a resource.
  void setAbstractInfo(const std::string& name, const std::string& key, const std::string& value) const;

  // Every resource of the core, ordered by name.
  std::vector<ResourceInfo> listResources() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the core still serves what this process has mapped: the first
// mapping, among those of the Resource handles alive in this process, whose
// shared-memory object is no longer the one its name leads to (removed by a
// core that stopped, or replaced by a core that restarted), described in one
// sentence; empty when every mapping is current. Costs one stat() per live
// mapping; never throws.
std::string staleMapping();

// The URI of the shared-memory server on the local machine:
// "http://127.0.0.1:11312", or the value of QLX_CORE_URI when that is set.
std::string localCoreUri();

}  // namespace QLX

#endif
