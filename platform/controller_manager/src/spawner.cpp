// spawner: loads controllers into a running controller manager by name and
// starts them, through the manager's services.

#include <controller_manager_msgs/ListControllers.h>
#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>
#include <controller_manager_msgs/UnloadController.h>
#include <ros/ros.h>
#include <ros/xmlrpc_manager.h>
#include <tamo_logger_services/LoggerServices.h>

#include <boost/program_options.hpp>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
volatile std::sig_atomic_t g_stop_signal = 0;
// The ROS master asked the node to shut down (rosnode kill).
std::atomic<bool> g_shutdown_requested{ false };

void onSignal(int sig) { g_stop_signal = sig; }

bool stopRequested() { return g_stop_signal != 0 || g_shutdown_requested.load(); }

// In place of roscpp's own handler, which would shut the node down at once
// and leave no service call to stop and unload the controllers with: a
// shutdown request is a stop like SIGINT.
void onShutdownRequest(XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result)
{
  if (params.getType() == XmlRpc::XmlRpcValue::TypeArray && params.size() > 1)
    g_shutdown_requested = true;
  result = ros::xmlrpc::responseInt(1, "", 0);
}

// Longest time-out: what ROS's durations hold (whole seconds in 32 bits).
const double kMaxTimeout = 2147483647.0;

// roslaunch signals its nodes one after the other, so a call can fail because
// the controller manager stopped a moment before this program's own stop
// signal comes. A failure counts as such once this long has passed without one.
const double kStopGrace = 1.0;

// True when a stop is requested now or within kStopGrace seconds.
bool stopFollows()
{
  const ros::WallTime until = ros::WallTime::now() + ros::WallDuration(kStopGrace);
  while (!stopRequested() && ros::WallTime::now() < until)
    ros::WallDuration(0.01).sleep();
  return stopRequested();
}

// What asked for the stop.
std::string stopCause()
{
  const int sig = g_stop_signal;
  if (sig == 0)
    return "a shutdown request (rosnode kill)";
  return sig == SIGINT ? "SIGINT" : "SIGTERM";
}

// A stop before the work is done is a stop, not a failure: says what it
// interrupted and gives status 0.
int stopped(const std::string& during)
{
  std::cout << "spawner: stopped by " << stopCause() << " " << during << std::endl;
  return 0;
}

const char* const kUsage =
    "Usage: spawner [options] NAME...\n"
    "\n"
    "Loads the named controllers into a running controller manager and starts them.\n"
    "Each controller's parameters (at least NAME/type) must already be on the\n"
    "parameter server, in the controller manager's namespace.\n"
    "\n"
    "Options:\n"
    "  -h, --help          print this help and exit\n"
    "  --stopped           load the controllers but do not start them\n"
    "  --namespace NS      namespace of the controller manager's services\n"
    "                      (default: controller_manager)\n"
    "  --timeout SECONDS   how long to wait for the ROS master and the services\n"
    "                      (default: 30; more than 0, at most 2147483647)\n"
    "  --unload-on-exit    keep running after starting; on SIGINT, SIGTERM or a\n"
    "                      shutdown request (rosnode kill) stop and unload the\n"
    "                      controllers, then exit (with nothing to unload where\n"
    "                      no controller manager answers any more)\n"
    "\n"
    "ROS remappings (name:=value) are accepted as by any ROS node.\n"
    "\n"
    "Exit status: 0 on success, and when SIGINT, SIGTERM or a shutdown request\n"
    "(rosnode kill) stops it before it is done, also within 1 s of a call that\n"
    "failed (the controller manager stopping too; the controllers it loaded are\n"
    "unloaded again where the controller manager still answers); 1 when the\n"
    "master or the services did not answer in time or a controller could not be\n"
    "loaded (one already loaded is named as such), started, stopped or unloaded\n"
    "(controllers loaded by a failed run are unloaded again; reported 1 s after\n"
    "the failed call); 2 on a usage error.\n";

struct Options
{
  bool stopped = false;
  bool unload_on_exit = false;
  std::string ns = "controller_manager";
  double timeout = 30.0;
  std::vector<std::string> names;
};

// One message to stderr in one write: the launch's programs share the
// terminal, and a line written piecemeal can take another program's line
// inside it.
void printError(const std::string& message) { std::cerr << "spawner: " + message + "\n"; }

int usageError(const std::string& message)
{
  printError(message + "\nTry 'spawner --help'.");
  return 2;
}

