// The loop benchmark's cycles: read, update and write of each robot, each
// beside a baseline that moves its values through shared memory.
#include "loop_benchmark.h"

#include <cstdio>

namespace loop_benchmark
{
namespace
{
void BM_Cycle(benchmark::State& state, const RobotCase* robot)
{
  Robot r(robot->urdf);
  PoseSequence& poses = *g_poses.at(robot->name);
  state.counters["joints"] = jointCount(r);
  for (auto _ : state)
  {
    poses.store();
    r.cycle();
  }
}

void BM_SharedMemoryBaseline(benchmark::State& state, const RobotCase* robot)
{
  SharedValues& values = sharedValues(robot->joints, robot->name);
  PoseSequence& poses = *g_poses.at(robot->name);
  // Every write stores: the values only grow, from one run to the next too.
  static double v = 0.0;
  for (auto _ : state)
  {
    poses.store();
    values.move(v += 1.0);
  }
}

// The moving sample robot's cycle moves its actuators' and sensors' values in
// their own types.
void BM_MovingBaseline(benchmark::State& state)
{
  static double v = 0.0;
  storeAndMove(state, sharedMoves(cycleMoves(), "/bench/moving"), v);
}
}  // namespace

void registerCycles(const RobotCase* moving)
{
  // Cycle and baseline in turns, five rounds: noise that comes and goes
  // with the machine's other work reaches both.
  for (int round = 0; round < kRounds; ++round)
    for (const auto& robot : g_robots)
    {
      const std::string suffix = "/" + robot.name + "#" + std::to_string(round);
      benchmark::RegisterBenchmark(("cycle" + suffix).c_str(), BM_Cycle, &robot);
      if (&robot == moving)
      {
        benchmark::RegisterBenchmark(("shm_baseline" + suffix).c_str(), BM_MovingBaseline);
        benchmark::RegisterBenchmark(("actuator_baseline" + suffix).c_str(), BM_ActuatorsBaseline);
      }
      else
        benchmark::RegisterBenchmark(("shm_baseline" + suffix).c_str(), BM_SharedMemoryBaseline, &robot);
    }
}

void printCycles(const test_support::RecordingReporter& reporter, const RobotCase* moving)
{
  for (const auto& robot : g_robots)
  {
    const auto r = test_support::roundsOf(reporter, "cycle/" + robot.name, "shm_baseline/" + robot.name, kRounds);
    if (r.count > 0)
      std::printf(
          "cycle on %-14s: %.0f ns, %.2f x the shared-memory baseline (%.0f ns; rounds %.2f to %.2f x; goal: "
          "at most %d x); a new pose in %zu joint-angle fields before each\n",
          robot.name.c_str(), r.first, r.ratio, r.second, r.lowest, r.highest, &robot == moving ? 5 : 10,
          g_poses.at(robot.name)->fields());
  }
  if (moving)
  {
    const MoveCounts m = cycleMoves();
    std::printf(
        "  the %s baseline moves the cycle's %d values: %d float32 read and %d written, %d int16 read, "
        "%d float64 written; the others move six float64 values per joint\n",
        kMoving, m.values(), m.floatReads, m.floatWrites, m.shortReads, m.doubleWrites);
    const auto r =
        test_support::roundsOf(reporter, "cycle/" + moving->name, "actuator_baseline/" + moving->name, kRounds);
    if (r.count > 0)
      std::printf("  against its actuators' %d values alone (%.0f ns): %.2f x (rounds %.2f to %.2f x)\n",
                  actuatorMoves().values(), r.second, r.ratio, r.lowest, r.highest);
  }
}

}  // namespace loop_benchmark
