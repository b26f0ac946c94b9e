// The simulator host's stepping loop, without ROS: the host program and the
// benchmark share it.
#ifndef GAZEBO_SRC_SIM_LOOP_HH_
#define GAZEBO_SRC_SIM_LOOP_HH_

#include <gazebo/physics/World.hh>

#include <atomic>
#include <cstdint>
#include <functional>

namespace gazebo
{
struct SimLoopOptions
{
  uint64_t maxSteps = 0;         // 0: no step bound
  double maxSimSeconds = 0.0;    // 0: no time bound (simulated seconds, counted over resets)
  bool paced = true;             // hold to the real-time update rate
  double resetAtSeconds = -1.0;  // < 0: never; otherwise once, when the simulated time reaches it
};

struct SimLoopResult
{
  uint64_t steps = 0;
  double simSeconds = 0.0;  // simulated time advanced, resets included
  double wallSeconds = 0.0;
  bool stoppedBySignal = false;
  bool reset = false;
};

/** \brief Steps `world` until a bound is reached or `stop` becomes true; paces
 *  to the world's real-time update rate when asked (a rate of 0 never waits).
 *  Exceptions from the world's callbacks pass through. */
SimLoopResult runSimLoop(physics::World& world, const SimLoopOptions& options, const std::atomic<bool>& stop);

}  // namespace gazebo

#endif
