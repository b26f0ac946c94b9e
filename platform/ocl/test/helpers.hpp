#ifndef OCL_TEST_HELPERS_HPP
#define OCL_TEST_HELPERS_HPP

#include <test_support/eventually.h>
#include <dirent.h>

#include <chrono>
#include <thread>

namespace ocl_test
{
inline int threadCount()
{
  int n = 0;
  if (DIR* d = opendir("/proc/self/task"))
  {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        ++n;
    closedir(d);
  }
  return n;
}

// Threads of this process once thread creation has been warmed up (a
// sanitizer's runtime adds its own thread at the first pthread_create).
inline int threadBaseline()
{
  std::thread([] {}).join();
  return threadCount();
}

using test_support::eventually;
}  // namespace ocl_test

#endif
