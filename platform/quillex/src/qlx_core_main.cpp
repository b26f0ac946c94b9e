// QLXCore: the shared-memory server. Keeps the registry of named resources,
// each a POSIX shared-memory object, and answers XML-RPC over HTTP.

#include "command_line.h"
#include "core_registry.h"
#include "core_server.h"
#include "core_service.h"
#include "protocol.h"

#include <xmlrpc-c/base.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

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
    "\n"
    "Every request is checked before it is parsed and refused with a fault\n"
    "when it breaks a limit; refusals are counted on stderr, at most one line\n"
    "a second. Caps on what clients store (sizes in bytes):\n"
    "  --max-name-length N     resource name (default 200, at most 255)\n"
    "  --max-description N     description of a resource (default 4096)\n"
    "  --max-abstract-info N   abstract-info keys and values of one resource\n"
    "                          together (default 16384)\n"
    "  --max-resource-size N   one resource (default 1048576)\n"
    "  --max-resources N       number of resources (default 16384)\n"
    "  --max-total-bytes N     everything stored: resources' bytes, names,\n"
    "                          descriptions, abstract info, plus 256 for each\n"
    "                          resource and 64 for each attribute (default\n"
    "                          67108864). The caps must keep the listing of a\n"
    "                          full core within the 1 GiB that clients accept.\n"
    "Connections:\n"
    "  --request-timeout S     seconds a client has to send its whole request,\n"
    "                          and again to read the whole answer (default 10)\n"
    "  --max-connections N     connections served at once (default 256); past\n"
    "                          it one is closed to make room: one that has its\n"
    "                          answer, else the oldest still sending its\n"
    "                          request, else the one reading its answer\n"
    "                          longest. A request sent with its connection is\n"
    "                          read at once. At most a quarter of them wait\n"
    "                          for or read a listing; past that a listing gets\n"
    "                          a busy fault at once. Requests are limited to\n"
    "                          6 * (name length + the larger of description and\n"
    "                          abstract info) + 8192 bytes and 32 levels of\n"
    "                          nesting; DTDs, entities, comments, CDATA,\n"
    "                          value types other than string, int, i4, i8,\n"
    "                          double, boolean, array and struct, and\n"
    "                          malformed numbers are refused.\n"
    "Answers: listings are written one at a time, beside the workers that\n"
    "answer pings and the other calls, and each only once its exact size fits\n"
    "with the listings not yet read by their clients within the largest\n"
    "listing the caps allow, 6 * max-total-bytes + 2048 * max-resources + 4096\n"
    "bytes (about 416 MiB at the defaults); other answers of more than 4096\n"
    "bytes wait to be read within 64 MiB together (past it: a busy fault), and\n"
    "smaller ones (pings, faults) always go.\n"
    "  --help           show this text and exit\n"
    "\n"
    "Arguments of the form NAME:=VALUE (roslaunch's __name:=, __log:= and\n"
    "remappings) are accepted and ignored.\n";

// One message to stderr in one write: the launch's programs share the
// terminal, and a line written piecemeal can take another program's line
// inside it.
void printMessage(const std::string& message)
{
  std::cerr << "QLXCore: " + message + "\n";
}

int usageError(const std::string& message)
{
  std::cerr << "QLXCore: " + message + "\n" + kUsage;
  return 2;
}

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

