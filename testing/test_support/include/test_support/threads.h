#ifndef TEST_SUPPORT_THREADS_H
#define TEST_SUPPORT_THREADS_H

#include <test_support/eventually.h>

#include <dirent.h>

#include <cstddef>
#include <thread>

namespace test_support
{
// Threads of this process right now.
inline std::size_t threadCount()
{
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/task"))
  {
    while (dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.')
        ++n;
    ::closedir(dir);
  }
  return n;
}

// Threads of this process once thread creation has been warmed up (a
// sanitizer's runtime adds its own thread at the first pthread_create).
inline std::size_t threadBaseline()
{
  std::thread([] {}).join();
  return threadCount();
}

// Whether this process's threads come down to n within a second: a thread
// that was joined is still listed for a moment while the kernel reaps it.
inline bool threadsSettleAt(std::size_t n)
{
  return eventually([n] { return threadCount() == n; }, 1.0);
}
}  // namespace test_support

#endif
