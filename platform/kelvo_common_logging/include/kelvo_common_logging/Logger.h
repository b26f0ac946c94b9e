#ifndef KELVO_COMMON_LOGGING_LOGGER_H
#define KELVO_COMMON_LOGGING_LOGGER_H

#include <functional>
#include <string>

namespace KelvoCommonLogging
{

// Priorities, most severe first: a record is shown when its number is not
// above the minimum priority.
enum Priority
{
  FATAL = 0,
  ALERT = 100,
  CRIT = 200,
  ERROR = 300,
  WARN = 400,
  NOTICE = 500,
  INFO = 600,
  DEBUG = 700,
  NOTSET = 800
};

class Logger
{
public:
  // Receives every record, whatever the minimum priority; called under the
  // logger's lock, so it must not log itself.
  using Sink = std::function<void(const std::string& category, int priority, const std::string& message)>;

  // One record: a line "<PRIORITY> <category>: <message>" on stderr when the
  // priority passes the filter, and the record to the sink if one is set.
  // Safe from any thread, before or without ros::init.
  static void log(const std::string& category, int priority, const std::string& message);

  // Installs a sink (an empty function removes it). Returns the previous one.
  static Sink setSink(Sink sink);

  // Least severe priority written to stderr. Taken from the environment
  // variable KELVO_LOG_PRIORITY (a number or a name such as "DEBUG") on first
  // use; INFO when unset or unreadable.
  static int minimumPriority();
  static void setMinimumPriority(int priority);

  // "FATAL", "ERROR", ... for the named priorities, the number otherwise.
  static std::string priorityName(int priority);

  // Parses a number or a priority name; false when it is neither.
  static bool parsePriority(const std::string& text, int& priority);
};

}  // namespace KelvoCommonLogging

#endif
