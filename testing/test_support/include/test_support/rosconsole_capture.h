#ifndef TEST_SUPPORT_ROSCONSOLE_CAPTURE_H
#define TEST_SUPPORT_ROSCONSOLE_CAPTURE_H

#include <ros/console.h>

#include <mutex>
#include <string>
#include <vector>

namespace test_support
{
struct RosconsoleRecord
{
  ros::console::Level level;
  std::string message;
};

// Records every rosconsole message printed while it lives (whatever the
// logger, as long as that logger lets the message through).
class RosconsoleCapture : public ros::console::LogAppender
{
public:
  RosconsoleCapture() { ros::console::register_appender(this); }
  ~RosconsoleCapture() override { ros::console::deregister_appender(this); }
  RosconsoleCapture(const RosconsoleCapture&) = delete;
  RosconsoleCapture& operator=(const RosconsoleCapture&) = delete;

  void log(ros::console::Level level, const char* str, const char*, const char*, int) override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(RosconsoleRecord{ level, str ? str : "" });
  }

  std::vector<RosconsoleRecord> records() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

  // Messages of that level, in order.
  std::vector<std::string> messages(ros::console::Level level) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_)
    {
      if (r.level == level)
      {
        out.push_back(r.message);
      }
    }
    return out;
  }

  size_t count(ros::console::Level level, const std::string& message) const
  {
    size_t n = 0;
    for (const auto& m : messages(level))
    {
      n += (m == message) ? 1 : 0;
    }
    return n;
  }

  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<RosconsoleRecord> records_;
};

// Lets only fatal messages through the named logger (such as
// "ros.my_package.parser") while it lives: a message that then no longer
// reaches a RosconsoleCapture was printed on that logger or below it.
class SilencedRosLogger
{
public:
  explicit SilencedRosLogger(const std::string& name) : name_(name)
  {
    ros::console::set_logger_level(name_, ros::console::levels::Fatal);
    ros::console::notifyLoggerLevelsChanged();
  }
  // Back to rosconsole's default level. (ros::console::get_loggers, which
  // could tell the level before, corrupts log4cxx's state here.)
  ~SilencedRosLogger()
  {
    ros::console::set_logger_level(name_, ros::console::levels::Info);
    ros::console::notifyLoggerLevelsChanged();
  }
  SilencedRosLogger(const SilencedRosLogger&) = delete;
  SilencedRosLogger& operator=(const SilencedRosLogger&) = delete;

private:
  std::string name_;
};

}  // namespace test_support

#endif
