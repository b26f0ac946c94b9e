// loop_exec: deploys the timer and the controller-manager component (and, in
// simulation, the step trigger) in this process, starts the timer at the loop
// rate and supervises the controller manager until ROS stops or the component
// leaves the Running state. Supervision runs on the wall clock (steady clock)
// in both builds: simulated time can stand still, and the launcher must still
// serve its services, notice a failed cycle or a lost core and obey a stop.
//
// One loop runs on a core: before its ROS node registers (which would shut
// down a running loop's node of the same name), the launcher claims the
// core's "loop" role and holds it until it ends.
#include <kelvo_common_logging/Logger.h>
#include <ocl/DeploymentComponent.hpp>
#include <quillex/QLXClient.h>
#include <ros/ros.h>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/main.h>
#include <robot_variables/QlxVariableFactory.h>
#include <rtt_ros/rtt_ros.h>
#include <tamo_logger_services/LoggerServices.h>
#include <tamo_robot_interface/RosProgramStop.h>
#include <tamo_supervision/CoreClaim.h>
#include <tamo_controller_manager_rtt/SimStepTrigger.h>
#include <tamo_supervision/ProgramStop.h>

#include <boost/program_options.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace po = boost::program_options;
using robot_hardware_interface::RosProgramStop;
using tamo_supervision::ProgramStop;

namespace
{
const char* kCategory = "orvane.LoopExec.ORO_main";

// Exit status when the loop failed while it ran: the controller manager left
// the Running state by itself (its cycle failed), or another node took the
// ROS name, rather than because ROS was asked to stop.
const int kLoopFailed = 2;
// Exit status for a command line that cannot be used.
const int kBadCommandLine = 2;

// Loop rates accepted, in Hz: a real robot loop.
const double kMinRate = 1.0;
const double kMaxRate = 10000.0;

void report(const std::string& message)
{
  KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::FATAL, message);
}

void warn(const std::string& message) { KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::WARN, message); }

using SteadyClock = std::chrono::steady_clock;

// One supervision pass every this much wall-clock time.
const std::chrono::milliseconds kSupervisionPeriod(100);

std::string seconds(double value, int decimals)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// In simulation: warns once when the simulated time has not advanced for
// kStall of wall-clock time while the loop runs (the simulator stopped or is
// paused, which is legitimate: the loop runs on), and again when it moves.
class SimulatedTimeWatch
{
public:
  static constexpr std::chrono::seconds kStall{ 3 };

  explicit SimulatedTimeWatch(SteadyClock::time_point now) : last_(ros::Time::now()), since_(now) {}

  void check(SteadyClock::time_point now)
  {
    const ros::Time time = ros::Time::now();
    if (time != last_)
    {
      if (warned_)
        warn("Simulated time moves again (now " + seconds(time.toSec(), 3) + " s) after standing still for " +
             seconds(std::chrono::duration<double>(now - since_).count(), 1) +
             " s of wall-clock time; the control loop cycles with it.");
      warned_ = false;
      last_ = time;
      since_ = now;
      return;
    }
    if (warned_ || now - since_ < kStall)
      return;
    warned_ = true;
    const std::string where =
        last_.isZero() ? "no time has arrived on /clock yet" : "it stands at " + seconds(last_.toSec(), 3) + " s";
    warn("Simulated time has not advanced for " + std::to_string(kStall.count()) + " s of wall-clock time (" + where +
         "): the simulator stopped or is paused. The control loop keeps running and cycles again when simulated "
         "time moves.");
  }

private:
  ros::Time last_;
  SteadyClock::time_point since_;
  bool warned_ = false;
};

// The loop's rate, announced to the simulator in shared memory while the
// loop runs; 0 once taken back (once, from whichever thread comes first).
class AnnouncedRate
{
public:
  AnnouncedRate(QLX::QLXClient& core, double rate)
    : factory_(&core), rate_(factory_.makeVariable<double>(sim_step_trigger_component::SimStepTrigger::kLoopRateName))
  {
    rate_->set(rate, false);
  }

  void takeBack()
  {
    std::call_once(taken_, [this] {
      if (QLX::staleMapping().empty())
        rate_->set(0.0, false);
    });
  }

private:
  robot_variable_qlx::QlxVariableFactory factory_;
  std::shared_ptr<robot_variable::RobotVariable<double>> rate_;
  std::once_flag taken_;
};

