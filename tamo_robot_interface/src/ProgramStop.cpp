#include <tamo_robot_interface/ProgramStop.h>

#include <kelvo_common_logging/Logger.h>
#include <ros/console.h>
#include <ros/init.h>
#include <ros/master.h>
#include <ros/xmlrpc_manager.h>

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

namespace robot_hardware_interface
{
namespace
{
// What rosmaster says when a node of the same name registers.
const char* const kReplacedReason = "new node registered with same name";
// Once a stop was requested, no call waits longer for the ROS master.
const ros::WallDuration kMasterRetryOnStop(0.2);

std::atomic<int> arrived{ 0 };     // the signal, as the handler saw it
std::atomic<int> requested_{ 0 };  // the signal, once acted on
std::atomic<bool> started_{ false };
bool shutDownRos_ = false;
sem_t wake;

std::mutex reasonMutex;
std::string reason_;

void onSignal(int sig)
{
  int none = 0;
  // sem_post is async-signal-safe; everything else happens in the thread.
  if (arrived.compare_exchange_strong(none, sig))
    ::sem_post(&wake);
}

void silence()
{
  KelvoCommonLogging::Logger::setMinimumPriority(KelvoCommonLogging::FATAL - 1);
  ros::console::initialize();
  if (ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Fatal))
    ros::console::notifyLoggerLevelsChanged();
}

void actOnStop()
{
  while (::sem_wait(&wake) != 0 && errno == EINTR)
  {
  }
  if (!started_.load())
    silence();
  ros::master::setRetryTimeout(kMasterRetryOnStop);
  if (shutDownRos_ && ros::isInitialized())
    ros::requestShutdown();
  requested_.store(arrived.load());
}

void onRosShutdown(XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result)
{
  // As roscpp's own handler: a request names its caller and a reason.
  if (params.getType() == XmlRpc::XmlRpcValue::TypeArray && params.size() > 1)
  {
    {
      std::lock_guard<std::mutex> lock(reasonMutex);
      if (reason_.empty())
        reason_ = params[1].getType() == XmlRpc::XmlRpcValue::TypeString ? static_cast<std::string&>(params[1]) :
                                                                           std::string("(no reason given)");
    }
    ros::requestShutdown();
  }
  result = ros::xmlrpc::responseInt(1, "", 0);
}
}  // namespace

void ProgramStop::install(bool shutDownRos)
{
  static std::once_flag once;
  std::call_once(once, [shutDownRos] {
    shutDownRos_ = shutDownRos;
    ::sem_init(&wake, 0, 0);
    std::thread(actOnStop).detach();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
  });
}

bool ProgramStop::requested() { return requested_.load() != 0; }

int ProgramStop::signal() { return requested_.load(); }

void ProgramStop::started() { started_.store(true); }

void ProgramStop::watchRosShutdown()
{
  const ros::XMLRPCManagerPtr& manager = ros::XMLRPCManager::instance();
  manager->unbind("shutdown");
  manager->bind("shutdown", onRosShutdown);
}

std::string ProgramStop::rosShutdownReason()
{
  std::lock_guard<std::mutex> lock(reasonMutex);
  return reason_;
}

bool ProgramStop::nodeReplaced() { return rosShutdownReason().find(kReplacedReason) != std::string::npos; }

}  // namespace robot_hardware_interface
