// Cost of the pushrod maps against the floor of any closed-form map: the
// sines and cosines of the two joint angles, measured in the same run.
// Prints each map's time as a multiple of that floor (goal: at most 4).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

using namespace robot_transmission_interface;

namespace
{
constexpr std::size_t kPoses = 64;

// Reachable angles that change on every call, so nothing is folded away.
const std::vector<Eigen::Vector2d>& poses()
{
  static const std::vector<Eigen::Vector2d> all = [] {
    std::vector<Eigen::Vector2d> p;
    for (std::size_t i = 0; i < kPoses; ++i)
      p.emplace_back(0.3 * std::sin(0.7 * i), 0.25 * std::cos(1.3 * i));
    return p;
  }();
  return all;
}

struct Data
{
  double act[6] = { 0.01, -0.02, 0.005, -0.004, 30, 40 };
  double jnt[6] = { 0, 0, 0.7, -1.3, 3, -7 };
  transmission_interface::ActuatorData actuators;
  transmission_interface::JointData joints;
  Data()
  {
    actuators.position = { &act[0], &act[1] };
    actuators.velocity = { &act[2], &act[3] };
    actuators.effort = { &act[4], &act[5] };
    joints.position = { &jnt[0], &jnt[1] };
    joints.velocity = { &jnt[2], &jnt[3] };
    joints.effort = { &jnt[4], &jnt[5] };
  }
};

void trigFloor(benchmark::State& state)
{
  const auto& q = poses();
  std::size_t i = 0;
  for (auto _ : state)
  {
    const Eigen::Vector2d& a = q[i++ % kPoses];
    pushrod::Trig t = pushrod::trigOf(a[0], a[1]);
    benchmark::DoNotOptimize(t);
  }
}

template <class T>
void positionMap(benchmark::State& state, T t)
{
  const auto& q = poses();
  std::size_t i = 0;
  for (auto _ : state)
  {
    Eigen::Vector2d x = t.getPushrodPositionsFromAngles(q[i++ % kPoses]);
    benchmark::DoNotOptimize(x);
  }
}

enum Mapping
{
  JointToPushrodVelocity,
  PushrodToJointVelocity,
  JointTorqueToPushrodForce,
  PushrodForceToJointTorque
};

// The transmission's own mapping operations, through its data pointers.
template <class T>
void fullMap(benchmark::State& state, T t, Mapping mapping)
{
  transmission_interface::Transmission& transmission = t;
  const auto& q = poses();
  Data d;
  std::size_t i = 0;
  for (auto _ : state)
  {
    const Eigen::Vector2d& a = q[i++ % kPoses];
    d.jnt[0] = d.act[0] = a[0];
    d.jnt[1] = d.act[1] = a[1];
    switch (mapping)
    {
      case JointToPushrodVelocity:
        transmission.jointToActuatorVelocity(d.joints, d.actuators);
        break;
      case PushrodToJointVelocity:
        transmission.actuatorToJointVelocity(d.actuators, d.joints);
        break;
      case JointTorqueToPushrodForce:
        transmission.jointToActuatorEffort(d.joints, d.actuators);
        break;
      case PushrodForceToJointTorque:
        transmission.actuatorToJointEffort(d.actuators, d.joints);
        break;
    }
    benchmark::DoNotOptimize(d.act);
    benchmark::DoNotOptimize(d.jnt);
    benchmark::ClobberMemory();
  }
}

// Keeps each map's fastest CPU time per call for the ratios printed at the end
// (CPU time: other work on the machine disturbs it less than wall time).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred)
        times[run.run_name.function_name] = run.GetAdjustedCPUTime();
  }
  std::map<std::string, double> times;
};

// The fastest of several runs: the cost without other work on the machine.
void repeated(benchmark::internal::Benchmark* b)
{
  b->MinTime(0.1)->Repetitions(9)->ReportAggregatesOnly(true)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

template <class T>
void registerLinkage(const std::string& name, const T& t)
{
  repeated(benchmark::RegisterBenchmark((name + "/position map").c_str(), positionMap<T>, t));
  repeated(benchmark::RegisterBenchmark((name + "/joint to pushrod velocity").c_str(), fullMap<T>, t,
                                        JointToPushrodVelocity));
  repeated(benchmark::RegisterBenchmark((name + "/pushrod to joint velocity").c_str(), fullMap<T>, t,
                                        PushrodToJointVelocity));
  repeated(benchmark::RegisterBenchmark((name + "/joint torque to pushrod force").c_str(), fullMap<T>, t,
                                        JointTorqueToPushrodForce));
  repeated(benchmark::RegisterBenchmark((name + "/pushrod force to joint torque").c_str(), fullMap<T>, t,
                                        PushrodForceToJointTorque));
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  const std::string floor = "sin and cos of two angles";
  repeated(benchmark::RegisterBenchmark(floor.c_str(), trigFloor));
  registerLinkage("ankle", AnklePushrodTransmission(true, true));
  registerLinkage("ankle, axial forces", AnklePushrodTransmission(false, true));
  registerLinkage("torso", TorsoPushrodTransmission());
  registerLinkage("wrist", WristPushrodTransmission(RobotSide::LEFT));

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto base = reporter.times.find(floor);
  if (base == reporter.times.end() || base->second <= 0)
  {
    std::fprintf(stderr, "the floor (%s) was not measured; run it with the maps to get ratios\n", floor.c_str());
    return 0;
  }
  std::printf("\nCost as a multiple of the %s (%.1f ns), goal at most 4:\n", floor.c_str(), base->second);
  int over = 0;
  for (const auto& entry : reporter.times)
  {
    if (entry.first == floor)
      continue;
    const double ratio = entry.second / base->second;
    over += ratio > 4.0;
    std::printf("  %-45s %5.2f%s\n", entry.first.c_str(), ratio, ratio > 4.0 ? "  over the goal" : "");
  }
  std::printf("%s\n", over ? "Some maps exceed the goal." : "Every map is within the goal.");
  return 0;
}
