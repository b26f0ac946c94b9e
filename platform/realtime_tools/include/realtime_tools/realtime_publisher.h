#ifndef REALTIME_TOOLS_REALTIME_PUBLISHER_H
#define REALTIME_TOOLS_REALTIME_PUBLISHER_H

#include <ros/node_handle.h>
#include <ros/publisher.h>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace realtime_tools
{
namespace detail
{
// A publisher as the publishing threads see it.
class PublishingMember
{
public:
  enum class Served
  {
    Nothing,  // no sample waiting
    Taken,    // a waiting sample was taken and published
    Busy      // the sample's lock was held: a sample may be waiting
  };

protected:
  PublishingMember() = default;
  ~PublishingMember() = default;
  PublishingMember(const PublishingMember&) = delete;
  PublishingMember& operator=(const PublishingMember&) = delete;

  // Takes a waiting sample under the sample's lock and publishes it without
  // that lock. Never waits for the sample's lock.
  virtual Served serve() = 0;

private:
  friend class PublishingPool;
  std::thread thread_;
  bool quit_ = false;  // guarded by the pool's lock
  long taken_ = 0;     // samples taken in the current rate window; pool's lock
};

// The publishing threads of all publishers of the process. Every publisher
// has a thread of its own, from init() to stop(), but only one of them, the
// one on duty, runs at a time: it serves every publisher's waiting sample,
// so that a cycle that hands several publishers a sample costs one wake-up,
// not one per publisher. The others sleep until the duty passes to them
// (when the publisher on duty stops).
//
// The thread on duty polls paced to the samples: it counts the samples it
// takes over windows of 100 ms and polls on a steady grid of three quarters
// of the busiest publisher's period (at most every 500 us, at least every
// 10 ms), so that no two samples of one publisher fall between two polls
// unless a poll comes more than a quarter period late. After 50 ms without
// a sample it sleeps until one is handed over: only the first hand-off after
// such a pause makes a system call (a futex wake); a hand-off to a polling
// thread is two atomic operations.
class PublishingPool
{
public:
  static PublishingPool& instance()
  {
    // Never destroyed: publishers may outlive static destruction.
    static PublishingPool* pool = new PublishingPool();
    return *pool;
  }

  // Starts the member's thread; the member takes part until leave().
  void join(PublishingMember& member)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    member.quit_ = false;
    member.taken_ = 0;
    members_.push_back(&member);
    if (!duty_)
      duty_ = &member;
    member.thread_ = std::thread([this, &member] { run(member); });
    pthread_setname_np(member.thread_.native_handle(), "rt_publisher");
    // A sample may have been waiting before the member joined.
    interrupt();
  }

  // Ends the member's part and joins its thread; when it returns no thread
  // of the pool touches the member any more.
  void leave(PublishingMember& member)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      members_.erase(std::remove(members_.begin(), members_.end(), &member), members_.end());
      member.quit_ = true;
      if (duty_ == &member)
        duty_ = members_.empty() ? nullptr : members_.front();
      dutyChanged_.notify_all();
      interrupt();
    }
    if (member.thread_.joinable())
      member.thread_.join();
  }

  // Called by the real-time side after it handed a sample over. No system
  // call unless the thread on duty sleeps for want of samples.
  void handedOver() noexcept
  {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    if (idle_.load(std::memory_order_seq_cst) && idle_.exchange(false, std::memory_order_seq_cst))
      wake();
  }

  // Hand-offs that had to wake the thread on duty, since the process started.
  long wakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

