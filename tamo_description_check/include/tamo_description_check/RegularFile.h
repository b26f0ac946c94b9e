#ifndef TAMO_DESCRIPTION_CHECK_REGULAR_FILE_H
#define TAMO_DESCRIPTION_CHECK_REGULAR_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace tamo_description_check
{
/** \brief Reads the whole regular file at \p path into \p text, at most
 * \p maxBytes of it. False, with the reason in \p reason, for a file that
 * cannot be opened, a directory ("Is a directory"), anything else that is not
 * a regular file (a device, a FIFO, which is opened without waiting for a
 * writer), a file of more than \p maxBytes, and a read error. Header-only,
 * like the depth bound beside it, for every reader of a configuration or
 * description file. */
inline bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& reason)
{
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
  {
    reason = std::strerror(errno);
    return false;
  }
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  struct stat st;
  bool ok = true;
  if (::fstat(fd, &st) != 0)
  {
    reason = std::strerror(errno);
    ok = false;
  }
  else if (S_ISDIR(st.st_mode))
  {
    reason = std::strerror(EISDIR);
    ok = false;
  }
  else if (!S_ISREG(st.st_mode))
  {
    reason = "not a regular file";
    ok = false;
  }
  else if (static_cast<unsigned long long>(st.st_size) > maxBytes)
  {
    reason = tooLarge;
    ok = false;
  }
  text.clear();
  char buffer[65536];
  while (ok)
  {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0 && static_cast<std::size_t>(n) > maxBytes - text.size())
    {
      reason = tooLarge;  // it grew while it was read
      ok = false;
    }
    else if (n > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0)
      break;
    else if (errno != EINTR)
    {
      reason = std::strerror(errno);
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace tamo_description_check

#endif
