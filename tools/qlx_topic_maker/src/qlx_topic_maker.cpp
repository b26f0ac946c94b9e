// Creates a robot's shared-memory topics in QLXCore from the schedule files
// that the robot description names, then exits.
#include "qlx_topic_maker/SimTools.h"

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <ros/ros.h>
#include <tamo_logger_services/LoggerServices.h>
#include <xmlrpc-c/girerr.hpp>
#include <yaml-cpp/yaml.h>

#include <boost/program_options.hpp>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace po = boost::program_options;

namespace
{
const char* const kCategory = "orvane.qlx_topic_maker.main";

void logError(const std::string& message)
{
  KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::ERROR, message);
}

// Takes SIGINT and SIGTERM, which every other thread blocks: a stop, at any
// point of the run (waiting for the ROS master included), ends it with
// status 0. Each topic is made by one call to the core, so the topics made
// before the stop stay whole.
void endOnStopSignal(sigset_t set)
{
  int sig = 0;
  while (sigwait(&set, &sig) != 0)
  {
  }
  KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::INFO,
                                  std::string("qlx_topic_maker stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                                      "; topics created before the stop stay.");
  std::fflush(nullptr);
  ::_exit(0);
}
}  // namespace

int main(int argc, char** argv)
{
  // Blocked first, before any thread starts (ROS's threads inherit it): a
  // stop from here on ends the run with status 0.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread(endOnStopSignal, stopSignals).detach();

  po::options_description description("qlx_topic_maker");
  description.add_options()("help", "Display help options")(
      "qlxUri", po::value<std::string>()->default_value(QLX::localCoreUri()), "The QLX URI");

  // roslaunch appends remapping arguments (__name:=..., __log:=...); they are
  // ros::init's, not ours.
  std::vector<std::string> args;
  ros::removeROSArgs(argc, argv, args);
  po::variables_map options;
  try
  {
    std::vector<std::string> ownArgs(args.begin() + (args.empty() ? 0 : 1), args.end());
    po::store(po::command_line_parser(ownArgs).options(description).run(), options);
    po::notify(options);
  }
  catch (const po::error& e)
  {
    std::cerr << "qlx_topic_maker: " << e.what() << "\n\n" << description << std::endl;
    return 1;
  }

  if (options.count("help"))
  {
    std::cout << description << std::endl;
    return 0;
  }

  const std::string uri = options["qlxUri"].as<std::string>();
  try
  {
    ros::init(argc, argv, "shm_topic_maker", ros::init_options::NoSigintHandler);
  }
  catch (const ros::Exception& e)  // an invalid node name, namespace or remapping
  {
    logError(std::string("Invalid ROS argument: ") + e.what());
    return 1;
  }

  std::unique_ptr<QLX::QLXClient> client;
  try
  {
    client = std::make_unique<QLX::QLXClient>(uri);
  }
  catch (const QLX::QLXException& e)
  {
    logError(e.what());
    return 1;
  }
  catch (const girerr::error& e)
  {
    logError(e.what());
    return 1;
  }

  if (!client->alive())
  {
    logError("QLXCore is not alive, exiting! (No QLXCore answers at " + client->uri() + ".)");
    return 1;
  }

  ros::NodeHandle nodeHandle;
  tamo_logger_services::advertiseLoggerServices();
  std::string robotDescription;
  nodeHandle.getParam("/robot_description", robotDescription);
  if (robotDescription.empty())
  {
    logError("robot_description is empty!");
    nodeHandle.shutdown();
    return 1;
  }

  bool created = false;
  try
  {
    created = SimTools::createSharedMemoryTopics(client.get(), robotDescription);
  }
  catch (const QLX::QLXException& e)
  {
    logError(e.what());
    nodeHandle.shutdown();
    return 1;
  }
  catch (const girerr::error& e)
  {
    logError(e.what());
    nodeHandle.shutdown();
    return 1;
  }
  catch (const YAML::Exception& e)
  {
    logError(e.what());
    nodeHandle.shutdown();
    return 1;
  }
  catch (const std::exception& e)
  {
    // Anything else (out of memory, a library's own error) still ends the
    // run with a message and status 1, never an abort.
    logError(e.what());
    nodeHandle.shutdown();
    return 1;
  }

  if (!created)
  {
    logError("Failed creating shared memory topics!");
    nodeHandle.shutdown();
    return 1;
  }
  nodeHandle.shutdown();
  KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::INFO,
                                  "qlx_topic_maker successfully created topics, exiting.");
  return 0;
}