// A whole number from 1 to 2^40.
bool parseCount(const std::string& text, std::size_t& out)
{
  if (text.empty() || text.size() > 13 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long long v = std::stoull(text);
  if (v < 1 || v > (1ull << 40))
    return false;
  out = static_cast<std::size_t>(v);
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
  // The backlog of 512 queues connections the serving loop has not yet accepted.
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 512) != 0)
  {
    // The message is built before close, so errno still belongs to the failed bind or listen.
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
  namespace po = boost::program_options;
  // Defaults; each may be replaced below by a parsed option value.
  unsigned int port = 11312;
  std::string bind = "127.0.0.1";
  std::string prefix;
  QLX::CoreLimits limits;
  QLX::ServerOptions serverOptions;

  // Each option with a value: what the value must be, and where it goes.
  struct ValueOption
  {
    std::string name;
    std::string need;
    std::function<bool(const std::string&)> take;
  };
  // Makes a taker that parses into the given field; the field lives in main's frame, which
  // outlives every call.
  auto count = [](std::size_t& out) { return [&out](const std::string& v) { return parseCount(v, out); }; };
  const std::string wholeNumber = "a whole number from 1 to 2^40";
  // Takers run in this order after parsing, so --prefix is checked independently of --port and the
  // default prefix can use the final port.
  const std::vector<ValueOption> valueOptions = {
    { "port", "a number from 1 to 65535", [&](const std::string& v) { return parsePort(v, port); } },
    { "bind", "an address",
      [&](const std::string& v) {
        bind = v;
        // Only emptiness is checked here; whether the text is a numeric address is found out by
        // listenOn.
        return !v.empty();
      } },
    { "prefix", "1 to 32 of A-Z a-z 0-9 -",
      [&](const std::string& v) {
        prefix = v;
        return QLX::protocol::validPrefix(v);
      } },
    { "request-timeout", "a number of seconds from 1 to 3600",
      [&](const std::string& v) {
        std::size_t seconds = 0;
        if (!parseCount(v, seconds) || seconds > 3600)
          return false;
        serverOptions.requestTimeout = std::chrono::seconds(seconds);
        return true;
      } },
    { "max-name-length", wholeNumber, count(limits.maxNameLength) },
    { "max-description", wholeNumber, count(limits.maxDescription) },
    { "max-abstract-info", wholeNumber, count(limits.maxAbstractInfo) },
    { "max-resource-size", wholeNumber, count(limits.maxResourceSize) },
    { "max-resources", wholeNumber, count(limits.maxResources) },
    { "max-total-bytes", wholeNumber, count(limits.maxTotalBytes) },
    { "max-connections", wholeNumber, count(serverOptions.maxConnections) },
  };
  // Turns a missing or bad value into a usage error that says what the option expects; options not
  // in the table get a generic message.
  auto needs = [&](const std::string& option) {
    for (const ValueOption& o : valueOptions)
      if ("--" + o.name == option)
        return usageError(option + " needs " + o.need);
    return usageError("unexpected value of " + option);
  };

  po::options_description options;
  options.add_options()("help,h", "")("rest", po::value<std::vector<std::string>>(), "");
  // Every value option may be given more than once; the value command_line::last picks is the one
  // applied.
  for (const ValueOption& o : valueOptions)
    options.add_options()(o.name.c_str(), QLX::command_line::repeatable(), "");
  po::variables_map given;
  try
  {
    po::store(QLX::command_line::parse(argc, argv, options), given);
  }
  catch (const po::unknown_option& e)
  {
    return usageError("unknown argument '" + e.get_option_name() + "'");
  }
  catch (const po::invalid_command_line_syntax& e)
  {
    return needs(e.get_option_name());
  }
  catch (const po::error& e)
  {
    return usageError(e.what());
  }
  if (given.count("help"))
  {
    std::cout << kUsage;
    return 0;
  }
  // Positional words are refused unless command_line::rosArgument accepts them.
  if (given.count("rest"))
    for (const std::string& word : given["rest"].as<std::vector<std::string>>())
      if (!QLX::command_line::rosArgument(word))
        return usageError("unknown argument '" + word + "'");
  for (const ValueOption& o : valueOptions)
    if (given.count(o.name) && !o.take(QLX::command_line::last(given, o.name)))
      return needs("--" + o.name);
  // The caps are checked together, including how large a full listing they would allow.
  std::string limitProblem = limits.problem();
  if (!limitProblem.empty())
    return usageError(limitProblem);
  if (serverOptions.maxConnections > 4096)
    return usageError("--max-connections must be at most 4096");
  // Tying the default prefix to the port keeps two cores on different ports apart in /dev/shm
  // without extra options.
  if (prefix.empty())
    prefix = "qlx-" + std::to_string(port);
  // The listing budget the serving loop keeps follows from the caps, as the usage text describes.
  serverOptions.listingBytes = limits.maxAnswerBytes();

  // Each connection is a descriptor: make room for the bound, or lower it.
  rlimit files{};
  // 64 descriptors are kept for the listening socket, standard streams, shared-memory objects and
  // the library's own use.
  const rlim_t wanted = static_cast<rlim_t>(serverOptions.maxConnections) + 64;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted)
  {
    files.rlim_cur = std::min(wanted, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < wanted)
    {
      // Example: with a hard limit of 1024 and 4096 connections asked, the core serves 960; with a
      // hard limit of 80 it serves 32.
      serverOptions.maxConnections = files.rlim_cur > 96 ? static_cast<std::size_t>(files.rlim_cur - 64) : 32;
      printMessage("only " + std::to_string(files.rlim_cur) + " file descriptors allowed; serving at most " +
                 std::to_string(serverOptions.maxConnections) + " connections");
    }
  }

  // SIGINT and SIGTERM go to one waiting thread, which removes the objects.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any thread starts so every thread inherits the mask; the signals then reach
  // only sigwait in the stop thread instead of killing a thread mid-request.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  // Listening comes before claiming the prefix, so a second core on an occupied port (which by
  // default shares its prefix) exits before it touches that prefix's objects.
  int listenFd = listenOn(bind, port, error);
  if (listenFd < 0)
  {
    printMessage(error);
    return 1;
  }

  QLX::CoreRegistry registry(prefix, limits);
  try
  {
    // Returns how many objects under the prefix were found and removed; a throw means the prefix
    // cannot be used, and the core exits.
    int stale = registry.claimPrefix();
    if (stale > 0)
      printMessage("removed " + std::to_string(stale) + " objects left under prefix '" + prefix +
                 "' by a server that did not exit cleanly");
  }
  catch (const std::exception& e)
  {
    printMessage(e.what());
    return 1;
  }

  // registry is taken by reference; main never leaves while this thread can run, since serve does
  // not return on these signals and _exit ends the process from here.
  std::thread([&registry, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    int removed = registry.removeAll();
    // fprintf and fflush instead of std::cerr, then _exit, which skips destructors and exit
    // handlers of the other threads still serving.
    std::fprintf(stderr, "QLXCore: stopping on signal %d, removed %d shared-memory objects\n", sig, removed);
    std::fflush(stderr);
    ::_exit(0);
  }).detach();

  // The library parses what passed the core's own checks, up to its limit.
  xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, limits.maxRequestBytes());
  QLX::RefusalLog refusals;
  try
  {
    QLX::CoreService service(registry, limits, refusals);
    printMessage("listening on http://" + (bind.find(':') != std::string::npos ? "[" + bind + "]" : bind) + ":" +
               std::to_string(port) + "/RPC2, objects /dev/shm/" + prefix + ".*");
    // Serves until a stop signal ends the process; it only returns or throws on failure.
    QLX::serve(listenFd, service, serverOptions);
  }
  catch (const std::exception& e)
  {
    printMessage(std::string("server failed: ") + e.what());
    // Objects are removed on both exits from serving, so a failed server leaves nothing in
    // /dev/shm.
    registry.removeAll();
    return 1;
  }
  registry.removeAll();
  return 0;
}
