// loop_exec: deploys the timer and the controller-manager component (and, in
// simulation, the step trigger) in this process, starts the timer at the loop
// rate and supervises the controller manager until ROS stops or the component
// leaves the Running state. Supervision runs on the wall clock (steady clock)
// in both builds: simulated time can stand still, and the launcher must still
// serve its services, notice a failed cycle or a lost core and obey a stop.
#include <kelvo_common_logging/Logger.h>
#include <ocl/DeploymentComponent.hpp>
#include <ros/ros.h>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/main.h>
#include <rtt_ros/rtt_ros.h>

#include <boost/program_options.hpp>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace po = boost::program_options;

namespace
{
const char* kCategory = "orvane.LoopExec.ORO_main";

// Exit status when the controller manager left the Running state by itself
// (its cycle failed) rather than because ROS was asked to stop.
const int kControllerManagerFailed = 2;

// Loop rates accepted, in Hz: a real robot loop.
const double kMinRate = 1.0;
const double kMaxRate = 10000.0;

// SIGINT and SIGTERM (roslaunch, service managers) ask ROS to stop. The flag
// is set at once, while ros::ok() turns false only once ROS has shut down.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int sig)
{
  stopSignal = sig;
  ros::requestShutdown();
}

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

// Ends a failed deployment: the message, ROS down, the deployer released.
int fail(std::shared_ptr<OCL::DeploymentComponent>& deployer, const std::string& message)
{
  report(message);
  ros::shutdown();
  deployer.reset();
  return 1;
}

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
  po::options_description description("Command line options for LoopExec");
  description.add_options()("help", "Display help options")("rate", po::value<double>()->default_value(500.0),
                                                            "The loop rate in Hz.")(
      "sim,s", po::bool_switch()->default_value(false), "simulation switch");
  po::variables_map options;
  po::store(po::parse_command_line(argc, argv, description), options);
  po::notify(options);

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
    report(text.str());
    return 1;
  }
  const std::string timerType = sim ? "RosOrocosTimer" : "OCL::TimerComponent";
  const std::string controllerManagerType = sim ? "TamoSimControllerManager" : "TamoControllerManager";
  const std::string timerName = "orocos_timer";
  const std::string controllerManagerName = "tamo_controller_manager";
  const std::string stepTriggerName = "sim_step_trigger";

  ros::init(argc, argv, "loop_exec", ros::init_options::NoSigintHandler);
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  ros::NodeHandle node;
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
      report(text.str());
      deployer->kickOutAll();
      deployer->shutdownDeployment();
      ros::shutdown();
      startTimer.reset();
      deployer.reset();
      return 1;
    }
  }

  SteadyClock::time_point next = SteadyClock::now();
  SimulatedTimeWatch simulatedTime(next);
  while (stopSignal == 0 && ros::ok() && controllerManager->getTaskState() == RTT::TaskContext::Running)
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
  const bool stopRequested = stopSignal != 0 || !ros::ok();
  const RTT::TaskContext::TaskState finalState = controllerManager->getTaskState();
  const bool failed = !stopRequested && finalState != RTT::TaskContext::Running;

  report("Controller manager has stopped running! Stopping loop exec.");
  if (failed)
    report(std::string("The controller manager left the Running state (now ") +
           RTT::TaskContext::stateName(finalState) + "): exiting with status " +
           std::to_string(kControllerManagerFailed) + ".");
  deployer->kickOutAll();
  deployer->shutdownDeployment();
  ros::shutdown();
  startTimer.reset();
  deployer.reset();
  return failed ? kControllerManagerFailed : 0;
}
