#ifndef REALTIME_TOOLS_REALTIME_PUBLISHER_H
#define REALTIME_TOOLS_REALTIME_PUBLISHER_H

#include <ros/node_handle.h>
#include <ros/publisher.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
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
//
// The publishing thread polls for a waiting sample every 500 us and only
// ever try-locks, so the real-time side never wakes a thread: no system
// call on its path.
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
  }

  // Stops and joins the publishing thread, then shuts the ROS publisher
  // down. A sample still waiting is not sent.
  void stop()
  {
    if (thread_.joinable())
    {
      keep_running_ = false;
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
  // no other lock, allocates nothing and wakes no thread.
  void unlockAndPublish()
  {
    waiting_ = true;
    mutex_.unlock();
  }

private:
  void publishingLoop()
  {
    while (keep_running_)
    {
      bool taken = false;
      if (mutex_.try_lock())
      {
        if (waiting_)
        {
          outgoing_ = msg_;
          waiting_ = false;
          taken = true;
        }
        mutex_.unlock();
      }
      if (taken)
        publisher_.publish(outgoing_);
      else
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  std::mutex mutex_;
  bool waiting_ = false;  // guarded by mutex_
  std::atomic<bool> keep_running_{ false };
  Msg outgoing_;  // publishing thread only; keeps its capacity between samples
  ros::Publisher publisher_;
  std::thread thread_;
};

}  // namespace realtime_tools

#endif