// A command line that Boost.Program_options refused, in this program's words.
std::string problemWith(const boost::program_options::error& e)
{
  namespace po = boost::program_options;
  if (const auto* unknown = dynamic_cast<const po::unknown_option*>(&e))
    return "unknown option '" + unknown->get_option_name() + "'";
  const auto* syntax = dynamic_cast<const po::invalid_command_line_syntax*>(&e);
  if (syntax && syntax->kind() == po::invalid_command_line_syntax::missing_parameter)
    return syntax->get_option_name() + " needs a value";
  return e.what();
}

std::string service(const Options& options, const std::string& name) { return options.ns + "/" + name; }

bool unload(const Options& options, const std::string& name)
{
  controller_manager_msgs::UnloadController srv;
  srv.request.name = name;
  return ros::service::call(service(options, "unload_controller"), srv) && srv.response.ok;
}

bool switchControllers(const Options& options, const std::vector<std::string>& start,
                       const std::vector<std::string>& stop, int strictness)
{
  controller_manager_msgs::SwitchController srv;
  srv.request.start_controllers = start;
  srv.request.stop_controllers = stop;
  srv.request.strictness = strictness;
  return ros::service::call(service(options, "switch_controller"), srv) && srv.response.ok;
}

// True when the controller manager lists a controller of that name.
bool loadedAlready(const Options& options, const std::string& name)
{
  controller_manager_msgs::ListControllers srv;
  if (!ros::service::call(service(options, "list_controllers"), srv))
    return false;
  for (const auto& state : srv.response.controller)
    if (state.name == name)
      return true;
  return false;
}

// Stops (best effort) and unloads the controllers; what could not be done,
// one message each (none when all are unloaded). The caller reports them, or
// not on a stop request, when the controller manager may be stopping too.
std::vector<std::string> release(const Options& options, const std::vector<std::string>& names, bool stop)
{
  std::vector<std::string> problems;
  if (stop && !switchControllers(options, {}, names, controller_manager_msgs::SwitchController::Request::BEST_EFFORT))
    problems.push_back("could not stop the controllers");
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (!unload(options, *it))
      problems.push_back("could not unload controller '" + *it + "'");
  return problems;
}

void printErrors(const std::vector<std::string>& messages)
{
  for (const std::string& message : messages)
    printError(message);
}

// False when neither the switch nor the unload service answers: the
// controller manager's node has ended (shut down, its services withdrawn, or
// killed, their connections refused).
bool managerAnswers(const Options& options)
{
  for (const char* name : { "switch_controller", "unload_controller" })
    if (ros::service::exists(ros::names::resolve(service(options, name)), false))
      return true;
  return false;
}
}  // namespace

