#include <tamo_supervision/CoreWatch.h>

#include <quillex/QLXClient.h>

#include <utility>

namespace tamo_supervision
{
namespace
{
// How often a grace asks whether a stop was requested.
constexpr std::chrono::milliseconds kStopPoll{ 10 };
}  // namespace

CoreWatch::CoreWatch(const QLX::QLXClient& client, OnLost onLost, StopRequested stopRequested)
  : client_(client), onLost_(std::move(onLost)), stopRequested_(std::move(stopRequested)), thread_([this] { watch(); })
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
  int refused = 0;
  std::string cause;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // condition_variable::wait_for measures on the steady clock.
    while (cause.empty())
    {
      if (wake_.wait_for(lock, kPeriod, [this] { return quit_; }))
        return;
      lock.unlock();
      cause = QLX::staleMapping();
      if (cause.empty())
      {
        // A core busy with other clients may answer late or not at all; one
        // that no longer listens is gone.
        refused = client_.ping() == QLX::QLXClient::PingResult::NotListening ? refused + 1 : 0;
        if (refused >= kRefusedPings)
          cause = "QLXCore at " + client_.uri() + " does not answer";
      }
      lock.lock();
    }
  }
  cause_ = cause;
  lost_.store(true, std::memory_order_release);
  if (stopFollows())
    return;
  failed_.store(true, std::memory_order_release);
  if (onLost_)
    onLost_(cause_);
}

bool CoreWatch::stopFollows()
{
  if (!stopRequested_)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;)
  {
    lock.unlock();
    const bool requested = stopRequested_();
    lock.lock();
    if (requested || quit_)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    if (wake_.wait_for(lock, kStopPoll, [this] { return quit_; }))
      return true;
  }
}

}  // namespace tamo_supervision
