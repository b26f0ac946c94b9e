#ifndef TAMO_SUPERVISION_CORE_WATCH_H
#define TAMO_SUPERVISION_CORE_WATCH_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace QLX
{
class QLXClient;
}

namespace tamo_supervision
{
/** \brief Watches, from a thread of its own and on the wall clock (steady
 *  clock), that a QLXCore still serves this process's shared memory.
 *
 * Every kPeriod it checks that no object the process mapped was removed or
 * replaced (a core stopped or restarted, QLX::staleMapping()) and pings the
 * client's core; a removed or replaced object, or kRefusedPings pings in a
 * row that find nothing listening at the core's address (a core killed),
 * make the core lost. A core that accepts connections but answers late or
 * not at all (busy with other clients, or stopped) is not lost. Simulated
 * time plays no part: a process whose simulator stopped still notices a lost
 * core.
 *
 * Once the core is lost, lost() holds at once (stop using the shared memory)
 * and the watch stops watching. Whether the loss is a failure depends on the
 * process: when a whole system is stopped (roslaunch, Ctrl-C) its core may
 * end a moment before the process is asked to stop. So the watch waits up to
 * kStopGrace for stopRequested() to hold; when it does (or already did), the
 * loss is part of that stop and is not reported. Otherwise failed() holds
 * and onLost is called once, from the watch's thread, with the cause.
 * Without a stopRequested, every loss is a failure, reported at once.
 *
 * The client is borrowed and must outlive the watch; destruction stops the
 * thread (waiting for an onLost that runs) and ends a grace unreported.
 */
class CoreWatch
{
public:
  static constexpr std::chrono::milliseconds kPeriod{ 200 };
  static constexpr int kRefusedPings = 3;
  static constexpr std::chrono::milliseconds kStopGrace{ 1000 };

  using OnLost = std::function<void(const std::string& cause)>;
  using StopRequested = std::function<bool()>;

  CoreWatch(const QLX::QLXClient& client, OnLost onLost, StopRequested stopRequested = StopRequested());
  ~CoreWatch();
  CoreWatch(const CoreWatch&) = delete;
  CoreWatch& operator=(const CoreWatch&) = delete;

  /** \brief True once the core was found lost, failure or not. */
  bool lost() const { return lost_.load(std::memory_order_acquire); }
  /** \brief True once the loss was found to be a failure (onLost called or
   *  being called). */
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  /** \brief The cause ("QLXCore at ... does not answer", or the removed or
   *  replaced object); \pre lost(). */
  const std::string& cause() const { return cause_; }

private:
  void watch();
  // Waits up to kStopGrace for a stop request; true when one came (or the
  // watch is being destroyed).
  bool stopFollows();

  const QLX::QLXClient& client_;
  OnLost onLost_;
  StopRequested stopRequested_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  // cause_ is written before lost_ is set.
  std::string cause_;
  std::atomic<bool> lost_{ false };
  std::atomic<bool> failed_{ false };
  std::thread thread_;
};

}  // namespace tamo_supervision

#endif
