// Cost of the pushrod maps against the floor of any closed-form map: the
// sines and cosines of the two joint angles. Each benchmark times batches of
// 64 floor calls and of 64 map calls in turn (its time is that of a batch of
// map calls; "map ns" and "floor ns" are per call), so that other work on the machine
// weighs on both alike, and reports the ratio (goal: at most 4).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <test_support/recording_reporter.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

using namespace robot_transmission_interface;

namespace
{
constexpr std::size_t kPoses = 64;
constexpr char kRatio[] = "x floor";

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

enum Map
{
  PositionMap,
  JointToPushrodVelocity,
  PushrodToJointVelocity,
  JointTorqueToPushrodForce,
  PushrodForceToJointTorque
};

// The position map through the kinematics; the others through the
// transmission's own mapping operations and data pointers.
template <class T>
void runMap(T& t, Map map, Data& d, const Eigen::Vector2d& a)
{
  transmission_interface::Transmission& transmission = t;
  d.jnt[0] = d.act[0] = a[0];
  d.jnt[1] = d.act[1] = a[1];
  switch (map)
  {
    case PositionMap:
    {
      Eigen::Vector2d x = t.getPushrodPositionsFromAngles(a);
      benchmark::DoNotOptimize(x);
      return;
    }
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

template <class T>
void mapAgainstFloor(benchmark::State& state, T t, Map map)
{
  using Clock = std::chrono::steady_clock;
  const auto& q = poses();
  Data d;
  double floorSeconds = 0, mapSeconds = 0;
  for (auto _ : state)
  {
    const auto start = Clock::now();
    for (const Eigen::Vector2d& a : q)
    {
      pushrod::Trig trig = pushrod::trigOf(a[0], a[1]);
      benchmark::DoNotOptimize(trig);
    }
    const auto middle = Clock::now();
    for (const Eigen::Vector2d& a : q)
      runMap(t, map, d, a);
    const auto end = Clock::now();
    floorSeconds += std::chrono::duration<double>(middle - start).count();
    const double seconds = std::chrono::duration<double>(end - middle).count();
    mapSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double calls = static_cast<double>(state.iterations()) * kPoses;
  state.counters["map ns"] = 1e9 * mapSeconds / calls;
  state.counters["floor ns"] = 1e9 * floorSeconds / calls;
  state.counters[kRatio] = mapSeconds / floorSeconds;
}

template <class T>
void registerLinkage(const std::string& name, const T& t)
{
  const std::pair<Map, const char*> maps[] = {
    { PositionMap, "position map" },
    { JointToPushrodVelocity, "joint to pushrod velocity" },
    { PushrodToJointVelocity, "pushrod to joint velocity" },
    { JointTorqueToPushrodForce, "joint torque to pushrod force" },
    { PushrodForceToJointTorque, "pushrod force to joint torque" },
  };
  for (const auto& m : maps)
    benchmark::RegisterBenchmark((name + "/" + m.second).c_str(), mapAgainstFloor<T>, t, m.first)
        ->UseManualTime()
        ->MinTime(0.1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  // Half a second of work first, so that the first maps do not meet a
  // processor that is still leaving an idle state.
  {
    AnklePushrodTransmission warmUp;
    Data d;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until)
      for (const Eigen::Vector2d& a : poses())
        runMap(warmUp, PushrodForceToJointTorque, d, a);
  }

  registerLinkage("ankle", AnklePushrodTransmission(true, true));
  registerLinkage("ankle, axial forces", AnklePushrodTransmission(false, true));
  registerLinkage("torso", TorsoPushrodTransmission());
  registerLinkage("wrist", WristPushrodTransmission(RobotSide::LEFT));

  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nCost as a multiple of the sines and cosines of the two angles (median), goal at most 4:\n");
  int over = 0;
  for (const auto& entry : reporter.medians[kRatio])
  {
    over += entry.second > 4.0;
    std::printf("  %-45s %5.2f%s\n", entry.first.c_str(), entry.second, entry.second > 4.0 ? "  over the goal" : "");
  }
  std::printf("%s\n", over ? "Some maps exceed the goal." : "Every map is within the goal.");
  return 0;
}
