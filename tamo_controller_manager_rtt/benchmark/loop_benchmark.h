// The loop benchmark's parts: the cycles beside their shared-memory
// baselines, the cycle's parts beside theirs, and the deployed loop's period.
#ifndef TAMO_CONTROLLER_MANAGER_RTT_LOOP_BENCHMARK_H
#define TAMO_CONTROLLER_MANAGER_RTT_LOOP_BENCHMARK_H

#include "loop_robots.h"
#include "shared_moves.h"

#include <test_support/recording_reporter.h>

#include <benchmark/benchmark.h>

namespace loop_benchmark
{
// Rounds of the cycle and the baseline, each measured in turn with the other.
constexpr int kRounds = 5;

// Cycles (cycle_benchmarks.cpp): each robot's cycle beside its baseline, the
// moving sample robot's beside its actuators' values alone too.
void registerCycles(const RobotCase* moving);
void printCycles(const test_support::RecordingReporter& reporter, const RobotCase* moving);

// Parts (part_benchmarks.cpp): the moving sample robot's cycle in its parts.
// What each part moves, counted on the robot.
struct PartCounts
{
  int actuators = 0, transmissions = 0, imus = 0, forceTorques = 0, joints = 0;
  std::string robot;  // its name, for its poses
};
extern PartCounts g_counts;
// Counts on the robot what each part moves.
void countParts(const RobotCase& moving);
MoveCounts actuatorMoves();
// Everything the moving sample robot's cycle moves through shared memory.
MoveCounts cycleMoves();
// A new pose of the moving sample robot, then the values moved, at every
// iteration; v is the last value moved (nextValue), kept from run to run.
void storeAndMove(benchmark::State& state, SharedMoves& moves, double& v);
void BM_ActuatorsBaseline(benchmark::State& state);
void registerParts(const RobotCase& moving);
// The parts beside their baselines (medians of five runs each).
void printParts(const test_support::RecordingReporter& reporter);

// Period (period_deviation.cpp): the loop period of the deployed loop at rate,
// from the periods the controllers get over the seconds.
void measurePeriods(double rate, double seconds);

}  // namespace loop_benchmark

#endif
