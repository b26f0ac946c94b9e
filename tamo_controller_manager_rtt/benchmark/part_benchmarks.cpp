// The loop benchmark's parts of the moving sample robot's cycle (actuators,
// transmissions, sensors, publishers), each beside a baseline of its own.
#include "loop_benchmark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace loop_benchmark
{
PartCounts g_counts;

namespace
{
enum Part
{
  Actuators,
  Transmissions,
  Sensors,
  Publishers
};
const char* const kPartNames[] = { "actuators", "transmissions", "sensors", "publishers" };

void BM_Part(benchmark::State& state, const RobotCase* robot, Part part)
{
  Robot r(robot->urdf);
  PartsRobot& h = *r.hardware;
  ros::NodeHandle node;
  PartsRobot::Publishers publishers(node);
  h.layOut(publishers);
  PoseSequence& poses = *g_poses.at(robot->name);
  const std::vector<double*> positions = h.actuatorPositions();
  // The cycle reads its time stamp once; the parts take one read before.
  const ros::Time t = ros::Time::now();
  for (auto _ : state)
  {
    switch (part)
    {
      case Actuators:
        poses.store();
        h.actuatorsPart(t);
        break;
      case Transmissions:
        poses.store(positions);
        h.transmissionsPart();
        break;
      case Sensors: h.sensorsPart(t); break;
      case Publishers: h.publishersPart(publishers, t); break;
    }
  }
}

// An IMU reads ten raw float32 values and sets fourteen float32 variables; a
// force-torque sensor reads six int16 gauge channels and sets six float64
// variables.
MoveCounts sensorMoves()
{
  MoveCounts m;
  m.floatReads = 10 * g_counts.imus;
  m.floatWrites = 14 * g_counts.imus;
  m.shortReads = 6 * g_counts.forceTorques;
  m.doubleWrites = 6 * g_counts.forceTorques;
  return m;
}
}  // namespace

void countParts(const RobotCase& moving)
{
  Robot r(moving.urdf);
  g_counts.actuators = static_cast<int>(r.hardware->actuatorCount());
  g_counts.transmissions = static_cast<int>(r.hardware->transmissionCount());
  g_counts.imus = static_cast<int>(r.hardware->imuCount());
  g_counts.forceTorques = static_cast<int>(r.hardware->forceTorqueCount());
  g_counts.joints = moving.joints;
  g_counts.robot = moving.name;
}

// A Strenda actuator reads three float32 states and writes three float32
// commands.
MoveCounts actuatorMoves()
{
  MoveCounts m;
  m.floatReads = m.floatWrites = 3 * g_counts.actuators;
  return m;
}

MoveCounts cycleMoves()
{
  MoveCounts m = actuatorMoves();
  m += sensorMoves();
  return m;
}

void storeAndMove(benchmark::State& state, SharedMoves& moves, double& v)
{
  PoseSequence& poses = *g_poses.at(g_counts.robot);
  for (auto _ : state)
  {
    poses.store();
    moves.move(v = nextValue(v));
  }
}

void BM_ActuatorsBaseline(benchmark::State& state)
{
  static double v = 0.0;
  storeAndMove(state, sharedMoves(actuatorMoves(), "/bench/parts/actuators"), v);
}

namespace
{
// Sines and cosines of two angles at two poses per transmission (the read's
// state pose and the write's command pose), after the same stores of a pose
// as the transmissions' part.
void BM_TransmissionsBaseline(benchmark::State& state)
{
  PoseSequence& poses = *g_poses.at(g_counts.robot);
  std::vector<double> values(poses.fields());
  std::vector<double*> positions;
  for (auto& v : values)
    positions.push_back(&v);
  double q = 0.01;
  for (auto _ : state)
  {
    poses.store(positions);
    benchmark::DoNotOptimize(values.data());
    for (int i = 0; i < 4 * g_counts.transmissions; ++i)
    {
      q += 1e-3;
      double s = std::sin(q), c = std::cos(q);
      benchmark::DoNotOptimize(s);
      benchmark::DoNotOptimize(c);
    }
  }
}

void BM_SensorsBaseline(benchmark::State& state)
{
  SharedMoves& moves = sharedMoves(sensorMoves(), "/bench/parts/sensors");
  static double v = 0.0;
  for (auto _ : state)
    moves.move(v = nextValue(v));
}

// Each of the four publishers: a try-lock and a copy of what it is offered
// (joint states and commands, three values per joint each; six per
// force-torque sensor; ten per IMU).
void BM_PublishersBaseline(benchmark::State& state)
{
  const std::size_t sizes[] = { 3u * g_counts.joints, 3u * g_counts.joints, 6u * g_counts.forceTorques,
                                10u * g_counts.imus };
  std::mutex locks[4];
  std::vector<double> from[4], to[4];
  for (int i = 0; i < 4; ++i)
  {
    from[i].assign(sizes[i], 1.0);
    to[i].assign(sizes[i], 0.0);
  }
  for (auto _ : state)
    for (int i = 0; i < 4; ++i)
      if (locks[i].try_lock())
      {
        std::copy(from[i].begin(), from[i].end(), to[i].begin());
        benchmark::DoNotOptimize(to[i].data());
        locks[i].unlock();
      }
}
}  // namespace

void registerParts(const RobotCase& moving)
{
  // Medians of five runs each.
  std::vector<benchmark::internal::Benchmark*> parts;
  for (Part part : { Actuators, Transmissions, Sensors, Publishers })
    parts.push_back(
        benchmark::RegisterBenchmark((std::string("part/") + kPartNames[part]).c_str(), BM_Part, &moving, part));
  parts.push_back(benchmark::RegisterBenchmark("part baseline/actuators", BM_ActuatorsBaseline));
  parts.push_back(benchmark::RegisterBenchmark("part baseline/transmissions", BM_TransmissionsBaseline));
  parts.push_back(benchmark::RegisterBenchmark("part baseline/sensors", BM_SensorsBaseline));
  parts.push_back(benchmark::RegisterBenchmark("part baseline/publishers", BM_PublishersBaseline));
  for (auto* part : parts)
    part->Repetitions(5)->ReportAggregatesOnly(true);
}

void printParts(const test_support::RecordingReporter& reporter)
{
  // The parts ran repeatedly: their medians.
  std::map<std::string, double> times = reporter.perIteration;
  for (const auto& median : reporter.medianTime)
    times[median.first] = median.second;
  auto time = [&times](const std::string& name) {
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  };
  const double actuators = time("part/actuators"), transmissions = time("part/transmissions"),
               sensors = time("part/sensors"), publishers = time("part/publishers");
  const struct
  {
    const char* part;
    double ns;
    double baseline;
    const char* against;
  } rows[] = {
    { "actuators", actuators, time("part baseline/actuators"), "their values through shared memory" },
    { "transmissions", transmissions, time("part baseline/transmissions"),
      "sines and cosines of the poses mapped, a new pose each time" },
    { "sensors", sensors, time("part baseline/sensors"), "their values through shared memory" },
    { "publishers", publishers, time("part baseline/publishers"), "a try-lock and a copy of their values" },
  };
  std::printf("parts of the cycle on %s (%d actuators, %d transmissions, %d IMUs, %d force-torque sensors):\n", kMoving,
              g_counts.actuators, g_counts.transmissions, g_counts.imus, g_counts.forceTorques);
  for (const auto& row : rows)
    std::printf("  %-13s %8.0f ns  %6.2f x %8.0f ns, %s\n", row.part, row.ns,
                row.baseline > 0 ? row.ns / row.baseline : 0.0, row.baseline, row.against);
}

}  // namespace loop_benchmark
