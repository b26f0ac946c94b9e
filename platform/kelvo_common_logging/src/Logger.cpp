/*
 * Implements Logger on top of log4cpp. A singleton State is built on first use of any Logger call
 * and configures the root category once, either from a properties file or with a stderr appender
 * and a minimum priority taken from the environment. State also holds the mutex and the optional
 * sink. Every public call takes that mutex, so records, sink changes and priority changes are
 * serialised. One table maps priorities to names in both directions.
 */
#include "kelvo_common_logging/Logger.h"

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/Configurator.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace KelvoCommonLogging
{
namespace
{
// "<PRIORITY> <category>: <message>\n", written to stderr in one write per
// record, so that records of several threads never interleave.
class StderrAppender : public log4cpp::AppenderSkeleton
{
public:
  StderrAppender() : AppenderSkeleton("stderr") {}
  bool reopen() override { return true; }
  void close() override {}
  bool requiresLayout() const override { return false; }
  // The appender formats records itself, so it takes ownership of any layout it is given and
  // deletes it.
  void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
  // The whole line is built first and written with as few write calls as possible. A write
  // interrupted by a signal is retried, and any other error or a zero-byte write drops the rest of
  // the line.
  void _append(const log4cpp::LoggingEvent& event) override
  {
    const std::string line =
        Logger::priorityName(event.priority) + " " + event.categoryName + ": " + event.message + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0)
    {
      ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
};

struct State
{
  std::mutex mutex;
  Logger::Sink sink;

  // The categories come from the properties file named by KELVO_LOG_CONFIG
  // when it is set and readable; otherwise every record goes to stderr at
  // the least severe priority KELVO_LOG_PRIORITY names (INFO by default).
  State()
  {
    log4cpp::Category& root = log4cpp::Category::getRoot();
    std::string configFailure;
    const char* config = std::getenv("KELVO_LOG_CONFIG");
    if (config && *config)
    {
      try
      {
        log4cpp::PropertyConfigurator::configure(config);
        // With a usable configuration file, the file alone decides appenders and priorities, and
        // KELVO_LOG_PRIORITY is ignored.
        return;
      }
      catch (const log4cpp::ConfigureFailure& e)
      {
        configFailure = std::string("cannot use the logging configuration ") + config + ": " + e.what();
      }
    }
    // Clearing the root's appenders first leaves the stderr appender as its only one.
    root.removeAllAppenders();
    root.addAppender(new StderrAppender());
    int minimum = INFO;
    const char* env = std::getenv("KELVO_LOG_PRIORITY");
    int parsed = 0;
    if (env && Logger::parsePriority(env, parsed))
      minimum = parsed;
    root.setPriority(minimum);
    // The failure is logged only after the fallback appender exists, so it is visible. It goes
    // straight to log4cpp because Logger::log would re-enter state() during its own
    // initialisation.
    if (!configFailure.empty())
      log4cpp::Category::getInstance("kelvo_common_logging").log(ERROR, configFailure);
  }
};

State& state()
{
  // A function-local static is constructed once, on first call, and C++ makes that initialisation
  // thread-safe.
  static State s;
  return s;
}

const struct
{
  int priority;
  const char* name;
} kNames[] = {
  { FATAL, "FATAL" },   { ALERT, "ALERT" }, { CRIT, "CRIT" },   { ERROR, "ERROR" },   { WARN, "WARN" },
  { NOTICE, "NOTICE" }, { INFO, "INFO" },   { DEBUG, "DEBUG" }, { NOTSET, "NOTSET" },
};
}  // namespace

// For example, 400 gives "WARN" and 450 gives "450".
std::string Logger::priorityName(int priority)
{
  for (const auto& n : kNames)
    if (n.priority == priority)
      return n.name;
  return std::to_string(priority);
}

// Names are matched case-insensitively, and "warning" is also accepted as WARN. Otherwise the text
// must be a whole decimal number from 0 to 100000, so "500x" is rejected.
bool Logger::parsePriority(const std::string& text, int& priority)
{
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const auto& n : kNames)
    if (upper == n.name)
    {
      priority = n.priority;
      return true;
    }
  if (upper == "WARNING")
  {
    priority = WARN;
    return true;
  }
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // An empty string must be checked separately, because strtol would leave `end` at the terminator
  // and return 0.
  if (text.empty() || *end != '\0' || value < 0 || value > 100000)
    return false;
  priority = static_cast<int>(value);
  return true;
}

// The sink sees every record before the priority filter applies. Holding the mutex across both
// steps keeps sink calls in the same order as the output.
void Logger::log(const std::string& category, int priority, const std::string& message)
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.sink)
    s.sink(category, priority, message);
  log4cpp::Category::getInstance(category).log(priority, message);
}

Logger::Sink Logger::setSink(Sink sink)
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The swap installs the new sink and leaves the old one in the parameter, which is returned.
  std::swap(s.sink, sink);
  return sink;
}

int Logger::minimumPriority()
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // With a configuration file, this is whatever priority the file gave the root category.
  return log4cpp::Category::getRoot().getPriority();
}

void Logger::setMinimumPriority(int priority)
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  log4cpp::Category::getRoot().setPriority(priority);
}

}  // namespace KelvoCommonLogging