int badCommandLine(const po::options_description& description, const std::string& message)
{
  report(message);
  std::cerr << description << std::endl;
  return kBadCommandLine;
}

// "ROS shut the node /loop_exec down: another node registered under its name
// (...)", when it did.
std::string replacedNode()
{
  return "ROS shut the node " + ros::this_node::getName() + " down: another node registered under its name (" +
         RosProgramStop::rosShutdownReason() + ")";
}

// Ends a deployment that failed or was asked to stop: ROS down, the deployer
// (and what it deployed) released. A failure after a stop request is part of
// that stop (a terminal's Ctrl-C also stops the core and the ROS master) and
// ends the program with status 0 and no word.
int fail(std::shared_ptr<OCL::DeploymentComponent>& deployer, const std::string& message)
{
  const bool stopping = ProgramStop::requested();
  if (!stopping)
  {
    report(message);
    if (RosProgramStop::nodeReplaced())
      report(replacedNode() + ". Stopping!");
  }
  ros::shutdown();
  deployer.reset();
  return stopping ? 0 : 1;
}

// The core's URI, and where it came from.
std::string coreUri(const std::string& uri) { return uri + (std::getenv("QLX_CORE_URI") ? " (QLX_CORE_URI)" : ""); }

std::string unableToLoad(const std::string& instance)
{
  return "Unable to load " + instance + ". Component may not be loaded into component library. Stopping!";
}

std::string unableToConnectPorts(const std::string& from, const std::string& fromPort, const std::string& to,
                                 const std::string& toPort)
{
  return "Unable to connect " + from + " port " + fromPort + " to " + to + " as " + toPort + ". Stopping!";
}
}  // namespace

