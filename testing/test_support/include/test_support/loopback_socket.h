#ifndef TEST_SUPPORT_LOOPBACK_SOCKET_H
#define TEST_SUPPORT_LOOPBACK_SOCKET_H

// A raw TCP connection to a server on loopback, for tests that talk to it as
// a hostile or careless client would; and the HTTP POST of an XML-RPC call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace test_support
{
// Connected on construction, closed on destruction.
class LoopbackSocket
{
public:
  explicit LoopbackSocket(int port)
  {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
      if (fd_ >= 0)
        ::close(fd_);
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
  }
  ~LoopbackSocket() { ::close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // False once the server has closed its side.
  bool send(const std::string& bytes)
  {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Everything until the server closes, or what came within the time.
  std::string receiveAll(double seconds = 10.0)
  {
    std::string out;
    drain(out, std::string::npos, seconds);
    return out;
  }

  // At most most bytes, from one read of what came within the time.
  std::string receiveSome(std::size_t most, double seconds)
  {
    pollfd p{ fd_, POLLIN, 0 };
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) != 1)
      return "";
    std::string out(most, '\0');
    const ssize_t n = ::recv(fd_, &out[0], most, 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

  // Reads until the server closes or the time is up, keeping the first keep
  // bytes in head; returns how many bytes came.
  std::size_t drain(std::string& head, std::size_t keep, double seconds)
  {
    std::size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline)
    {
      pollfd p{ fd_, POLLIN, 0 };
      if (::poll(&p, 1, 50) != 1)
        continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0)
        break;
      const auto got = static_cast<std::size_t>(n);
      if (head.size() < keep)
        head.append(buffer, std::min(got, keep - head.size()));
      total += got;
    }
    return total;
  }

private:
  int fd_ = -1;
};

// An HTTP POST of an XML-RPC body to the path "/RPC2".
inline std::string httpPost(const std::string& body, const std::string& extraHeaders = "")
{
  return "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace test_support

#endif