private:
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the futex deadlines' clock
  static constexpr std::chrono::microseconds kFastestPoll{ 500 };
  static constexpr std::chrono::milliseconds kSlowestPoll{ 10 };
  static constexpr std::chrono::milliseconds kRateWindow{ 100 };
  static constexpr std::chrono::milliseconds kIdleAfter{ 50 };

  PublishingPool() = default;

  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                    std::atomic<std::uint32_t>::is_always_lock_free,
                "the epoch is used as a futex word");

  std::uint32_t* futexWord() { return reinterpret_cast<std::uint32_t*>(&epoch_); }

  void wake() noexcept
  {
    wakeUps_.fetch_add(1, std::memory_order_relaxed);
    syscall(SYS_futex, futexWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

  // Sleeps until the epoch moves on from `seen` and a wake comes, or until
  // the monotonic clock reaches `deadline` (none: no limit). May return
  // early.
  void sleep(std::uint32_t seen, const timespec* deadline)
  {
    syscall(SYS_futex, futexWord(), FUTEX_WAIT_BITSET_PRIVATE, seen, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
  }

  // Makes the thread on duty look at its members again at once. Pool's lock.
  void interrupt()
  {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, futexWord(), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
  }

  void run(PublishingMember& self)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!self.quit_)
    {
      if (duty_ == &self)
        serveOnDuty(self, lock);
      else
        dutyChanged_.wait(lock);
    }
  }

  // Polls until the member quits or the duty passes on. Called and left
  // with the lock held.
  void serveOnDuty(PublishingMember& self, std::unique_lock<std::mutex>& lock)
  {
    auto poll = std::chrono::duration_cast<Clock::duration>(kFastestPoll);
    auto windowStart = Clock::now();
    auto lastTaken = windowStart;
    auto nextPoll = windowStart + poll;
    for (PublishingMember* m : members_)
      m->taken_ = 0;
    while (!self.quit_ && duty_ == &self)
    {
      const std::uint32_t seen = epoch_.load(std::memory_order_seq_cst);
      bool took = false;
      bool busy = false;
      for (PublishingMember* m : members_)
      {
        switch (m->serve())
        {
          case PublishingMember::Served::Taken:
            ++m->taken_;
            took = true;
            break;
          case PublishingMember::Served::Busy: busy = true; break;
          case PublishingMember::Served::Nothing: break;
        }
      }
      auto now = Clock::now();
      if (took)
        lastTaken = now;
      if (now - windowStart >= kRateWindow)
      {
        long most = 0;
        for (PublishingMember* m : members_)
        {
          most = std::max(most, m->taken_);
          m->taken_ = 0;
        }
        // Three quarters of the busiest publisher's period.
        poll = most > 0 ? (now - windowStart) * 3 / (4 * most) : Clock::duration(kSlowestPoll);
        poll = std::clamp<Clock::duration>(poll, kFastestPoll, kSlowestPoll);
        windowStart = now;
      }

      const bool idle = !busy && now - lastTaken >= kIdleAfter;
      lock.unlock();
      if (idle)
      {
        idle_.store(true, std::memory_order_seq_cst);
        if (epoch_.load(std::memory_order_seq_cst) == seen)
          sleep(seen, nullptr);
        idle_.store(false, std::memory_order_seq_cst);
      }
      else
      {
        // On a steady grid, so that late wake-ups do not stretch the polls.
        nextPoll += poll;
        if (nextPoll <= now)
          nextPoll = now + poll;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(nextPoll.time_since_epoch()).count();
        const timespec deadline{ static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000) };
        sleep(epoch_.load(std::memory_order_seq_cst), &deadline);
      }
      lock.lock();
      if (idle)
      {
        // Back from a pause: poll fast until the rate is known again.
        poll = std::chrono::duration_cast<Clock::duration>(kFastestPoll);
        windowStart = lastTaken = Clock::now();
        nextPoll = windowStart + poll;
        for (PublishingMember* m : members_)
          m->taken_ = 0;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable dutyChanged_;
  std::vector<PublishingMember*> members_;  // in the order they joined
  PublishingMember* duty_ = nullptr;
  std::atomic<std::uint32_t> epoch_{ 0 };  // moves on with every hand-off
  std::atomic<bool> idle_{ false };        // the thread on duty sleeps for want of samples
  std::atomic<long> wakeUps_{ 0 };
};
}  // namespace detail

// Publishes messages handed over by a real-time thread without making it
// wait: the real-time side fills `msg_` only after a successful trylock(),
// and a publishing thread copies the sample and publishes it.
//
// The sample is either free (the real-time side may fill it) or waiting for
// the publishing thread. trylock() fails while another thread holds the lock
// or while the previous sample still waits; unlockAndPublish() hands the
// sample over, unlock() releases it without publishing.
//
// Each publisher has its own publishing thread, but the threads of all
// publishers of the process share the work (see detail::PublishingPool): one
// of them polls for all, paced to the rate the samples come at, and only
// ever try-locks a sample. The real-time side makes no system call to hand a
// sample over, except for the first sample after a pause of 50 ms or more,
// which wakes the sleeping thread.
template <class Msg>
class RealtimePublisher : private detail::PublishingMember
{
public:
  Msg msg_;

  RealtimePublisher(const ros::NodeHandle& node, const std::string& topic, int queue_size, bool latched = false)
  {
    init(node, topic, queue_size, latched);
  }

  // Not advertised and no publishing thread until init().
  RealtimePublisher() = default;

  ~RealtimePublisher() { stop(); }

  RealtimePublisher(const RealtimePublisher&) = delete;
  RealtimePublisher& operator=(const RealtimePublisher&) = delete;

  // Advertises the topic and starts the publishing thread; a publisher
  // already running is stopped first. A sample left waiting goes out on the
  // new topic.
  void init(const ros::NodeHandle& node, const std::string& topic, int queue_size, bool latched = false)
  {
    stop();
    ros::NodeHandle nh(node);
    publisher_ = nh.advertise<Msg>(topic, queue_size, latched);
    pool_.join(*this);
    joined_ = true;
  }

  // Stops and joins the publishing thread, then shuts the ROS publisher
  // down. A sample still waiting is not sent.
  void stop()
  {
    if (joined_)
    {
      pool_.leave(*this);
      joined_ = false;
    }
    publisher_.shutdown();
  }

  // Never blocks. True, with the lock held, only when the lock was free and
  // the publishing thread has taken the previous sample.
  bool trylock()
  {
    if (!mutex_.try_lock())
      return false;
    if (waiting_)
    {
      mutex_.unlock();
      return false;
    }
    return true;
  }

  // Takes the lock whatever the state of the sample, polling every 200 us.
  void lock()
  {
    while (!mutex_.try_lock())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  // Releases the lock; the sample stays as it was (free or waiting).
  void unlock() { mutex_.unlock(); }

  // Hands the sample to the publishing thread and releases the lock. Takes
  // no other lock and allocates nothing; no system call while the
  // publishing thread polls.
  void unlockAndPublish()
  {
    waiting_ = true;
    mutex_.unlock();
    pool_.handedOver();
  }

private:
  Served serve() override
  {
    if (!mutex_.try_lock())
      return Served::Busy;
    if (!waiting_)
    {
      mutex_.unlock();
      return Served::Nothing;
    }
    outgoing_ = msg_;
    waiting_ = false;
    mutex_.unlock();
    publisher_.publish(outgoing_);
    return Served::Taken;
  }

  detail::PublishingPool& pool_ = detail::PublishingPool::instance();
  std::mutex mutex_;
  bool waiting_ = false;  // guarded by mutex_
  bool joined_ = false;   // init() and stop() only
  Msg outgoing_;          // publishing threads only; keeps its capacity between samples
  ros::Publisher publisher_;
};

}  // namespace realtime_tools

#endif
