#ifndef TAMO_ROBOT_INTERFACE_CORE_WATCH_H
#define TAMO_ROBOT_INTERFACE_CORE_WATCH_H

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

namespace robot_hardware_interface
{
/** \brief Watches, from a thread of its own and on the wall clock (steady
 *  clock), that a QLXCore still serves this process's shared memory.
 *
 * Every kPeriod it checks that no object the process mapped was removed or
 * replaced (a core stopped or restarted, QLX::staleMapping()) and pings the
 * client's core; a removed or replaced object, or kUnansweredPings unanswered
 * pings in a row, make the core lost. Then it calls onLost once, from its
 * thread, with the cause, and stops watching. Simulated time plays no part:
 * a process whose simulator stopped still notices a lost core.
 *
 * The client is borrowed and must outlive the watch; destruction stops the
 * thread (waiting for an onLost that runs).
 */
class CoreWatch
{
public:
  static constexpr std::chrono::milliseconds kPeriod{ 200 };
  static constexpr int kUnansweredPings = 3;

  using OnLost = std::function<void(const std::string& cause)>;

  CoreWatch(const QLX::QLXClient& client, OnLost onLost);
  ~CoreWatch();
  CoreWatch(const CoreWatch&) = delete;
  CoreWatch& operator=(const CoreWatch&) = delete;

  /** \brief True once the core was found lost. */
  bool lost() const { return lost_.load(std::memory_order_acquire); }
  /** \brief The cause ("QLXCore at ... does not answer", or the removed or
   *  replaced object); \pre lost(). */
  const std::string& cause() const { return cause_; }

private:
  void watch();

  const QLX::QLXClient& client_;
  OnLost onLost_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  // cause_ is written before lost_ is set.
  std::string cause_;
  std::atomic<bool> lost_{ false };
  std::thread thread_;
};

}  // namespace robot_hardware_interface

#endif
