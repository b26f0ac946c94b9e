#ifndef TEST_SUPPORT_FREE_PORT_H
#define TEST_SUPPORT_FREE_PORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace test_support
{
namespace detail
{
inline bool bindable(int port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  // Without SO_REUSEADDR: a port that a closed connection still holds
  // (TIME_WAIT) is not free for a server that binds without it.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}
}  // namespace detail

// A TCP port on 127.0.0.1 that nothing listens on and that no other test
// process on this machine is handed while this process lives. Ports come from
// below the kernel's ephemeral range, so that no outgoing connection takes
// one before the server meant for it binds; each is reserved by an flock on
// a file in /tmp/tamo-test-ports, released when the process ends.
inline int freePort()
{
  static std::mutex mutex;
  static std::vector<int> held;  // lock files kept open for the process's life
  std::lock_guard<std::mutex> lock(mutex);
  const char* dir = "/tmp/tamo-test-ports";
  ::mkdir(dir, 01777);
  std::mt19937 rng(static_cast<unsigned>(::getpid()) ^
                   static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 2000; ++attempt)
  {
    int port = pick(rng);
    std::string path = std::string(dir) + "/" + std::to_string(port) + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
      continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !detail::bindable(port))
    {
      ::close(fd);
      continue;
    }
    held.push_back(fd);
    return port;
  }
  throw std::runtime_error("freePort: no free port between 20000 and 32000");
}

// True when something accepts TCP connections on 127.0.0.1:port.
inline bool portAnswers(int port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace test_support

#endif