int ORO_main(int argc, char** argv)
{
  RosProgramStop::install(true);
  po::options_description description("Command line options for LoopExec");
  description.add_options()("help", "Display help options")("rate", po::value<double>()->default_value(500.0),
                                                            "The loop rate in Hz.")(
      "sim,s", po::bool_switch()->default_value(false), "simulation switch");
  po::variables_map options;
  try
  {
    // roslaunch appends __name:=, __log:= and remappings: those are ROS's.
    std::vector<std::string> args;
    ros::removeROSArgs(argc, argv, args);
    args.erase(args.begin());
    po::store(po::command_line_parser(args).options(description).positional(po::positional_options_description()).run(),
              options);
    po::notify(options);
  }
  catch (const std::exception& e)
  {
    return badCommandLine(description, std::string("Invalid command line: ") + e.what() + ". Stopping!");
  }

  if (options.count("help"))
  {
    std::cout << description << std::endl;
    return 0;
  }

  const double rate = options["rate"].as<double>();
  const bool sim = options["sim"].as<bool>();
  // The timer runs at priority 99: a rate outside what a robot loop can run
  // is refused before anything is deployed.
  if (!(rate >= kMinRate && rate <= kMaxRate))
  {
    std::ostringstream text;
    text << "Invalid loop rate " << rate << ": the rate must be from " << kMinRate << " to " << kMaxRate
         << " Hz. Stopping!";
    return badCommandLine(description, text.str());
  }
  const std::string timerType = sim ? "RosOrocosTimer" : "OCL::TimerComponent";
  const std::string controllerManagerType = sim ? "TamoSimControllerManager" : "TamoControllerManager";
  const std::string timerName = "orocos_timer";
  const std::string controllerManagerName = "tamo_controller_manager";
  const std::string stepTriggerName = "sim_step_trigger";

  try
  {
    ros::init(argc, argv, "loop_exec", ros::init_options::NoSigintHandler);
  }
  catch (const ros::Exception& e)  // an invalid node name, namespace or remapping
  {
    return badCommandLine(description, std::string("Invalid ROS argument: ") + e.what() + ". Stopping!");
  }

  // The core's loop claim, before the node registers: a second launcher
  // leaves the running loop alone.
  const std::string uri = QLX::localCoreUri();
  std::unique_ptr<QLX::QLXClient> core;
  std::unique_ptr<tamo_supervision::CoreClaim> claim;
  try
  {
    core = std::make_unique<QLX::QLXClient>(uri);
  }
  catch (const QLX::QLXException& e)
  {
    report("The QLXCore's URI " + coreUri(uri) + " is not usable: " + e.what() +
           ". Set QLX_CORE_URI to the core's http://host:port. Stopping!");
    return 1;
  }
  try
  {
    claim = std::make_unique<tamo_supervision::CoreClaim>(*core, "loop");
  }
  catch (const tamo_supervision::CoreClaimHeld& e)
  {
    if (ProgramStop::requested())
      return 0;
    report(std::string("Another control loop runs on this core: ") + e.what() +
           ". One loop runs on a core: stop that one first. Stopping!");
    return 1;
  }
  catch (const std::exception& e)
  {
    if (ProgramStop::requested())
      return 0;
    report("Unable to claim the QLXCore at " + coreUri(uri) + " for the control loop: " + e.what() +
           ". Start QLXCore, then loop_exec. Stopping!");
    return 1;
  }
  if (ProgramStop::requested())
    return 0;

  ros::NodeHandle node;
  RosProgramStop::watchRosShutdown();
  tamo_logger_services::advertiseLoggerServices();
  // ROS time in this process followed the parameter when the node started.
  bool useSimTime = false;
  ros::param::get("/use_sim_time", useSimTime);
  if (useSimTime && !sim)
    warn(
        "The ROS parameter /use_sim_time is true, but loop_exec runs without --sim: ROS time in this process "
        "follows /clock (perhaps a simulation left the parameter set). The control loop, its supervision and its "
        "services run on the wall clock all the same; set /use_sim_time to false, or delete it, for the robot.");
  else if (!useSimTime && sim)
    warn(
        "loop_exec --sim runs on simulated time, but the ROS parameter /use_sim_time is not true: ROS time in this "
        "process is the wall clock, and the loop does not follow the simulator. Set /use_sim_time to true before "
        "starting loop_exec --sim.");

  std::shared_ptr<OCL::DeploymentComponent> deployer(new OCL::DeploymentComponent("Deployer", ""));

  if (!deployer->import("rtt_ros"))
    return fail(deployer, "Unable to import package rtt_ros. Stopping!");
  if (!rtt_ros::import("tamo_controller_manager_rtt"))
    return fail(deployer, "Unable to import package tamo_controller_manager_rtt. Stopping");
  if (!rtt_ros::import("ocl"))
    return fail(deployer, "Unable to import package ocl. Stopping");

  // Timer.
  if (!deployer->loadComponent(timerName, timerType))
    return fail(deployer, unableToLoad(timerName));
  RTT::TaskContext* timer = deployer->getPeer(timerName);
  deployer->setActivity(timerName, 0.0, 99, ORO_SCHED_RT);
  if (!timer->configure())
    return fail(deployer, "Error encountered during configure hook of orocos_timer!");
  if (!timer->start())
    return fail(deployer, "Error encountered during start hook of orocos_timer (this should not happen)!");

  // Controller manager, woken by timer 0.
  if (!deployer->loadComponent(controllerManagerName, controllerManagerType))
    return fail(deployer, unableToLoad(controllerManagerName));
  if (!deployer->connectPeers(timerName, controllerManagerName))
    return fail(deployer, "Unable to connect tamo_controller_manager to orocos_timer as peers. Stopping!");
  if (!deployer->connectPorts(timerName, "timer_0", controllerManagerName, "triggerPort"))
    return fail(deployer, unableToConnectPorts(timerName, "timer_0", controllerManagerName, "triggerPort"));
  RTT::TaskContext* controllerManager = deployer->getPeer(controllerManagerName);
  deployer->setActivity(controllerManagerName, 0.0, 99, ORO_SCHED_RT);
  if (!controllerManager->configure())
    return fail(deployer, "Error encountered during configure hook for controller_manager component!");
  if (!controllerManager->start())
    return fail(deployer, "Error encountered during start hook of controller manager component!");

  // Step trigger, woken by the controller manager's heart beat.
  if (sim)
  {
    if (!deployer->loadComponent(stepTriggerName, "SimStepTrigger"))
      return fail(deployer, unableToLoad(stepTriggerName));
    if (!deployer->connectPeers(controllerManagerName, stepTriggerName))
      return fail(deployer, "Unable to connect sim_step_trigger to tamo_controller_manager as peers. Stopping!");
    if (!deployer->connectPorts(controllerManagerName, "conManHeartBeat", stepTriggerName, "hbTrigger"))
      return fail(deployer,
                  unableToConnectPorts(controllerManagerName, "conManHeartBeat", stepTriggerName, "hbTrigger"));
    RTT::TaskContext* stepTrigger = deployer->getPeer(stepTriggerName);
    deployer->setActivity(stepTriggerName, 0.0, 99, ORO_SCHED_RT);
    if (!stepTrigger->configure())
      return fail(deployer, "Error encountered during configure hook for sim_step_trigger component!");
    if (!stepTrigger->start())
      return fail(deployer, "Error encountered during start hook of sim_step_trigger component!");
  }

  auto startTimer =
      std::make_unique<RTT::OperationCaller<void(int, double)>>(timer->provides()->getOperation("startTimer"));
  if (startTimer->ready())
  {
    (*startTimer)(0, 1.0 / rate);
    // A timer that refused the period would leave the loop without cycles.
    RTT::OperationCaller<bool(int)> isActive(timer->provides()->getOperation("isActive"));
    if (isActive.ready() && !isActive(0))
    {
      std::ostringstream text;
      text << "orocos_timer refused to start timer 0 with a period of " << 1.0 / rate << " s. Stopping!";
      startTimer.reset();
      return fail(deployer, text.str());
    }
  }

  // In simulation, the rate beside the step trigger: a simulator that waits
  // at another rate's steps says so, and one that waits for a loop that
  // ended knows it.
  std::shared_ptr<AnnouncedRate> announced;
  if (sim)
  {
    try
    {
      announced = std::make_shared<AnnouncedRate>(*core, rate);
      // Taken back as soon as a stop comes: the cycles end with ROS's
      // shutdown, which can take a while, and the simulator must not take
      // the silence for a loop that falls behind.
      RosProgramStop::onStopRequest([announced] { announced->takeBack(); });
    }
    catch (const std::exception& e)
    {
      warn(std::string("Cannot announce the loop's rate to the simulator in ") +
           sim_step_trigger_component::SimStepTrigger::kLoopRateName + ": " + e.what());
    }
  }

  // Running: from here on a stop is the loop's ordinary end.
  ProgramStop::started();
  SteadyClock::time_point next = SteadyClock::now();
  SimulatedTimeWatch simulatedTime(next);
  while (!ProgramStop::requested() && ros::ok() && !claim->lost() &&
         controllerManager->getTaskState() == RTT::TaskContext::Running)
  {
    ros::spinOnce();
    const SteadyClock::time_point now = SteadyClock::now();
    if (sim)
      simulatedTime.check(now);
    next += kSupervisionPeriod;
    if (next < now)
      next = now + kSupervisionPeriod;  // far behind (a debugger): start afresh
    std::this_thread::sleep_until(next);
  }
  // A stop that was asked for wins over a failure seen in the same
  // supervision period: under roslaunch the core may stop beside the loop.
  // A node of the same name that ROS let take over is no stop.
  const bool replaced = !ProgramStop::requested() && RosProgramStop::nodeReplaced();
  const bool stopRequested = ProgramStop::requested() || (!ros::ok() && !replaced);
  const RTT::TaskContext::TaskState finalState = controllerManager->getTaskState();
  const bool claimLost = !stopRequested && claim->lost();
  const bool failed = !stopRequested && (replaced || claimLost || finalState != RTT::TaskContext::Running);

  report("Controller manager has stopped running! Stopping loop exec.");
  if (replaced)
    report(replacedNode() + ": exiting with status " + std::to_string(kLoopFailed) + ".");
  else if (claimLost)
    report("Another control loop took this core's loop claim over while this one did not renew it (stopped for " +
           std::to_string(tamo_supervision::CoreClaim::kLeaseBound.count() / 1000) +
           " s or more): exiting with status " + std::to_string(kLoopFailed) + ".");
  else if (failed)
    report(std::string("The controller manager left the Running state (now ") +
           RTT::TaskContext::stateName(finalState) + "): exiting with status " + std::to_string(kLoopFailed) + ".");
  // Before the cycles stop: the simulator then knows the loop ended.
  if (announced)
    announced->takeBack();
  deployer->kickOutAll();
  deployer->shutdownDeployment();
  ros::shutdown();
  startTimer.reset();
  deployer.reset();
  return failed ? kLoopFailed : 0;
}
