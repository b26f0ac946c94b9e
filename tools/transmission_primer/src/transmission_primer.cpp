// transmission_primer: seeds the ankle and torso actuators' encoder offsets and
// the wrist pushrod positions from the joint angle sensors, once, and exits.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include <ros/ros.h>
#include <tamo_logger_services/LoggerServices.h>

#include <boost/program_options.hpp>

#include <tamo_transmissions/TransmissionPrimer.h>

namespace
{
const char* const kUsage =
    "Usage: transmission_primer\n"
    "\n"
    "Seeds the ankle and torso actuators' encoder offsets and the wrist pushrod\n"
    "positions from the joint angle sensors in shared memory, through the pushrod\n"
    "kinematics, once, and exits. Run it after QLXCore and the topic maker and\n"
    "before the real-time loop.\n"
    "\n"
    "Reads the robot description from the ROS parameter /robot_description (ROS\n"
    "node \"transmission_primer\", master at ROS_MASTER_URI) and reaches QLXCore at\n"
    "QLX_CORE_URI (default http://127.0.0.1:11312). Takes no options; other\n"
    "arguments, ROS remappings included, are ignored.\n"
    "\n"
    "Exit status: 0 when every limb that the description names was primed; 1 when\n"
    "a limb was not primed or nothing could be primed (see the messages). SIGINT\n"
    "or SIGTERM stops it with status 0, after the limb being written, with its\n"
    "offset-mode pulses, was finished; limbs not written by then are not primed.\n";

sigset_t stopSignals()
{
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Takes SIGINT and SIGTERM, which every other thread blocks: a stop, at any
// point of the run. A limb being written is finished first, so that no
// offset-mode word is left at 1, and no later one is started.
void endOnStopSignal(sigset_t set)
{
  int sig = 0;
  while (sigwait(&set, &sig) != 0)
  {
  }
  robot_transmission_interface::TransmissionPrimer::stopWriting();
  ROS_INFO_STREAM("Stopped by " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << "; limbs not written yet are not primed.");
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
  // Only --help is an option; every other argument is ignored.
  namespace po = boost::program_options;
  po::options_description known;
  known.add_options()("help,h", "");
  po::variables_map given;
  try
  {
    po::store(po::command_line_parser(argc, argv)
                  .options(known)
                  .style(po::command_line_style::default_style & ~po::command_line_style::allow_guessing)
                  .allow_unregistered()
                  .run(),
              given);
  }
  catch (const po::error&)
  {
  }
  if (given.count("help"))
  {
    std::cout << kUsage;
    return 0;
  }

  // Blocked before any thread starts, so that ROS's threads inherit it.
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(endOnStopSignal, signals).detach();

  // The command line is not handed on: no remapping applies.
  int rosArgc = 0;
  ros::init(rosArgc, nullptr, "transmission_primer");
  // Started here, the node outlives the primer's node handle, so that the
  // messages after it still reach rosconsole.
  ros::start();
  // The node ends before the process does, on every return from here:
  // roscpp's threads may still serve a call (the logger services) while the
  // process's static objects are destroyed otherwise.
  struct NodeEnd
  {
    ~NodeEnd() { ros::shutdown(); }
  } nodeEnd;
  tamo_logger_services::advertiseLoggerServices();

  try
  {
    robot_transmission_interface::TransmissionPrimer primer;
    bool complete;
    {
      ros::NodeHandle nodeHandle;
      complete = primer.initializeFromRosRobotDescription("/robot_description", nodeHandle);
    }
    complete = primer.initializeLinearActuatorPositions() && complete;
    if (!complete)
    {
      ROS_ERROR(
          "Not every limb of the robot description was primed (see above); fix the robot description or the "
          "shared-memory schedule and run transmission_primer again before starting the real-time loop.");
      return 1;
    }
  }
  catch (const std::exception& e)
  {
    ROS_FATAL_STREAM("Nothing was primed: " << e.what());
    return 1;
  }
  return 0;
}
