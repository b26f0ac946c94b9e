#include <tamo_robot_interface/RosProgramStop.h>

#include <ros/console.h>
#include <ros/init.h>
#include <ros/master.h>
#include <ros/param.h>
#include <ros/xmlrpc_manager.h>
#include <tamo_supervision/ProgramStop.h>

#include <mutex>

namespace robot_hardware_interface
{
namespace
{
// What rosmaster says when a node of the same name registers.
const char* const kReplacedReason = "new node registered with same name";
// The parameter that roscpp's rosout appender reads at every log line.
const char* const kRosoutTopicsParam = "/rosout_disable_topics_generation";
// Once a stop was requested, no call waits longer for the ROS master.
const ros::WallDuration kMasterRetryOnStop(0.2);

std::mutex reasonMutex;
std::string reason_;

std::mutex noticeMutex;
std::function<void()> notice_;
bool stopCame_ = false;

// The program's notice of a stop, once.
void noticeStop()
{
  std::function<void()> notice;
  {
    std::lock_guard<std::mutex> lock(noticeMutex);
    if (stopCame_)
      return;
    stopCame_ = true;
    notice.swap(notice_);
  }
  if (notice)
    notice();
}

void onStop(bool starting, bool shutDownRos)
{
  if (starting)
  {
    ros::console::initialize();
    if (ros::console::set_logger_level(ROSCONSOLE_ROOT_LOGGER_NAME, ros::console::levels::Fatal))
      ros::console::notifyLoggerLevelsChanged();
  }
  noticeStop();
  ros::master::setRetryTimeout(kMasterRetryOnStop);
  if (shutDownRos && ros::isInitialized())
    ros::requestShutdown();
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
    noticeStop();
    ros::requestShutdown();
  }
  result = ros::xmlrpc::responseInt(1, "", 0);
}
}  // namespace

void RosProgramStop::install(bool shutDownRos)
{
  tamo_supervision::ProgramStop::install([shutDownRos](bool starting) { onStop(starting, shutDownRos); });
}

void RosProgramStop::watchRosShutdown()
{
  const ros::XMLRPCManagerPtr& manager = ros::XMLRPCManager::instance();
  manager->unbind("shutdown");
  manager->bind("shutdown", onRosShutdown);
  // roscpp's rosout appender reads this parameter through the parameter
  // cache at the first log line that reaches rosconsole; the first read
  // subscribes to it with the master, a registration under the node's name.
  // A program that another took over may log its first such line on its way
  // out, and that registration would make the master shut the new node of
  // its name down. Read here, while the name is this node's, every later
  // read is the cache's.
  bool disabled = false;
  ros::param::getCached(kRosoutTopicsParam, disabled);
}

void RosProgramStop::onStopRequest(std::function<void()> notice)
{
  {
    std::lock_guard<std::mutex> lock(noticeMutex);
    if (!stopCame_)
    {
      notice_ = std::move(notice);
      return;
    }
  }
  if (notice)
    notice();
}

std::string RosProgramStop::rosShutdownReason()
{
  std::lock_guard<std::mutex> lock(reasonMutex);
  return reason_;
}

bool RosProgramStop::nodeReplaced() { return rosShutdownReason().find(kReplacedReason) != std::string::npos; }

}  // namespace robot_hardware_interface
