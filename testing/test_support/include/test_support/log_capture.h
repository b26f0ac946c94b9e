/*
 * Collects every record the logger emits while a LogCapture lives, so that tests can assert on
 * them. The constructor swaps in a sink that appends each record under a mutex and keeps the sink
 * it replaced. The destructor puts that sink back. The queries copy, count or filter the records
 * under the same mutex, so they can run while other threads are still logging.
 */
#ifndef TEST_SUPPORT_LOG_CAPTURE_H
#define TEST_SUPPORT_LOG_CAPTURE_H

#include <kelvo_common_logging/Logger.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace test_support
{
struct LogRecord
{
  std::string category;
  int priority;
  std::string message;

  // Compares all three fields; std::count in count() relies on this.
  bool operator==(const LogRecord& o) const
  {
    return category == o.category && priority == o.priority && message == o.message;
  }
};

// Lets assertion failure messages show a record in readable form.
inline std::ostream& operator<<(std::ostream& os, const LogRecord& r)
{
  return os << "(" << r.category << ", " << r.priority << ", \"" << r.message << "\")";
}

// Records every log record while it lives; restores the previous sink after.
class LogCapture
{
public:
  LogCapture()
  {
    // The sink captures this, so it stays valid only while this object lives.
    previous_ = KelvoCommonLogging::Logger::setSink([this](const std::string& c, int p, const std::string& m) {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(LogRecord{ c, p, m });
    });
  }
  ~LogCapture() { KelvoCommonLogging::Logger::setSink(previous_); }
  // Copying is disabled because the installed sink points at this particular object.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns a copy, so the caller can iterate over it without holding the lock.
  std::vector<LogRecord> records() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }
  // Counts only exact matches on category, priority and message together.
  size_t count(const std::string& category, int priority, const std::string& message) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LogRecord wanted{ category, priority, message };
    return static_cast<size_t>(std::count(records_.begin(), records_.end(), wanted));
  }
  bool contains(const std::string& category, int priority, const std::string& message) const
  {
    return count(category, priority, message) > 0;
  }
  // Records whose message contains the given text.
  std::vector<LogRecord> matching(const std::string& text) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LogRecord> out;
    for (const auto& r : records_)
      if (r.message.find(text) != std::string::npos)
        out.push_back(r);
    return out;
  }

private:
  // The mutex is mutable so that the const queries can lock it.
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  KelvoCommonLogging::Logger::Sink previous_;
};

}  // namespace test_support

#endif
