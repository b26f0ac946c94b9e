#ifndef REALTIME_TOOLS_REALTIME_PUBLISHER_H
#define REALTIME_TOOLS_REALTIME_PUBLISHER_H

#include <ros/node_handle.h>
#include <ros/publisher.h>

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace realtime_tools
{
// Publishes messages handed over by a real-time thread without making it
// wait: the real-time side fills `msg_` only after a successful trylock(),
// and a thread of the publisher's own copies the sample and publishes it.
//
// The sample is either free (the real-time side may fill it) or waiting for
// the publishing thread. trylock() fails while another thread holds the lock
// or while the previous sample still waits; unlockAndPublish() hands the
// sample over, unlock() releases it without publishing.
template <class Msg>
class RealtimePublisher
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
    keep_running_ = true;
    thread_ = std::thread(&RealtimePublisher::publishingLoop, this);
    ::sem_post(handed_over_.get());
  }

  // Stops and joins the publishing thread, then shuts the ROS publisher
  // down. A sample still waiting is not sent.
  void stop()
  {
    if (thread_.joinable())
    {
      keep_running_ = false;
      ::sem_post(handed_over_.get());
      thread_.join();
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
  // no other lock and allocates nothing.
  void unlockAndPublish()
  {
    waiting_ = true;
    mutex_.unlock();
    ::sem_post(handed_over_.get());
  }

private:
  // A counting semaphore wakes the publishing thread: sem_post neither
  // blocks nor allocates, unlike signalling a condition variable, which
  // takes the condition variable's internal lock.
  struct Semaphore
  {
    sem_t sem;
    Semaphore()
    {
      if (::sem_init(&sem, 0, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "RealtimePublisher: sem_init");
    }
    ~Semaphore() { ::sem_destroy(&sem); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    sem_t* get() { return &sem; }
  };

  void publishingLoop()
  {
    for (;;)
    {
      while (::sem_wait(handed_over_.get()) != 0 && errno == EINTR)
      {
      }
      if (!keep_running_)
        return;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!waiting_)
          continue;  // a wake-up for a sample already taken
        outgoing_ = msg_;
        waiting_ = false;
      }
      publisher_.publish(outgoing_);
    }
  }

  std::mutex mutex_;
  bool waiting_ = false;  // guarded by mutex_
  Semaphore handed_over_;
  std::atomic<bool> keep_running_{ false };
  Msg outgoing_;  // publishing thread only; keeps its capacity between samples
  ros::Publisher publisher_;
  std::thread thread_;
};

}  // namespace realtime_tools

#endif
