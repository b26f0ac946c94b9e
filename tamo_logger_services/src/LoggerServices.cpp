#include <tamo_logger_services/LoggerServices.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggerrepository.h>
#include <ros/callback_queue.h>
#include <ros/console.h>
#include <ros/console_impl.h>
#include <ros/init.h>
#include <ros/names.h>
#include <ros/service_manager.h>
#include <roscpp/GetLoggers.h>
#include <roscpp/SetLoggerLevel.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace ros
{
// The queue that roscpp's own thread serves (its logger services among
// others): exported by roscpp, declared in no header of it.
CallbackQueuePtr getInternalCallbackQueue();
}  // namespace ros

namespace
{
// A log4cxx level as the first of rosconsole's five that it lets through:
// TRACE as debug, OFF as fatal.
ros::console::levels::Level consoleLevel(const log4cxx::LevelPtr& level)
{
  const int value = level ? level->toInt() : log4cxx::Level::INFO_INT;
  if (value <= log4cxx::Level::DEBUG_INT)
    return ros::console::levels::Debug;
  if (value <= log4cxx::Level::INFO_INT)
    return ros::console::levels::Info;
  if (value <= log4cxx::Level::WARN_INT)
    return ros::console::levels::Warn;
  if (value <= log4cxx::Level::ERROR_INT)
    return ros::console::levels::Error;
  return ros::console::levels::Fatal;
}

// Every logger of log4cxx's repository with its effective level.
bool listLoggers(std::map<std::string, ros::console::levels::Level>& loggers)
{
  // LogManager hands out the repository it owns (Logger::getLoggerRepository
  // gives a bare pointer, which must not be owned here).
  const log4cxx::spi::LoggerRepositoryPtr repository = log4cxx::LogManager::getLoggerRepository();
  if (!repository)
    return false;
  for (const log4cxx::LoggerPtr& logger : repository->getCurrentLoggers())
    loggers[logger->getName()] = consoleLevel(logger->getEffectiveLevel());
  return true;
}
}  // namespace

namespace ros
{
namespace console
{
namespace impl
{
// rosconsole's log4cxx back end lists the loggers for roscpp's own
// "~get_loggers" through this function, and Debian's build of it deletes
// log4cxx's logger repository on return. Defined here, in a library that the
// programs link before rosconsole's back end, this one takes the back end's
// place from the process's first moment: roscpp's own handler is safe before
// advertiseLoggerServices() replaces it, and in a program that never does.
bool get_loggers(std::map<std::string, levels::Level>& loggers) { return listLoggers(loggers); }
}  // namespace impl
}  // namespace console
}  // namespace ros

namespace tamo_logger_services
{
namespace
{
// The name of a level in the listing.
std::string levelName(ros::console::levels::Level level)
{
  switch (level)
  {
    case ros::console::levels::Debug: return "debug";
    case ros::console::levels::Info: return "info";
    case ros::console::levels::Warn: return "warn";
    case ros::console::levels::Error: return "error";
    default: return "fatal";
  }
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
  std::map<std::string, ros::console::levels::Level> loggers;
  if (!listLoggers(loggers))
    return false;
  // The map keeps them sorted by name.
  for (const auto& logger : loggers)
  {
    roscpp::Logger entry;
    entry.name = logger.first;
    entry.level = levelName(logger.second);
    response.loggers.push_back(entry);
  }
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
