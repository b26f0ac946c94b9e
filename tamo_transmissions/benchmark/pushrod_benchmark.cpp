// Cost of the pushrod maps against the floor of any closed-form map: the
// sines and cosines of the joint angles. Each benchmark times batches of 64
// floor calls and of 64 map calls in turn (its time is that of a batch of map
// calls; "map ns" and "floor ns" are per call), so that other work on the
// machine weighs on both alike, and reports the ratio. Every batch takes new
// poses, not met before in the run, so that nothing a map kept from an earlier
// call can help it.
//
// "cycle": the six mappings of one control cycle as the robot runs them (the
// read maps position, velocity and effort at the state angles; the write maps
// the position commands, then velocity and effort at the state angles), at two
// new poses every cycle, against the sines and cosines of those two poses
// (goal: at most 5). The single maps each meet a new pose on every call and
// so show what one map costs when nothing of its pose is known yet.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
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

// Reachable angles, new on every call: two Weyl sequences over the box
// |q1| <= 0.3, |q2| <= 0.25, whose 64-bit steps do not come back within a run.
class PoseStream
{
public:
  Eigen::Vector2d next()
  {
    first_ += 0x9E3779B97F4A7C15ull;
    second_ += 0x6A09E667F3BCC909ull;
    return Eigen::Vector2d(0.3 * (2.0 * unit(first_) - 1.0), 0.25 * (2.0 * unit(second_) - 1.0));
  }

  // Refills a batch, outside the timed work.
  void fill(std::vector<Eigen::Vector2d>& batch)
  {
    batch.resize(kPoses);
    for (Eigen::Vector2d& a : batch)
      a = next();
  }

private:
  static double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53; }

  std::uint64_t first_ = 0, second_ = 0;
};

// One stream for the whole run.
PoseStream& poseStream()
{
  static PoseStream stream;
  return stream;
}

struct Data
{
  double act[6] = { 0.01, -0.02, 0.005, -0.004, 30, 40 };
  double jnt[6] = { 0, 0, 0.7, -1.3, 3, -7 };
  double command[2] = { 0, 0 };
  transmission_interface::ActuatorData actuators;
  transmission_interface::JointData joints;
  // The position commands, as the robot lends them to the position mapping.
  transmission_interface::JointData commands;
  Data()
  {
    actuators.position = { &act[0], &act[1] };
    actuators.velocity = { &act[2], &act[3] };
    actuators.effort = { &act[4], &act[5] };
    joints.position = { &jnt[0], &jnt[1] };
    joints.velocity = { &jnt[2], &jnt[3] };
    joints.effort = { &jnt[4], &jnt[5] };
    commands.position = { &command[0], &command[1] };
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
    case JointToPushrodVelocity: transmission.jointToActuatorVelocity(d.joints, d.actuators); break;
    case PushrodToJointVelocity: transmission.actuatorToJointVelocity(d.actuators, d.joints); break;
    case JointTorqueToPushrodForce: transmission.jointToActuatorEffort(d.joints, d.actuators); break;
    case PushrodForceToJointTorque: transmission.actuatorToJointEffort(d.actuators, d.joints); break;
  }
  benchmark::DoNotOptimize(d.act);
  benchmark::DoNotOptimize(d.jnt);
  benchmark::ClobberMemory();
}

// One cycle: the read at the angles the actuators carry, the write of the
// position commands, then velocity and effort at the state angles.
void runCycle(transmission_interface::Transmission& t, Data& d, const Eigen::Vector2d& state,
              const Eigen::Vector2d& command)
{
  // New readings and commands every cycle, as the actuators and controllers
  // give them: values that fed back from the last cycle could drift into
  // subnormal numbers.
  d.act[0] = state[0];
  d.act[1] = state[1];
  d.act[2] = 0.01;
  d.act[3] = -0.02;
  d.act[4] = 30.0;
  d.act[5] = 40.0;
  t.actuatorToJointPosition(d.actuators, d.joints);
  t.actuatorToJointVelocity(d.actuators, d.joints);
  t.actuatorToJointEffort(d.actuators, d.joints);
  d.command[0] = command[0];
  d.command[1] = command[1];
  d.jnt[2] = 0.7;
  d.jnt[3] = -1.3;
  d.jnt[4] = 3.0;
  d.jnt[5] = -7.0;
  t.jointToActuatorPosition(d.commands, d.actuators);
  t.jointToActuatorVelocity(d.joints, d.actuators);
  t.jointToActuatorEffort(d.joints, d.actuators);
  benchmark::DoNotOptimize(d.act);
  benchmark::DoNotOptimize(d.jnt);
  benchmark::ClobberMemory();
}

