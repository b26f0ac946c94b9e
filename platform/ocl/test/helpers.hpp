#ifndef OCL_TEST_HELPERS_HPP
#define OCL_TEST_HELPERS_HPP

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

template <class P>
bool eventually(P pred, double seconds = 5.0)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred())
  {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
}  // namespace ocl_test

#endif
