#ifndef TAMO_ROBOT_INTERFACE_ROS_PROGRAM_STOP_H
#define TAMO_ROBOT_INTERFACE_ROS_PROGRAM_STOP_H

#include <functional>
#include <string>

namespace robot_hardware_interface
{
/** \brief What a program with a ROS node (the loop launcher, the simulator
 *  host) adds to tamo_supervision::ProgramStop, through which it learns of
 *  a stop (requested(), signal(), started()).
 *
 * install() installs the stop handling with a hook that, on a stop while the
 * program still starts, silences rosconsole too; then bounds every further
 * wait for the ROS master to a moment, and asks ROS to shut down when
 * install() was told to.
 *
 * watchRosShutdown(), called once the process's ROS node runs, records the
 * reason the ROS master gives when it shuts the node down (another node
 * registered under its name; rosnode kill) and asks ROS to shut down, as
 * roscpp itself would. It also makes the registrations that roscpp would
 * otherwise make later on its own (the rosout appender's parameter), so that
 * a program whose node or claim another took over ends without registering
 * anything under its name: the master checks the unregistrations that ROS's
 * shutdown sends against the node's own address and leaves the new node's
 * alone, but a registration would make it shut the new node down.
 */
class RosProgramStop
{
public:
  /** \brief tamo_supervision::ProgramStop::install with the ROS hook; call
   *  first in main. With shutDownRos, a stop also asks ROS to shut down
   *  (ros::requestShutdown). */
  static void install(bool shutDownRos);

  /** \brief Records the reason of the ROS master's shutdown requests to this
   *  node from now on, and registers now what roscpp registers later on its
   *  own. \pre the node runs (a ros::NodeHandle was made). */
  static void watchRosShutdown();
  /** \brief Runs notice once, as soon as a stop signal or a shutdown
   *  request through ROS arrives (from the thread that takes it), before ROS
   *  begins to shut down; at once when one came already. For what others
   *  must learn before this process's ROS node goes quiet. */
  static void onStopRequest(std::function<void()> notice);
  /** \brief The master's reason, empty when it asked for no shutdown. */
  static std::string rosShutdownReason();
  /** \brief True when the master shut the node down because another node
   *  registered under its name. */
  static bool nodeReplaced();
};

}  // namespace robot_hardware_interface

#endif
