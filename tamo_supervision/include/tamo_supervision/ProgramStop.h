#ifndef TAMO_SUPERVISION_PROGRAM_STOP_H
#define TAMO_SUPERVISION_PROGRAM_STOP_H

#include <functional>

namespace tamo_supervision
{
/** \brief How a program of the system (the loop launcher, the simulator
 *  host, the relays) learns that it is to stop: SIGINT or SIGTERM.
 *
 * install() takes SIGINT and SIGTERM, and unblocks both in the calling thread:
 * a launcher may start the program with them held, so that a stop before
 * install() is taken there, not fatal. The handler wakes a thread of this
 * class, which, while the program still starts (until started()), first
 * silences the common logging library: a stop there is no failure, and the
 * failures that follow it are part of it (a terminal's Ctrl-C also stops the
 * QLXCore). It then runs the program's stop hook (what a ROS program adds:
 * its own logs silenced, waits for the ROS master bounded, ROS asked to shut
 * down), and only then makes requested() true.
 */
class ProgramStop
{
public:
  /** \brief What a program adds to a stop, run once by the stop thread before
   *  requested() holds; starting tells whether started() was not called yet. */
  using Hook = std::function<void(bool starting)>;

  /** \brief Takes SIGINT and SIGTERM; call first in main. Only the first call
   *  counts. */
  static void install(Hook hook = Hook());
  /** \brief True once a stop signal came (and the logs are silenced, if the
   *  program was starting). A call after the signal's arrival waits while
   *  the stop thread acts on it (a moment), so that nothing that follows the
   *  signal is taken for a failure. Not for the stop hook itself. */
  static bool requested();
  /** \brief The stop signal, 0 before one came; waits as requested() does. */
  static int signal();
  /** \brief The program has started: a stop from now on silences nothing. */
  static void started();
};

}  // namespace tamo_supervision

#endif
