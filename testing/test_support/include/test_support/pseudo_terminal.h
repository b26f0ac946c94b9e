#ifndef TEST_SUPPORT_PSEUDO_TERMINAL_H
#define TEST_SUPPORT_PSEUDO_TERMINAL_H

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace test_support
{
// A pseudo-terminal that plays a serial device: code under test opens
// devicePath(), the test writes the device's bytes into the other side and
// hangs up to play a pulled plug. Raw mode from the start, so bytes pass
// unchanged whenever the device side is opened.
class PseudoTerminal
{
public:
  PseudoTerminal()
  {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
      fail("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
      fail("ptsname_r");
    path_ = name;
    termios tio;
    if (::tcgetattr(master_, &tio) == 0)
    {
      ::cfmakeraw(&tio);
      ::tcsetattr(master_, TCSANOW, &tio);
    }
  }
  ~PseudoTerminal() { hangUp(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The device side's path, such as /dev/pts/7.
  const std::string& devicePath() const { return path_; }

  // Writes all bytes (blocks while the terminal's buffer is full).
  void write(const void* data, size_t size)
  {
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
      if (master_ < 0)
        throw std::runtime_error("PseudoTerminal: write after hang-up");
      ssize_t n = ::write(master_, p, size);
      if (n < 0)
      {
        if (errno == EINTR)
          continue;
        fail("write");
      }
      p += n;
      size -= static_cast<size_t>(n);
    }
  }

  template <typename Container>
  void write(const Container& bytes)
  {
    write(bytes.data(), bytes.size());
  }

  // Closes the controlling side: the device side sees a hang-up.
  void hangUp()
  {
    if (master_ >= 0)
    {
      ::close(master_);
      master_ = -1;
    }
  }

private:
  [[noreturn]] void fail(const char* what)
  {
    int err = errno;
    hangUp();
    throw std::runtime_error(std::string("PseudoTerminal: ") + what + ": " + std::strerror(err));
  }

  int master_ = -1;
  std::string path_;
};

}  // namespace test_support

#endif
