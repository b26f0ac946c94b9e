#include <tamo_logger_services/LoggerServices.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggerrepository.h>
#include <ros/callback_queue.h>
#include <ros/console.h>
#include <ros/init.h>
#include <ros/names.h>
#include <ros/service_manager.h>
#include <roscpp/GetLoggers.h>
#include <roscpp/SetLoggerLevel.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace ros
{
// The queue that roscpp's own thread serves (its logger services among
// others): exported by roscpp, declared in no header of it.
CallbackQueuePtr getInternalCallbackQueue();
}  // namespace ros

namespace tamo_logger_services
{
namespace
{
// The name of a logger's level in the listing: the first of roscpp's five
// that the level lets through.
std::string levelName(const log4cxx::LevelPtr& level)
{
  const int value = level ? level->toInt() : log4cxx::Level::INFO_INT;
  if (value <= log4cxx::Level::DEBUG_INT)
    return "debug";
  if (value <= log4cxx::Level::INFO_INT)
    return "info";
  if (value <= log4cxx::Level::WARN_INT)
    return "warn";
  if (value <= log4cxx::Level::ERROR_INT)
    return "error";
  return "fatal";
}

// The log4cxx level of a name in any case; null for any other name.
log4cxx::LevelPtr levelNamed(std::string name)
{
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (name == "DEBUG")
    return log4cxx::Level::getDebug();
  if (name == "INFO")
    return log4cxx::Level::getInfo();
  if (name == "WARN")
    return log4cxx::Level::getWarn();
  if (name == "ERROR")
    return log4cxx::Level::getError();
  if (name == "FATAL")
    return log4cxx::Level::getFatal();
  return nullptr;
}

bool getLoggers(roscpp::GetLoggers::Request&, roscpp::GetLoggers::Response& response)
{
  // LogManager hands out the repository it owns (Logger::getLoggerRepository
  // gives a bare pointer, which must not be owned here).
  const log4cxx::spi::LoggerRepositoryPtr repository = log4cxx::LogManager::getLoggerRepository();
  if (!repository)
    return false;
  for (const log4cxx::LoggerPtr& logger : repository->getCurrentLoggers())
  {
    roscpp::Logger entry;
    entry.name = logger->getName();
    entry.level = levelName(logger->getEffectiveLevel());
    response.loggers.push_back(entry);
  }
  std::sort(response.loggers.begin(), response.loggers.end(),
            [](const roscpp::Logger& a, const roscpp::Logger& b) { return a.name < b.name; });
  return true;
}

bool setLoggerLevel(roscpp::SetLoggerLevel::Request& request, roscpp::SetLoggerLevel::Response&)
{
  const log4cxx::LevelPtr level = levelNamed(request.level);
  if (!level)
    return false;
  log4cxx::Logger::getLogger(request.logger)->setLevel(level);
  // rosconsole caches whether each log statement is enabled.
  ros::console::notifyLoggerLevelsChanged();
  return true;
}

// Takes the service over from roscpp: withdrawn, then advertised with the
// handler on roscpp's internal callback queue, as roscpp does.
template <class Service>
bool replace(const std::string& name, bool (*handler)(typename Service::Request&, typename Service::Response&))
{
  const std::string resolved = ros::names::resolve(name);
  const ros::ServiceManagerPtr& manager = ros::ServiceManager::instance();
  manager->unadvertiseService(resolved);
  ros::AdvertiseServiceOptions options;
  options.init<typename Service::Request, typename Service::Response>(resolved, handler);
  options.callback_queue = ros::getInternalCallbackQueue().get();
  if (manager->advertiseService(options))
    return true;
  ROS_WARN("Unable to advertise %s: rqt_logger_level and rqt_console cannot reach this node's loggers.",
           resolved.c_str());
  return false;
}
}  // namespace

bool advertiseLoggerServices()
{
  const bool listing = replace<roscpp::GetLoggers>("~get_loggers", getLoggers);
  const bool setting = replace<roscpp::SetLoggerLevel>("~set_logger_level", setLoggerLevel);
  return listing && setting;
}

}  // namespace tamo_logger_services
