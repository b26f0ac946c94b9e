#ifndef TEST_SUPPORT_LOGGER_SERVICES_H
#define TEST_SUPPORT_LOGGER_SERVICES_H

#include <test_support/process.h>

#include <ros/ros.h>
#include <roscpp/GetLoggers.h>
#include <roscpp/SetLoggerLevel.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{
// Sets a logger of a node through its "~set_logger_level"; true when the
// node answered and took the level.
inline bool setNodeLoggerLevel(const std::string& node, const std::string& logger, const std::string& level)
{
  roscpp::SetLoggerLevel set;
  set.request.logger = logger;
  set.request.level = level;
  return ros::service::call(node + "/set_logger_level", set);
}

// What rqt_logger_level does to a node: lists its loggers, sets one to debug
// and back to info. Empty when the node answered every call as it should,
// otherwise what went wrong.
inline std::string useLoggerServices(const std::string& node, const std::string& logger = "ros.roscpp")
{
  roscpp::GetLoggers listing;
  if (!ros::service::call(node + "/get_loggers", listing))
    return node + "/get_loggers was not answered";
  bool listed = false;
  for (const auto& entry : listing.response.loggers)
    listed = listed || entry.name == "ros";
  if (!listed)
    return node + "/get_loggers lists no logger \"ros\"";
  for (const char* level : { "debug", "info" })
    if (!setNodeLoggerLevel(node, logger, level))
      return node + "/set_logger_level to " + level + " was not answered";
  return "";
}

// Calls a node's "~get_loggers" from a few threads, one call after another,
// from before the node starts until destroyed: calls that reach the node in
// its first moments (roscpp's own service, before the program replaces it)
// and in its last. A call to a node that is not there fails at the master.
class LoggerPoller
{
public:
  explicit LoggerPoller(const std::string& node, int threads = 3) : service_(node + "/get_loggers")
  {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this] {
        while (!quit_.load())
        {
          roscpp::GetLoggers listing;
          if (ros::service::call(service_, listing))
            ++answered_;
        }
      });
  }
  ~LoggerPoller()
  {
    quit_.store(true);
    for (auto& thread : threads_)
      thread.join();
  }
  LoggerPoller(const LoggerPoller&) = delete;
  LoggerPoller& operator=(const LoggerPoller&) = delete;

  // Calls answered so far.
  int answered() const { return answered_.load(); }

private:
  const std::string service_;
  std::atomic<bool> quit_{ false };
  std::atomic<int> answered_{ 0 };
  std::vector<std::thread> threads_;
};

// The library that a program's rosconsole takes its back end's logger
// listing (ros::console::impl::get_loggers, which roscpp's own "~get_loggers"
// calls) from, as the dynamic linker binds it when the program starts with
// --help; empty when the listing is not bound.
inline std::string loggerListingLibrary(const std::string& program)
{
  const RunResult result = run({ "env", "LD_BIND_NOW=1", "LD_DEBUG=bindings", program, "--help" }, 30.0);
  const std::string symbol = "normal symbol `_ZN3ros7console4impl11get_loggers";
  std::istringstream lines(result.err);
  std::string line;
  while (std::getline(lines, line))
  {
    const std::size_t to = line.find(" to ");
    if (line.find(symbol) == std::string::npos || line.find("/librosconsole.so") == std::string::npos ||
        to == std::string::npos)
      continue;
    const std::string target = line.substr(to + 4, line.find(' ', to + 4) - (to + 4));
    return target.substr(target.rfind('/') + 1);
  }
  return "";
}

}  // namespace test_support

#endif
