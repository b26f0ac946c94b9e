#include "kelvo_common_logging/Logger.h"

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
struct State
{
  std::mutex mutex;
  Logger::Sink sink;
  int minimum;

  State() : minimum(INFO)
  {
    const char* env = std::getenv("KELVO_LOG_PRIORITY");
    int parsed = 0;
    if (env && Logger::parsePriority(env, parsed))
      minimum = parsed;
  }
};

State& state()
{
  static State s;
  return s;
}

const struct
{
  int priority;
  const char* name;
} kNames[] = {
  { FATAL, "FATAL" }, { ALERT, "ALERT" }, { CRIT, "CRIT" },  { ERROR, "ERROR" },   { WARN, "WARN" },
  { NOTICE, "NOTICE" }, { INFO, "INFO" }, { DEBUG, "DEBUG" }, { NOTSET, "NOTSET" },
};
}  // namespace

std::string Logger::priorityName(int priority)
{
  for (const auto& n : kNames)
    if (n.priority == priority)
      return n.name;
  return std::to_string(priority);
}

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
  if (text.empty() || *end != '\0' || value < 0 || value > 100000)
    return false;
  priority = static_cast<int>(value);
  return true;
}

void Logger::log(const std::string& category, int priority, const std::string& message)
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.sink)
    s.sink(category, priority, message);
  if (priority > s.minimum)
    return;
  // One write per record, so that records of several threads never interleave.
  std::string line = priorityName(priority) + " " + category + ": " + message + "\n";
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

Logger::Sink Logger::setSink(Sink sink)
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::swap(s.sink, sink);
  return sink;
}

int Logger::minimumPriority()
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.minimum;
}

void Logger::setMinimumPriority(int priority)
{
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.minimum = priority;
}

}  // namespace KelvoCommonLogging