// Times a batch of floor work and a batch of maps in turn, on the new poses
// that refill gives them; the benchmark's time is that of the maps. perCall
// names the maps' counter.
template <class Refill, class Floor, class Maps>
void againstFloor(benchmark::State& state, Refill refill, Floor floor, Maps maps, const char* perCall)
{
  using Clock = std::chrono::steady_clock;
  double floorSeconds = 0, mapSeconds = 0;
  for (auto _ : state)
  {
    refill();
    const auto start = Clock::now();
    floor();
    const auto middle = Clock::now();
    maps();
    const auto end = Clock::now();
    floorSeconds += std::chrono::duration<double>(middle - start).count();
    const double seconds = std::chrono::duration<double>(end - middle).count();
    mapSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double calls = static_cast<double>(state.iterations()) * kPoses;
  state.counters[perCall] = 1e9 * mapSeconds / calls;
  state.counters["floor ns"] = 1e9 * floorSeconds / calls;
  state.counters[kRatio] = mapSeconds / floorSeconds;
}

void trigOf(const Eigen::Vector2d& a)
{
  pushrod::Trig trig = pushrod::trigOf(a[0], a[1]);
  benchmark::DoNotOptimize(trig);
}

// Each cycle's state pose, and its command pose: two new poses a cycle.
template <class T>
void cycleAgainstFloor(benchmark::State& state, T t)
{
  PoseStream& stream = poseStream();
  std::vector<Eigen::Vector2d> states, commands;
  Data d;
  againstFloor(
      state,
      [&] {
        stream.fill(states);
        stream.fill(commands);
      },
      [&] {
        for (std::size_t i = 0; i < kPoses; ++i)
        {
          trigOf(states[i]);
          trigOf(commands[i]);
        }
      },
      [&] {
        for (std::size_t i = 0; i < kPoses; ++i)
          runCycle(t, d, states[i], commands[i]);
      },
      "cycle ns");
}

template <class T>
void mapAgainstFloor(benchmark::State& state, T t, Map map)
{
  PoseStream& stream = poseStream();
  std::vector<Eigen::Vector2d> q;
  Data d;
  againstFloor(
      state, [&] { stream.fill(q); },
      [&] {
        for (const Eigen::Vector2d& a : q)
          trigOf(a);
      },
      [&] {
        for (const Eigen::Vector2d& a : q)
          runMap(t, map, d, a);
      },
      "map ns");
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
  benchmark::RegisterBenchmark((name + "/cycle").c_str(), cycleAgainstFloor<T>, t)
      ->UseManualTime()
      ->MinTime(0.1)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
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
    PoseStream& stream = poseStream();
    Data d;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until)
      runMap(warmUp, PushrodForceToJointTorque, d, stream.next());
  }

  registerLinkage("ankle", AnklePushrodTransmission(true, true));
  registerLinkage("ankle, axial forces", AnklePushrodTransmission(false, true));
  registerLinkage("torso", TorsoPushrodTransmission());
  registerLinkage("wrist", WristPushrodTransmission(RobotSide::LEFT));

  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // A cycle's maps against the sines and cosines of its two poses; a single
  // map, met with a new pose, against those of its one pose.
  const double kCycleGoal = 5.0;
  std::printf(
      "\nCost as a multiple of the sines and cosines of the poses mapped (median); goal for a cycle's maps: "
      "at most %g:\n",
      kCycleGoal);
  int over = 0;
  for (const auto& entry : reporter.medians[kRatio])
  {
    const bool cycle = entry.first.size() >= 6 && entry.first.compare(entry.first.size() - 6, 6, "/cycle") == 0;
    over += cycle && entry.second > kCycleGoal;
    std::printf("  %-45s %5.2f%s\n", entry.first.c_str(), entry.second,
                cycle ? (entry.second > kCycleGoal ? "  over the goal" : "  within the goal") : "");
  }
  std::printf("%s\n", over ? "Some cycles exceed the goal." : "Every cycle is within the goal.");
  return 0;
}
