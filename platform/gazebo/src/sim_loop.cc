/*
 * Steps a world until the stop flag, a step count or a simulated-time bound ends it, resetting the
 * world at most once, and when paced sleeps so that steps follow the engine's real-time update
 * rate. Step size and rate are read once from the engine at entry, so changes made during the loop
 * are not seen.
 */
#include "sim_loop.hh"

#include <gazebo/physics/PhysicsEngine.hh>

#include <chrono>
#include <thread>

namespace gazebo
{
SimLoopResult runSimLoop(physics::World& world, const SimLoopOptions& options, const std::atomic<bool>& stop)
{
  using Clock = std::chrono::steady_clock;
  SimLoopResult result;
  const double step = world.GetPhysicsEngine()->GetMaxStepSize();
  const double rate = world.GetPhysicsEngine()->GetRealTimeUpdateRate();
  const auto start = Clock::now();
  auto anchor = start;
  uint64_t paced = 0;  // steps since the pacing anchor
  bool resetDone = false;
  while (!stop.load(std::memory_order_relaxed))
  {
    if (options.maxSteps > 0 && result.steps >= options.maxSteps)
      break;
    // Half a step of slack absorbs rounding in the summed time: with step 0.001 and a bound of
    // 0.01, ten additions may give 0.0099999, still past 0.0095, so the loop stops after ten steps
    // rather than eleven.
    if (options.maxSimSeconds > 0.0 && result.simSeconds >= options.maxSimSeconds - 0.5 * step)
      break;
    if (!resetDone && options.resetAtSeconds >= 0.0 &&
        world.GetSimTime().Double() >= options.resetAtSeconds - 0.5 * step)
    {
      world.Reset();
      resetDone = true;
      result.reset = true;
    }
    world.Step();
    ++result.steps;
    result.simSeconds += step;
    if (options.paced && rate > 0.0)
    {
      ++paced;
      // Deadlines are counted from the anchor, not from the previous step, so sleep overshoot does
      // not accumulate: at rate 1000 the 250th step after the anchor is due 0.25 s after it.
      const auto due =
          anchor + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(paced / rate));
      const auto now = Clock::now();
      if (due > now)
        std::this_thread::sleep_until(due);
      else if (now - due > std::chrono::milliseconds(100))
      {
        // Far behind (a debugger, an overloaded machine): start afresh rather than race.
        anchor = now;
        paced = 0;
      }
    }
  }
  // Read again after the loop, so a stop that arrives just as a step or time bound is reached is
  // still reported.
  result.stoppedBySignal = stop.load();
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

}  // namespace gazebo