int main(int argc, char** argv)
{
  // First: a stop signal from here on ends the run with its stop message,
  // also one that a launcher held (blocked) until here.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  try
  {
    ros::init(argc, argv, "spawner", ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
  }
  catch (const ros::Exception& e)  // an invalid node name, namespace or remapping
  {
    return usageError(std::string("invalid ROS argument: ") + e.what());
  }

  namespace po = boost::program_options;
  Options options;
  // Values as lists, so that an option given twice is no error: the last
  // one counts, switches included.
  using Values = std::vector<std::string>;
  po::options_description known;
  known.add_options()("help,h", "")("stopped", po::value<Values>()->zero_tokens(),
                                    "")("unload-on-exit", po::value<Values>()->zero_tokens(), "")(
      "namespace", po::value<Values>(), "")("timeout", po::value<Values>(), "")("names", po::value<Values>(), "");
  po::positional_options_description positional;
  positional.add("names", -1);
  po::variables_map given;
  try
  {
    // Full option names only; ros::init took the remappings out already.
    const int style = po::command_line_style::default_style & ~po::command_line_style::allow_guessing;
    po::store(po::command_line_parser(argc, argv).options(known).positional(positional).style(style).run(), given);
  }
  catch (const po::error& e)
  {
    return usageError(problemWith(e));
  }
  if (given.count("help"))
  {
    std::cout << kUsage;
    return 0;
  }
  options.stopped = given.count("stopped") > 0;
  options.unload_on_exit = given.count("unload-on-exit") > 0;
  if (given.count("names"))
    options.names = given["names"].as<Values>();
  if (given.count("namespace"))
  {
    options.ns = given["namespace"].as<Values>().back();
    if (options.ns.empty())
      return usageError("--namespace needs a non-empty value");
  }
  if (given.count("timeout"))
  {
    const std::string value = given["timeout"].as<Values>().back();
    char* end = nullptr;
    options.timeout = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(options.timeout) || !(options.timeout > 0.0) ||
        options.timeout > kMaxTimeout)
      return usageError("--timeout needs a positive number of seconds, at most 2147483647, not '" + value + "'");
  }
  if (options.names.empty())
    return usageError("no controller named");

  // Without a master the first node handle would wait for one forever. Every
  // wait polls, so that a stop signal ends it.
  const double deadline = ros::WallTime::now().toSec() + options.timeout;
  while (!ros::master::check())
  {
    if (stopRequested())
      return stopped("while waiting for the ROS master at " + ros::master::getURI());
    if (ros::WallTime::now().toSec() >= deadline)
    {
      std::ostringstream message;
      message << "no ROS master at " << ros::master::getURI() << " within " << options.timeout
              << " s; start one, or set ROS_MASTER_URI";
      printError(message.str());
      return 1;
    }
    ros::WallDuration(0.1).sleep();
  }
  ros::NodeHandle nh;
  const ros::XMLRPCManagerPtr& xmlrpc = ros::XMLRPCManager::instance();
  xmlrpc->unbind("shutdown");
  xmlrpc->bind("shutdown", onShutdownRequest);
  tamo_logger_services::advertiseLoggerServices();

  for (const char* name : { "load_controller", "unload_controller", "switch_controller" })
  {
    const std::string resolved = ros::names::resolve(service(options, name));
    while (!ros::service::exists(resolved, false))
    {
      if (stopRequested())
        return stopped("while waiting for the controller manager's service " + resolved);
      if (ros::WallTime::now().toSec() >= deadline)
      {
        std::ostringstream message;
        message << "the controller manager's service " << resolved << " did not appear within " << options.timeout
                << " s; is the controller manager running?";
        printError(message.str());
        return 1;
      }
      ros::WallDuration(0.1).sleep();
    }
  }

  // A call that fails as a stop comes is part of the stop (a terminal's Ctrl-C
  // stops the controller manager too): what this run loaded is unloaded where
  // that still works, without a word.
  std::vector<std::string> loaded;
  for (const std::string& name : options.names)
  {
    controller_manager_msgs::LoadController srv;
    srv.request.name = name;
    const bool ok = !stopRequested() && ros::service::call(service(options, "load_controller"), srv) && srv.response.ok;
    if (ok)
    {
      loaded.push_back(name);
      continue;
    }
    if (stopFollows())
    {
      release(options, loaded, false);
      return stopped("while loading the controllers");
    }
    if (loadedAlready(options, name))
      printError("controller '" + name + "' is already loaded; unload it first (" +
                 ros::names::resolve(service(options, "unload_controller")) + ") or leave it out");
    else
      printError("could not load controller '" + name + "'; check that " + name +
                 "/type names a controller plug-in and see the controller manager's log");
    printErrors(release(options, loaded, false));
    return 1;
  }

  if (!options.stopped &&
      !switchControllers(options, loaded, {}, controller_manager_msgs::SwitchController::Request::STRICT))
  {
    if (stopFollows())
    {
      release(options, loaded, false);
      return stopped("while starting the controllers");
    }
    printError("could not start the controllers; see the controller manager's log");
    printErrors(release(options, loaded, false));
    return 1;
  }

  std::cout << (options.stopped ? "Loaded" : "Loaded and started");
  for (const std::string& name : loaded)
    std::cout << " " << name;
  std::cout << std::endl;

  if (!options.unload_on_exit)
    return 0;

  while (!stopRequested() && ros::ok())
  {
    ros::WallDuration(0.05).sleep();
  }
  // A controller manager that has ended (before the stop, or as the same
  // Ctrl-C stops it) holds no controllers any more: a stop, not a failure.
  const std::vector<std::string> problems = release(options, loaded, !options.stopped);
  if (!problems.empty() && !managerAnswers(options))
  {
    std::cout << "spawner: stopped by " << stopCause() << "; no controller manager answers at "
              << ros::names::resolve(options.ns) << ", so nothing is left to unload" << std::endl;
    return 0;
  }
  printErrors(problems);
  if (!problems.empty())
    return 1;
  std::cout << "Stopped and unloaded";
  for (const std::string& name : loaded)
    std::cout << " " << name;
  std::cout << std::endl;
  return 0;
}
