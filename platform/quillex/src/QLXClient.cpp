/*
 * Client side of a core reached by XML-RPC over HTTP. QLXClient turns each request into an RPC to
 * the core's endpoint and turns the resource descriptions it gets back into Resource objects. Each
 * Resource maps the named POSIX shared-memory object read-write through a detail::Mapping, which
 * unmaps when it is destroyed and is listed in a process-wide registry while it lives.
 * staleMapping() walks that registry to find a mapped object that has since been removed or
 * replaced. Calls share one lazily made transport under a mutex, and callWithin bounds each one
 * with its own deadline. ping() uses a fresh short-lived transport and, when no answer comes,
 * probes the TCP port to tell a busy core from an absent one.
 */
#include <quillex/QLXClient.h>

#include "protocol.h"

#include <xmlrpc-c/base.h>
#include <xmlrpc-c/client.hpp>
#include <xmlrpc-c/client_transport.hpp>
#include <xmlrpc-c/girerr.hpp>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace QLX
{
// ---------------------------------------------------------------- Resource

namespace detail
{
// The process's live mappings, for staleMapping().
struct MappingRegistry
{
  std::mutex mutex;
  std::set<const Mapping*> live;
};

MappingRegistry& mappings()
{
  // Allocated and never deleted, so a ~Mapping that runs during static destruction can still lock
  // the mutex and erase itself from the set.
  static MappingRegistry* registry = new MappingRegistry;  // outlives every static Resource
  return *registry;
}

// One mmap of a resource's object, plus the device and inode seen when it was mapped. It cannot be
// copied because the destructor unmaps and deregisters exactly once.
struct Mapping
{
  ResourceInfo info;
  void* address = nullptr;
  std::size_t length = 0;
  // Which object was mapped: the name may later lead to another one.
  dev_t device = 0;
  ino_t inode = 0;

  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Deregisters under the registry lock before unmapping, so staleMapping() never reads a Mapping
  // that is being destroyed.
  ~Mapping()
  {
    {
      std::lock_guard<std::mutex> lock(mappings().mutex);
      mappings().live.erase(this);
    }
    if (address)
      ::munmap(address, length);
  }
};
}  // namespace detail

namespace
{
std::string systemError(const std::string& what, int err) { return what + ": " + std::strerror(err); }
}  // namespace

// Checks the description, opens the existing object, confirms it is large enough, maps objectSize
// bytes shared and read-write, then registers the mapping. The descriptor is closed right away
// because the mapping survives the close. Every failure throws QLXException and leaves nothing
// registered.
Resource::Resource(const ResourceInfo& info)
{
  if (!protocol::validObjectName(info.objectName))
    throw QLXException("resource '" + info.name + "' names no valid shared-memory object ('" + info.objectName + "')");
  if (info.objectSize <= 0)
    throw QLXException("resource '" + info.name + "' has no bytes to map");

  // No O_CREAT: the object must already exist, so a missing one fails here and is never created
  // empty by the client.
  int fd = ::shm_open(info.objectName.c_str(), O_RDWR, 0);
  if (fd < 0)
    throw QLXException(
        systemError("cannot open shared-memory object " + info.objectName + " of resource '" + info.name + "'", errno));
  struct stat st;
  if (::fstat(fd, &st) != 0)
  {
    // errno is saved first because close() may overwrite it.
    int err = errno;
    ::close(fd);
    throw QLXException(systemError("cannot examine shared-memory object " + info.objectName, err));
  }
  // Mapping past the object's end would fault on first access.
  if (st.st_size < info.objectSize)
  {
    ::close(fd);
    throw QLXException("shared-memory object " + info.objectName + " holds " + std::to_string(st.st_size) +
                       " bytes, fewer than the " + std::to_string(info.objectSize) + " of resource '" + info.name +
                       "'");
  }
  auto length = static_cast<std::size_t>(info.objectSize);
  void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Read straight after mmap and before close(); it is used only when mmap failed.
  int err = errno;
  ::close(fd);
  if (address == MAP_FAILED)
    throw QLXException(systemError("cannot map shared-memory object " + info.objectName, err));

  auto mapping = std::make_shared<detail::Mapping>();
  mapping->info = info;
  mapping->address = address;
  mapping->length = length;
  mapping->device = st.st_dev;
  mapping->inode = st.st_ino;
  {
    std::lock_guard<std::mutex> lock(detail::mappings().mutex);
    // Registered only after every check has passed, so each registered Mapping holds a live
    // mapping.
    detail::mappings().live.insert(mapping.get());
  }
  mapping_ = mapping;
  readPtr_ = address;
  writePtr_ = address;
}

void Resource::badDirection(int dir)
{
  throw QLXException("getPtr: unknown pointer direction " + std::to_string(dir) + " (1 read, 2 write)");
}

// Looks the key up in the description copied when this Resource was built. Abstract info set later
// on the core is not seen here, and a missing key throws.
std::string Resource::getAbstractInfo(std::string key) const
{
  const auto& attributes = mapping_->info.abstractInfo;
  auto it = attributes.find(key);
  if (it == attributes.end())
    throw QLXException("resource '" + mapping_->info.name + "' has no abstract info '" + key + "'");
  return it->second;
}

const ResourceInfo& Resource::getInfo() const { return mapping_->info; }

// The result reads through readFrom's mapping and writes through writeTo's. writeMapping_ keeps
// the written mapping alive. When writeTo is itself a split, its writeMapping_ is the mapping
// writePtr_ points into, so that one is held instead of writeTo's read mapping.
Resource Resource::withViews(const Resource& readFrom, const Resource& writeTo)
{
  Resource split = readFrom;
  split.writePtr_ = writeTo.writePtr_;
  split.writeMapping_ = writeTo.writeMapping_ ? writeTo.writeMapping_ : writeTo.mapping_;
  return split;
}

// ---------------------------------------------------------------- QLXClient

namespace
{
constexpr unsigned int kAliveTimeoutMs = 1000;
constexpr unsigned int kCallTimeoutMs = 10000;

// curl's own time-out only backs up callWithin's deadline.
constexpr unsigned int kCurlMarginMs = 1000;

// The caller owns the returned transport. curl's time-out is the deadline plus the margin, for
// example 10000 + 1000 = 11000 ms, so callWithin's deadline normally fires first.
xmlrpc_c::clientXmlTransport_curl* newTransport(unsigned int timeoutMs)
{
  // The core is reached directly: a proxy from the environment must not
  // carry loopback traffic.
  return new xmlrpc_c::clientXmlTransport_curl(
      xmlrpc_c::clientXmlTransport_curl::constrOpt().timeout(timeoutMs + kCurlMarginMs).proxy("").dont_advertise(true));
}

// A string parameter, refused here when XML-RPC cannot carry it.
xmlrpc_c::value_string sendable(const char* what, const std::string& text)
{
  // A non-empty problem throws QLXException naming the parameter before any network traffic
  // happens.
  std::string problem = protocol::textProblem(text);
  if (!problem.empty())
    throw QLXException(std::string(what) + " " + problem);
  return xmlrpc_c::value_string(text);
}

bool isPingAnswer(const xmlrpc_c::value& result)
{
  // The type is checked first because converting a non-string value to value_string would throw.
  return result.type() == xmlrpc_c::value::TYPE_STRING &&
         std::string(xmlrpc_c::value_string(result)) == protocol::kPingAnswer;
}

// One RPC over the transport, finished within timeoutMs. A blocking call
// notices curl's time-out only every few seconds, so the call runs
// asynchronously with its own deadline and is interrupted when that passes.
// Returns the finished RPC, whose getFault() throws girerr::error for a
// transport failure; the deadline throws girerr::error here.
xmlrpc_c::rpcPtr callWithin(xmlrpc_c::clientXmlTransport_curl& transport, const std::string& endpoint,
                            const std::string& method, const xmlrpc_c::paramList& params, unsigned int timeoutMs)
{
  int interrupt = 0;
  xmlrpc_c::client_xml client(&transport);
  client.setInterrupt(&interrupt);
  xmlrpc_c::carriageParm_curl0 carriage(endpoint);
  xmlrpc_c::rpcPtr rpc(method, params);
  rpc->start(&client, &carriage);
  // Waits at most timeoutMs for this client's outstanding RPC.
  client.finishAsync(xmlrpc_c::timeout(timeoutMs));
  const bool late = !rpc->isFinished();
  if (late)
  {
    // With the interrupt set, the unbounded finishAsync returns once the RPC is abandoned. The RPC
    // then ends before client and carriage, which are locals here, go out of scope.
    interrupt = 1;
    client.finishAsync(xmlrpc_c::timeout());
  }
  client.setInterrupt(nullptr);
  if (late)
    girerr::throwf("no answer from %s within %u ms", endpoint.c_str(), timeoutMs);
  return rpc;
}

// Whether something at host[:port] (an IPv6 host in brackets) accepts
// connections, or keeps them waiting for longer than timeoutMs (a full
// backlog): false only when every address of the host refuses them or
// cannot be reached.
bool acceptsConnections(const std::string& hostPort, unsigned int timeoutMs)
{
  // Examples: "[::1]:8080" gives host "::1" and port "8080". "[::1]" has a ']' after its last ':',
  // so it keeps port 80 and becomes "::1". "localhost" gets port 80.
  std::string host = hostPort, port = "80";
  std::size_t colon = hostPort.rfind(':');
  if (colon != std::string::npos && hostPort.find(']', colon) == std::string::npos)
  {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
    return false;
  bool accepts = false;
  // Stops at the first address that counts as accepting.
  for (addrinfo* a = found; a && !accepts; a = a->ai_next)
  {
    // Non-blocking, so connect() returns EINPROGRESS instead of waiting, and poll() enforces
    // timeoutMs.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0)
      continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
      accepts = true;
    else if (errno == EINPROGRESS)
    {
      pollfd p{ fd, POLLOUT, 0 };
      int ready = ::poll(&p, 1, static_cast<int>(timeoutMs));
      int error = 0;
      socklen_t length = sizeof(error);
      // Still connecting when the time is up: the host is there, and busy.
      accepts =
          ready == 0 || (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return accepts;
}
}  // namespace

// Holds uri as given, hostPort for the TCP probe and endpoint for RPCs. mutex serialises call()
// because its transport is shared.
struct QLXClient::Impl
{
  std::string uri;
  std::string hostPort;  // host[:port]
  std::string endpoint;  // http://host:port/path
  std::mutex mutex;
  std::unique_ptr<xmlrpc_c::clientXmlTransport_curl> callTransport;

  // One call. Refusals become QLXException; transport failures stay
  // girerr::error.
  xmlrpc_c::value call(const std::string& method, const xmlrpc_c::paramList& params)
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Created on the first call and reused for the rest.
    if (!callTransport)
      callTransport.reset(newTransport(kCallTimeoutMs));
    xmlrpc_c::rpcPtr rpc = callWithin(*callTransport, endpoint, method, params, kCallTimeoutMs);
    if (!rpc->isSuccessful())
      throw QLXException(rpc->getFault().getDescription());
    return rpc->getResult();
  }
};

QLXClient::QLXClient(const std::string& uri) : impl_(new Impl)
{
  // Answers as large as the core's caps allow (xmlrpc-c's default is 512 KiB).
  static std::once_flag answerLimit;
  // call_once because xmlrpc_limit_set changes a process-wide limit.
  std::call_once(answerLimit, [] { xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, protocol::kMaxAnswerBytes); });
  // http://host[:port][/path]; the path defaults to the server's /RPC2.
  std::string rest = uri.rfind("http://", 0) == 0 ? uri.substr(7) : "";
  std::string hostPort = rest.substr(0, rest.find('/'));
  if (hostPort.empty())
    throw QLXException("not an HTTP URI of a QLXCore: '" + uri + "' (expected http://host:port)");
  std::string path = rest.substr(hostPort.size());
  if (path.empty() || path == "/")
    path = "/RPC2";
  impl_->uri = uri;
  impl_->hostPort = hostPort;
  impl_->endpoint = "http://" + hostPort + path;
}

QLXClient::~QLXClient() = default;

const std::string& QLXClient::uri() const { return impl_->uri; }

// Answered only when the core returns the expected ping string. Any exception or other reply falls
// through to the TCP probe, which gives NoAnswer if the port accepts and NotListening otherwise.
// It does not take Impl's mutex, so a slow call in progress cannot hold it up.
QLXClient::PingResult QLXClient::ping() const
{
  try
  {
    std::unique_ptr<xmlrpc_c::clientXmlTransport_curl> transport(newTransport(kAliveTimeoutMs));
    xmlrpc_c::rpcPtr rpc =
        callWithin(*transport, impl_->endpoint, protocol::kPing, xmlrpc_c::paramList(), kAliveTimeoutMs);
    if (rpc->isSuccessful() && isPingAnswer(rpc->getResult()))
      return PingResult::Answered;
  }
  catch (...)
  {
  }
  return acceptsConnections(impl_->hostPort, kAliveTimeoutMs) ? PingResult::NoAnswer : PingResult::NotListening;
}

bool QLXClient::alive() const { return ping() == PingResult::Answered; }

Resource QLXClient::createResource(const std::string& name, const std::string& type, const int& offset, const int& size,
                                   const std::string& byteOrder, const std::string& description) const
{
  // Parameters are positional: their order must be the one the core's create method reads.
  xmlrpc_c::paramList params;
  params.add(sendable("resource name", name));
  params.add(sendable("element type", type));
  params.add(xmlrpc_c::value_int(offset));
  params.add(xmlrpc_c::value_int(size));
  params.add(sendable("byte order", byteOrder));
  params.add(sendable("description", description));
  return Resource(protocol::fromValue(impl_->call(protocol::kCreate, params)));
}

Resource QLXClient::getResource(const std::string& name) const { return Resource(getResourceInfo(name)); }

ResourceInfo QLXClient::getResourceInfo(const std::string& name) const
{
  xmlrpc_c::paramList params;
  params.add(sendable("resource name", name));
  return protocol::fromValue(impl_->call(protocol::kInfo, params));
}

void QLXClient::setAbstractInfo(const std::string& name, const std::string& key, const std::string& value) const
{
  xmlrpc_c::paramList params;
  params.add(sendable("resource name", name));
  params.add(sendable("abstract info key", key));
  params.add(sendable("abstract info value", value));
  impl_->call(protocol::kSetAbstractInfo, params);
}

std::vector<ResourceInfo> QLXClient::listResources() const
{
  xmlrpc_c::value result = impl_->call(protocol::kList, xmlrpc_c::paramList());
  // Checked because value_array would throw girerr::error on another type instead of QLXException.
  if (result.type() != xmlrpc_c::value::TYPE_ARRAY)
    throw QLXException("malformed resource list from the core: not an array");
  std::vector<ResourceInfo> out;
  for (const auto& v : xmlrpc_c::value_array(result).vectorValueValue())
    out.push_back(protocol::fromValue(v));
  return out;
}

// For each live mapping, stats the object's file under /dev/shm. A missing file means removed; a
// different device or inode means a new object now has the name. Returns the first such finding.
// It returns empty when all match, and also when anything throws.
std::string staleMapping()
{
  try
  {
    std::lock_guard<std::mutex> lock(detail::mappings().mutex);
    for (const detail::Mapping* m : detail::mappings().live)
    {
      // POSIX shared-memory objects live in /dev/shm on Linux.
      const std::string path = "/dev/shm" + m->info.objectName;
      struct stat st;
      if (::stat(path.c_str(), &st) != 0)
        return "the shared-memory object " + path + " of resource '" + m->info.name +
               "' was removed: its QLXCore stopped or restarted";
      if (st.st_dev != m->device || st.st_ino != m->inode)
        return "the shared-memory object " + path + " of resource '" + m->info.name +
               "' was replaced: its QLXCore restarted";
    }
  }
  catch (...)
  {
  }
  return "";
}

// QLX_CORE_URI wins when it is set and non-empty; otherwise the loopback default is used.
std::string localCoreUri()
{
  const char* env = std::getenv("QLX_CORE_URI");
  if (env && *env)
    return env;
  return "http://127.0.0.1:11312";
}

}  // namespace QLX
