/*
 * Subscribes to a topic and collects messages: each callback appends a copy to a vector under a
 * mutex, and readers take copies or the count under the same mutex.
 */
#ifndef TEST_SUPPORT_RECEIVED_H
#define TEST_SUPPORT_RECEIVED_H

#include <ros/ros.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace test_support
{
// A subscriber in this process that keeps every message it receives.
template <class Msg>
class Received
{
public:
  // The queue of 100000 lets many messages wait for the callback before any are dropped.
  Received(ros::NodeHandle& nh, const std::string& topic) : sub_(nh.subscribe(topic, 100000, &Received::take, this)) {}
  bool connected() const { return sub_.getNumPublishers() > 0; }
  // Returns a copy, so callers can go through it while callbacks keep adding.
  std::vector<Msg> messages()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
  }
  std::size_t count()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_.size();
  }
  const ros::Subscriber& subscriber() const { return sub_; }

private:
  void take(const Msg& m)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back(m);
  }
  std::mutex mutex_;
  std::vector<Msg> messages_;
  // Declared last, so it is constructed after, and destroyed before, the mutex and vector that
  // take uses.
  ros::Subscriber sub_;
};
}  // namespace test_support

#endif
