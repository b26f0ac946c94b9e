// QLXCore: the shared-memory server. Keeps the registry of named resources,
// each a POSIX shared-memory object, and answers XML-RPC over HTTP.

#include "core_registry.h"
#include "protocol.h"

#include <xmlrpc-c/base.hpp>
#include <xmlrpc-c/girerr.hpp>
#include <xmlrpc-c/registry.hpp>
#include <xmlrpc-c/server_abyss.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace
{
const char* const kUsage =
    "Usage: QLXCore [--port PORT] [--bind ADDRESS] [--prefix PREFIX]\n"
    "\n"
    "The shared-memory server. Clients create and find named resources through\n"
    "XML-RPC at http://ADDRESS:PORT/RPC2; each resource is a zero-filled POSIX\n"
    "shared-memory object (mode 0600) that clients map themselves. SIGINT or\n"
    "SIGTERM stops the server and removes its objects.\n"
    "\n"
    "Options:\n"
    "  --port PORT      TCP port to listen on (default 11312)\n"
    "  --bind ADDRESS   numeric IPv4 or IPv6 address to listen on (default\n"
    "                   127.0.0.1). The server has no authentication: anyone who\n"
    "                   can reach it can create resources, and only processes on\n"
    "                   this machine can map them. Listening on another address\n"
    "                   (0.0.0.0 for all) is meant for relays on a trusted network\n"
    "                   and should be an explicit choice.\n"
    "  --prefix PREFIX  start of this server's object names in /dev/shm, 1 to 32\n"
    "                   of A-Z a-z 0-9 - (default qlx-PORT). Two servers on one\n"
    "                   machine need different prefixes.\n"
    "  --help           show this text and exit\n"
    "\n"
    "Arguments of the form NAME:=VALUE (roslaunch's __name:=, __log:= and\n"
    "remappings) are accepted and ignored.\n";

int usageError(const std::string& message)
{
  std::cerr << "QLXCore: " << message << "\n" << kUsage;
  return 2;
}

using QLX::CoreRefusal;
using QLX::CoreRegistry;

// Runs one registry operation; a refusal becomes an XML-RPC fault.
template <typename F>
void answer(xmlrpc_c::value* result, F&& operation)
{
  try
  {
    *result = operation();
  }
  catch (const CoreRefusal& e)
  {
    throw xmlrpc_c::fault(e.what(), static_cast<xmlrpc_c::fault::code_t>(e.code()));
  }
}

class PingMethod : public xmlrpc_c::method
{
public:
  PingMethod() { _signature = "s:"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    params.verifyEnd(0);
    *result = xmlrpc_c::value_string(QLX::protocol::kPingAnswer);
  }
};

class CreateMethod : public xmlrpc_c::method
{
public:
  explicit CreateMethod(CoreRegistry& registry) : registry_(registry) { _signature = "S:ssiiss"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    std::string name = params.getString(0);
    std::string type = params.getString(1);
    int offset = params.getInt(2);
    int size = params.getInt(3);
    std::string byteOrder = params.getString(4);
    std::string description = params.getString(5);
    params.verifyEnd(6);
    answer(result, [&] {
      return QLX::protocol::toValue(registry_.create(name, type, offset, size, byteOrder, description));
    });
  }

private:
  CoreRegistry& registry_;
};

class InfoMethod : public xmlrpc_c::method
{
public:
  explicit InfoMethod(CoreRegistry& registry) : registry_(registry) { _signature = "S:s"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    std::string name = params.getString(0);
    params.verifyEnd(1);
    answer(result, [&] { return QLX::protocol::toValue(registry_.info(name)); });
  }

private:
  CoreRegistry& registry_;
};

class SetAbstractInfoMethod : public xmlrpc_c::method
{
public:
  explicit SetAbstractInfoMethod(CoreRegistry& registry) : registry_(registry) { _signature = "S:sss"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    std::string name = params.getString(0);
    std::string key = params.getString(1);
    std::string value = params.getString(2);
    params.verifyEnd(3);
    answer(result, [&] { return QLX::protocol::toValue(registry_.setAbstractInfo(name, key, value)); });
  }

private:
  CoreRegistry& registry_;
};

class ListMethod : public xmlrpc_c::method
{
public:
  explicit ListMethod(CoreRegistry& registry) : registry_(registry) { _signature = "A:"; }
  void execute(const xmlrpc_c::paramList& params, xmlrpc_c::value* result) override
  {
    params.verifyEnd(0);
    answer(result, [&] {
      std::vector<xmlrpc_c::value> items;
      for (const auto& info : registry_.list())
        items.push_back(QLX::protocol::toValue(info));
      return xmlrpc_c::value_array(items);
    });
  }

private:
  CoreRegistry& registry_;
};

bool parsePort(const std::string& text, unsigned int& port)
{
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long v = std::stoul(text);
  if (v < 1 || v > 65535)
    return false;
  port = static_cast<unsigned int>(v);
  return true;
}

// A listening TCP socket on address:port, or -1 with the reason in error.
int listenOn(const std::string& address, unsigned int port, std::string& error)
{
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0)
  {
    error = "'" + address + "' is not a numeric IP address: " + ::gai_strerror(rc);
    return -1;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0)
  {
    error = std::string("socket: ") + std::strerror(errno);
    ::freeaddrinfo(found);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0)
  {
    error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    ::freeaddrinfo(found);
    return -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

int main(int argc, char** argv)
{
  unsigned int port = 11312;
  std::string bind = "127.0.0.1";
  std::string prefix;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc)
        return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h")
    {
      std::cout << kUsage;
      return 0;
    }
    else if (arg == "--port")
    {
      if (!value(v) || !parsePort(v, port))
        return usageError("--port needs a number from 1 to 65535");
    }
    else if (arg == "--bind")
    {
      if (!value(bind) || bind.empty())
        return usageError("--bind needs an address");
    }
    else if (arg == "--prefix")
    {
      if (!value(prefix) || !QLX::protocol::validPrefix(prefix))
        return usageError("--prefix needs 1 to 32 of A-Z a-z 0-9 -");
    }
    else if (arg.find(":=") != std::string::npos)
      continue;  // roslaunch's __name:=, __log:= and remappings: no ROS here
    else
      return usageError("unknown argument '" + arg + "'");
  }
  if (prefix.empty())
    prefix = "qlx-" + std::to_string(port);

  // SIGINT and SIGTERM go to one waiting thread, which removes the objects.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  int listenFd = listenOn(bind, port, error);
  if (listenFd < 0)
  {
    std::cerr << "QLXCore: " << error << "\n";
    return 1;
  }

  CoreRegistry registry(prefix);
  try
  {
    int stale = registry.claimPrefix();
    if (stale > 0)
      std::cerr << "QLXCore: removed " << stale << " objects left under prefix '" << prefix
                << "' by a server that did not exit cleanly\n";
  }
  catch (const std::exception& e)
  {
    std::cerr << "QLXCore: " << e.what() << "\n";
    return 1;
  }

  std::thread([&registry, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    int removed = registry.removeAll();
    std::fprintf(stderr, "QLXCore: stopping on signal %d, removed %d shared-memory objects\n", sig, removed);
    std::fflush(stderr);
    ::_exit(0);
  }).detach();

  try
  {
    xmlrpc_c::registry methods;
    methods.addMethod(QLX::protocol::kPing, new PingMethod);
    methods.addMethod(QLX::protocol::kCreate, new CreateMethod(registry));
    methods.addMethod(QLX::protocol::kInfo, new InfoMethod(registry));
    methods.addMethod(QLX::protocol::kSetAbstractInfo, new SetAbstractInfoMethod(registry));
    methods.addMethod(QLX::protocol::kList, new ListMethod(registry));

    // One request per connection and a bound on slow clients, so that idle
    // connections do not hold the server's connection slots.
    xmlrpc_c::serverAbyss server(xmlrpc_c::serverAbyss::constrOpt()
                                     .registryP(&methods)
                                     .socketFd(listenFd)
                                     .maxConn(64)
                                     .keepaliveMaxConn(1)
                                     .timeout(10)
                                     .serverOwnsSignals(false)
                                     .dontAdvertise(true));
    std::cerr << "QLXCore: listening on http://" << (bind.find(':') != std::string::npos ? "[" + bind + "]" : bind)
              << ":" << port << "/RPC2, objects /dev/shm/" << prefix << ".*\n";
    server.run();
  }
  catch (const std::exception& e)
  {
    std::cerr << "QLXCore: server failed: " << e.what() << "\n";
    registry.removeAll();
    return 1;
  }
  registry.removeAll();
  return 0;
}
