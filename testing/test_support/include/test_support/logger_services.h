#ifndef TEST_SUPPORT_LOGGER_SERVICES_H
#define TEST_SUPPORT_LOGGER_SERVICES_H

#include <ros/ros.h>
#include <roscpp/GetLoggers.h>
#include <roscpp/SetLoggerLevel.h>

#include <string>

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

}  // namespace test_support

#endif
