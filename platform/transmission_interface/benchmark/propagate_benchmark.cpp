// Cost per joint of one control cycle's transmission propagation (the read's
// actuator-to-joint state interface, then the write's position, velocity and
// effort interfaces) for robots of 10 to 400 one-joint transmissions, against
// a baseline in the same run that calls the same transmissions' mappings
// straight from a vector, in the same order. Prints each size's cost per joint
// beside the baseline's, and how far the cost per joint strays from that of
// the smallest robot (goal: within 20 %).
//
//   transmission_interface_propagate_benchmark [google benchmark flags]
#include <transmission_interface/transmission_interface.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace transmission_interface;

namespace
{
const int kSizes[] = { 10, 25, 50, 100, 200, 400 };

// One joint and one actuator with a reduction of 2.
class Reducer : public Transmission
{
public:
  void actuatorToJointEffort(const ActuatorData& a, JointData& j) override { *j.effort[0] = *a.effort[0] * 2.0; }
  void actuatorToJointVelocity(const ActuatorData& a, JointData& j) override
  {
    *j.velocity[0] = *a.velocity[0] * 0.5;
  }
  void actuatorToJointPosition(const ActuatorData& a, JointData& j) override
  {
    *j.position[0] = *a.position[0] * 0.5;
  }
  void jointToActuatorEffort(const JointData& j, ActuatorData& a) override { *a.effort[0] = *j.effort[0] * 0.5; }
  void jointToActuatorVelocity(const JointData& j, ActuatorData& a) override
  {
    *a.velocity[0] = *j.velocity[0] * 2.0;
  }
  void jointToActuatorPosition(const JointData& j, ActuatorData& a) override
  {
    *a.position[0] = *j.position[0] * 2.0;
  }
  std::size_t numActuators() const override { return 1; }
  std::size_t numJoints() const override { return 1; }
};

// A robot of n joints wired as the robot interface wires them: state data for
// the read, command data (with the state position lent to the velocity and
// effort commands) for the write.
struct Robot
{
  explicit Robot(int n) : transmissions(n), values(n)
  {
    for (int i = 0; i < n; ++i)
    {
      Values& v = values[i];
      v.state.position = { &v.ap };
      v.state.velocity = { &v.av };
      v.state.effort = { &v.ae };
      v.joints.position = { &v.jp };
      v.joints.velocity = { &v.jv };
      v.joints.effort = { &v.je };
      v.commands.position = { &v.apc };
      v.commands.velocity = { &v.avc };
      v.commands.effort = { &v.aec };
      v.positionCommand.position = { &v.jpc };
      v.velocityCommand.position = { &v.jp };
      v.velocityCommand.velocity = { &v.jvc };
      v.effortCommand.position = { &v.jp };
      v.effortCommand.effort = { &v.jec };
      ActuatorData position, velocity, effort;
      position.position = v.commands.position;
      velocity.velocity = v.commands.velocity;
      effort.effort = v.commands.effort;
      const std::string name = "transmission_" + std::to_string(i);
      Transmission* t = &transmissions[i];
      read.registerHandle(ActuatorToJointStateHandle(name, t, v.state, v.joints));
      writePosition.registerHandle(JointToActuatorPositionHandle(name, t, position, v.positionCommand));
      writeVelocity.registerHandle(JointToActuatorVelocityHandle(name, t, velocity, v.velocityCommand));
      writeEffort.registerHandle(JointToActuatorEffortHandle(name, t, effort, v.effortCommand));
    }
  }

  void cycle()
  {
    read.propagate();
    writePosition.propagate();
    writeVelocity.propagate();
    writeEffort.propagate();
  }

  // The same mappings, called straight from the vector.
  void direct()
  {
    for (std::size_t i = 0; i < values.size(); ++i)
    {
      Values& v = values[i];
      Transmission& t = transmissions[i];
      t.actuatorToJointPosition(v.state, v.joints);
      t.actuatorToJointVelocity(v.state, v.joints);
      t.actuatorToJointEffort(v.state, v.joints);
    }
    for (std::size_t i = 0; i < values.size(); ++i)
      transmissions[i].jointToActuatorPosition(values[i].positionCommand, values[i].commands);
    for (std::size_t i = 0; i < values.size(); ++i)
      transmissions[i].jointToActuatorVelocity(values[i].velocityCommand, values[i].commands);
    for (std::size_t i = 0; i < values.size(); ++i)
      transmissions[i].jointToActuatorEffort(values[i].effortCommand, values[i].commands);
  }

  struct Values
  {
    double ap = 0.1, av = 0.2, ae = 0.3, jp = 0, jv = 0, je = 0;
    double apc = 0, avc = 0, aec = 0, jpc = 0.4, jvc = 0.5, jec = 0.6;
    ActuatorData state, commands;
    JointData joints, positionCommand, velocityCommand, effortCommand;
  };
  std::vector<Reducer> transmissions;
  std::vector<Values> values;
  ActuatorToJointStateInterface read;
  JointToActuatorPositionInterface writePosition;
  JointToActuatorVelocityInterface writeVelocity;
  JointToActuatorEffortInterface writeEffort;
};

void BM_Cycle(benchmark::State& state)
{
  Robot robot(static_cast<int>(state.range(0)));
  for (auto _ : state)
  {
    robot.cycle();
    benchmark::ClobberMemory();
  }
  state.counters["ns per joint"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Direct(benchmark::State& state)
{
  Robot robot(static_cast<int>(state.range(0)));
  for (auto _ : state)
  {
    robot.direct();
    benchmark::ClobberMemory();
  }
}

// Keeps the median time of each benchmark.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};
}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  for (int n : kSizes)
  {
    benchmark::RegisterBenchmark("cycle", BM_Cycle)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("direct", BM_Direct)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nCost per joint of a cycle's propagation (median), beside the mappings called straight from a "
              "vector; goal: within 20 %% of the %d-joint robot's:\n",
              kSizes[0]);
  double first = 0;
  double worst = 0;
  for (int n : kSizes)
  {
    const auto cycle = reporter.times.find("cycle/" + std::to_string(n));
    const auto direct = reporter.times.find("direct/" + std::to_string(n));
    if (cycle == reporter.times.end() || direct == reporter.times.end())
      continue;
    const double perJoint = cycle->second / n;
    if (first == 0)
      first = perJoint;
    const double change = perJoint / first - 1.0;
    worst = std::max(worst, std::abs(change));
    std::printf("  %4d joints: %6.2f ns per joint (%5.2f x the direct calls' %6.2f ns), %+6.1f %% against %d joints\n",
                n, perJoint, cycle->second / direct->second, direct->second / n, 100.0 * change, kSizes[0]);
  }
  std::printf("%s\n", worst <= 0.2 ? "The cost per joint is flat within the goal." :
                                     "The cost per joint strays beyond the goal.");
  return 0;
}
