// A node whose logger services are this library's: it answers them without
// spinning, logs on after any number of calls, and a level set takes effect;
// roscpp's own listing before them leaves the logging whole.
#include <tamo_logger_services/LoggerServices.h>

#include <test_support/logger_services.h>
#include <test_support/ros_master.h>
#include <test_support/rosconsole_capture.h>

#include <ros/ros.h>
#include <roscpp/GetLoggers.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
const char* const kLogger = "ros.logger_services_test";

std::map<std::string, std::string> listedLevels(bool& answered)
{
  roscpp::GetLoggers listing;
  answered = ros::service::call(ros::this_node::getName() + "/get_loggers", listing);
  std::map<std::string, std::string> levels;
  for (const auto& logger : listing.response.loggers)
    levels[logger.name] = logger.level;
  return levels;
}

bool setLevel(const std::string& logger, const std::string& level)
{
  return test_support::setNodeLoggerLevel(ros::this_node::getName(), logger, level);
}

// A debug line and an information line on kLogger; true when the debug line
// got through.
bool debugLineShows(test_support::RosconsoleCapture& capture, int round)
{
  capture.clear();
  const std::string debug = "debug line " + std::to_string(round);
  ROS_LOG(ros::console::levels::Debug, kLogger, "%s", debug.c_str());
  ROS_LOG(ros::console::levels::Info, kLogger, "information line %d", round);
  EXPECT_EQ(1u, capture.count(ros::console::levels::Info, "information line " + std::to_string(round)));
  return capture.count(ros::console::levels::Debug, debug) == 1;
}

// Any number of listings and level settings, each followed by log lines.
void exerciseTheServices(test_support::RosconsoleCapture& capture)
{
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE(round);
    bool answered = false;
    std::map<std::string, std::string> levels = listedLevels(answered);
    ASSERT_TRUE(answered);
    EXPECT_EQ("info", levels["ros"]);
    EXPECT_FALSE(debugLineShows(capture, round));

    // Any case; the listing then shows it.
    ASSERT_TRUE(setLevel(kLogger, round == 1 ? "debug" : "DeBuG"));
    levels = listedLevels(answered);
    ASSERT_TRUE(answered);
    EXPECT_EQ("debug", levels[kLogger]);
    EXPECT_TRUE(debugLineShows(capture, round));

    // An unknown level is refused and changes nothing.
    EXPECT_FALSE(setLevel(kLogger, "verbose"));
    EXPECT_FALSE(setLevel(kLogger, ""));
    EXPECT_TRUE(debugLineShows(capture, round));

    ASSERT_TRUE(setLevel(kLogger, "Info"));
    EXPECT_FALSE(debugLineShows(capture, round));
    levels = listedLevels(answered);
    EXPECT_EQ("info", levels[kLogger]);
  }
}

TEST(LoggerServices, AreAnsweredWithoutSpinningAndTheLevelsTakeEffect)
{
  test_support::processRosMaster("logger_services_test");
  ros::start();
  // roscpp's own listing, before the services are replaced, goes through
  // this library's back-end listing: the process logs on after it.
  {
    test_support::RosconsoleCapture capture;
    for (int round = 0; round < 3; ++round)
    {
      bool answered = false;
      EXPECT_EQ("info", listedLevels(answered)["ros"]);
      EXPECT_TRUE(answered);
      EXPECT_FALSE(debugLineShows(capture, round));
    }
  }
  // Once by the model plug-in that starts the node, once by its host.
  ASSERT_TRUE(tamo_logger_services::advertiseLoggerServices());
  ASSERT_TRUE(tamo_logger_services::advertiseLoggerServices());
  {
    test_support::RosconsoleCapture capture;
    exerciseTheServices(capture);
  }
  // rosconsole's shutdown goes through the logger repository too.
  ros::shutdown();
  ROS_INFO("logged after the node's shutdown");
}

}  // namespace
