/*
 * Runs a thread that wakes every kPeriod, checks the QLX mapping and pings the client, and on the
 * first problem stores its cause, sets lost_, calls onLost once and ends. The destructor sets
 * quit_ under the mutex and wakes the thread so that join returns without waiting out a period.
 */
#include <tamo_robot_interface/CoreWatch.h>

#include <quillex/QLXClient.h>

#include <utility>

namespace robot_hardware_interface
{
CoreWatch::CoreWatch(const QLX::QLXClient& client, OnLost onLost)
  : client_(client), onLost_(std::move(onLost)), thread_([this] { watch(); })
{
}

CoreWatch::~CoreWatch()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CoreWatch::watch()
{
  int unanswered = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  // condition_variable::wait_for measures on the steady clock.
  while (!wake_.wait_for(lock, kPeriod, [this] { return quit_; }))
  {
    // Unlocked during the checks, so a slow ping does not keep the destructor from setting quit_.
    lock.unlock();
    std::string cause = QLX::staleMapping();
    if (cause.empty())
    {
      // Any answer resets the count; only kUnansweredPings silent periods in a row count as lost.
      unanswered = client_.alive() ? 0 : unanswered + 1;
      if (unanswered >= kUnansweredPings)
        cause = "QLXCore at " + client_.uri() + " does not answer";
    }
    if (!cause.empty())
    {
      cause_ = cause;
      lost_.store(true, std::memory_order_release);
      if (onLost_)
        onLost_(cause_);
      return;
    }
    lock.lock();
  }
}

}  // namespace robot_hardware_interface
