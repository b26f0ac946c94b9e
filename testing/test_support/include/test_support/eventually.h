#ifndef TEST_SUPPORT_EVENTUALLY_H
#define TEST_SUPPORT_EVENTUALLY_H

#include <chrono>
#include <thread>

namespace test_support
{
// Polls pred() every millisecond until it holds (true) or the time is up
// (false).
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
}  // namespace test_support

#endif
