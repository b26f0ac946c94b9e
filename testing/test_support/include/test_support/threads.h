#ifndef TEST_SUPPORT_THREADS_H
#define TEST_SUPPORT_THREADS_H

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
}  // namespace test_support

#endif
