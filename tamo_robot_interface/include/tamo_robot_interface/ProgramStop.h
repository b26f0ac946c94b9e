#ifndef TAMO_ROBOT_INTERFACE_PROGRAM_STOP_H
#define TAMO_ROBOT_INTERFACE_PROGRAM_STOP_H

#include <string>

namespace robot_hardware_interface
{
/** \brief How a program that runs the robot (the loop launcher, the
 *  simulator host) learns that it is to stop: SIGINT or SIGTERM, or ROS
 *  shutting its node down.
 *
 * install() takes SIGINT and SIGTERM. The handler wakes a thread of this
 * class, which, while the program still starts (until started()), first
 * silences the logs (the common logging library and rosconsole): a stop
 * there is no failure, and the failures that follow it are part of it (a
 * terminal's Ctrl-C also stops the QLXCore and the ROS master). It then
 * bounds every further wait for the ROS master to a moment, asks ROS to shut
 * down when install() was told to, and only then makes requested() true.
 *
 * watchRosShutdown(), called once the process's ROS node runs, records the
 * reason the ROS master gives when it shuts the node down (another node
 * registered under its name; rosnode kill) and asks ROS to shut down, as
 * roscpp itself would.
 */
class ProgramStop
{
public:
  /** \brief Takes SIGINT and SIGTERM; call first in main. With shutDownRos, a
   *  stop also asks ROS to shut down (ros::requestShutdown). */
  static void install(bool shutDownRos);
  /** \brief True once a stop signal came (and the logs are silenced, if the
   *  program was starting). */
  static bool requested();
  /** \brief The stop signal, 0 before one came. */
  static int signal();
  /** \brief The program has started: a stop from now on silences nothing. */
  static void started();

  /** \brief Records the reason of the ROS master's shutdown requests to this
   *  node from now on. \pre the node runs (a ros::NodeHandle was made). */
  static void watchRosShutdown();
  /** \brief The master's reason, empty when it asked for no shutdown. */
  static std::string rosShutdownReason();
  /** \brief True when the master shut the node down because another node
   *  registered under its name. */
  static bool nodeReplaced();
};

}  // namespace robot_hardware_interface

#endif
