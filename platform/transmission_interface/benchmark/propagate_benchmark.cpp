// Cost per joint of one control cycle's transmission propagation (the read's
// actuator-to-joint state interface, then the write's position, velocity and
// effort interfaces) for robots of 10 to 400 one-joint transmissions wired as
// the robot interface wires them, against a baseline in the same run that
// calls the same transmissions' mappings over the same values straight from a
// vector, in the same order. Prints each size's cost per joint beside the
// baseline's, and how far the cost per joint strays from that of the smallest
// robot (goal: within 20 %); then what the interfaces add to the direct calls
// (the cycle's cost minus the baseline's), per joint.
//
//   transmission_interface_propagate_benchmark [google benchmark flags]
#include <transmission_interface/transmission_interface.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace transmission_interface;

namespace
{
const int kSizes[] = { 10, 25, 50, 100, 200, 400 };

// One joint and one actuator with a reduction, as a loader plug-in makes it.
class Reducer : public Transmission
{
public:
  explicit Reducer(double reduction) : reduction_(reduction) {}

  void actuatorToJointEffort(const ActuatorData& a, JointData& j) override { *j.effort[0] = *a.effort[0] * reduction_; }
  void actuatorToJointVelocity(const ActuatorData& a, JointData& j) override
  {
    *j.velocity[0] = *a.velocity[0] / reduction_;
  }
  void actuatorToJointPosition(const ActuatorData& a, JointData& j) override
  {
    *j.position[0] = *a.position[0] / reduction_;
  }
  void jointToActuatorEffort(const JointData& j, ActuatorData& a) override { *a.effort[0] = *j.effort[0] / reduction_; }
  void jointToActuatorVelocity(const JointData& j, ActuatorData& a) override
  {
    *a.velocity[0] = *j.velocity[0] * reduction_;
  }
  void jointToActuatorPosition(const JointData& j, ActuatorData& a) override
  {
    *a.position[0] = *j.position[0] * reduction_;
  }
  std::size_t numActuators() const override { return 1; }
  std::size_t numJoints() const override { return 1; }

private:
  double reduction_;
};

// A joint or actuator record as the robot interface keeps one: a heap block
// of its own whose six values sit among names and mode tables that the
// cycle never reads.
struct Record
{
  std::string name, node, api;
  double* statePositionPtr = &position;
  double* stateVelocityPtr = &velocity;
  double* stateEffortPtr = &effort;
  double* positionCommandPtr = &positionCommand;
  double* velocityCommandPtr = &velocityCommand;
  double* effortCommandPtr = &effortCommand;
  double position = 0.1, velocity = 0.2, effort = 0.3;
  double effortCommand = 0.6, velocityCommand = 0.5, positionCommand = 0.4;
  struct Modes
  {
    std::shared_ptr<void> handle, stateHandle;
    int mode = -1;
    std::map<std::string, std::function<void()>> commands;
    std::map<int, std::string> states;
    std::vector<std::string> commandNames;
  } modes, auxModes;
  bool flags[3] = {};

  // The data of a transmission's handles: the three state values, or one
  // command with the state values in the two other slots.
  std::vector<double*> attribute(const std::string& which)
  {
    if (which == "stateData")
      return { statePositionPtr, stateVelocityPtr, stateEffortPtr };
    if (which == "positionCommand")
      return { &positionCommand, &velocity, &effort };
    if (which == "velocityCommand")
      return { &position, &velocityCommand, &effort };
    return { &position, &velocity, &effortCommand };
  }
};

template <typename Data>
Data dataOf(Record& record, const std::string& which)
{
  const std::vector<double*> pointers = record.attribute(which);
  Data data;
  data.position = { pointers[0] };
  data.velocity = { pointers[1] };
  data.effort = { pointers[2] };
  return data;
}

// A robot of n one-joint transmissions wired as the robot interface wires
// them: per transmission in the description's order a joint record, an
// actuator record and a transmission, each made on its own, then all eight
// handles over the records' values (the cycle propagates four of them).
struct Robot
{
  // The four handles' data of one transmission, for the direct calls.
  struct Direct
  {
    Transmission* transmission;
    ActuatorData actuatorState, actuatorPosition, actuatorVelocity, actuatorEffort;
    JointData jointState, jointPosition, jointVelocity, jointEffort;
  };

  explicit Robot(int n)
  {
    std::map<std::string, Direct> byName;
    for (int i = 0; i < n; ++i)
    {
      const std::string name = "joint_" + std::to_string(i) + "_transmission";
      joints.push_back(std::make_shared<Record>());
      joints.back()->name = "joint_" + std::to_string(i);
      actuators.push_back(std::make_shared<Record>());
      actuators.back()->name = "actuator_" + std::to_string(i);
      transmissions.push_back(boost::shared_ptr<Transmission>(new Reducer(2.0 + 0.01 * i)));

      Record& joint = *joints.back();
      Record& actuator = *actuators.back();
      Transmission* t = transmissions.back().get();
      const ActuatorData actuatorState = dataOf<ActuatorData>(actuator, "stateData");
      const ActuatorData actuatorPosition = dataOf<ActuatorData>(actuator, "positionCommand");
      const ActuatorData actuatorVelocity = dataOf<ActuatorData>(actuator, "velocityCommand");
      const ActuatorData actuatorEffort = dataOf<ActuatorData>(actuator, "effortCommand");
      const JointData jointState = dataOf<JointData>(joint, "stateData");
      const JointData jointPosition = dataOf<JointData>(joint, "positionCommand");
      const JointData jointVelocity = dataOf<JointData>(joint, "velocityCommand");
      const JointData jointEffort = dataOf<JointData>(joint, "effortCommand");
      byName[name] = Direct{ t,          actuatorState, actuatorPosition, actuatorVelocity, actuatorEffort,
                             jointState, jointPosition, jointVelocity,    jointEffort };

      read.registerHandle(ActuatorToJointStateHandle(name, t, actuatorState, jointState));
      readPosition.registerHandle(ActuatorToJointPositionHandle(name, t, actuatorPosition, jointPosition));
      readVelocity.registerHandle(ActuatorToJointVelocityHandle(name, t, actuatorVelocity, jointVelocity));
      readEffort.registerHandle(ActuatorToJointEffortHandle(name, t, actuatorEffort, jointEffort));
      writeState.registerHandle(JointToActuatorStateHandle(name, t, actuatorState, jointState));
      writePosition.registerHandle(JointToActuatorPositionHandle(name, t, actuatorPosition, jointPosition));
      writeVelocity.registerHandle(JointToActuatorVelocityHandle(name, t, actuatorVelocity, jointVelocity));
      writeEffort.registerHandle(JointToActuatorEffortHandle(name, t, actuatorEffort, jointEffort));
    }
    for (auto& entry : byName)
      directData.push_back(entry.second);
  }

  // The hardware interface's read and write.
  void cycle()
  {
    read.propagate();
    writePosition.propagate();
    writeVelocity.propagate();
    writeEffort.propagate();
  }

  // The same mappings over the same values, called straight from a vector in
  // the same order.
  void direct()
  {
    for (Direct& d : directData)
    {
      d.transmission->actuatorToJointPosition(d.actuatorState, d.jointState);
      d.transmission->actuatorToJointVelocity(d.actuatorState, d.jointState);
      d.transmission->actuatorToJointEffort(d.actuatorState, d.jointState);
    }
    for (Direct& d : directData)
      d.transmission->jointToActuatorPosition(d.jointPosition, d.actuatorPosition);
    for (Direct& d : directData)
      d.transmission->jointToActuatorVelocity(d.jointVelocity, d.actuatorVelocity);
    for (Direct& d : directData)
      d.transmission->jointToActuatorEffort(d.jointEffort, d.actuatorEffort);
  }

  std::vector<std::shared_ptr<Record>> joints, actuators;
  std::vector<boost::shared_ptr<Transmission>> transmissions;
  ActuatorToJointStateInterface read;
  ActuatorToJointPositionInterface readPosition;
  ActuatorToJointVelocityInterface readVelocity;
  ActuatorToJointEffortInterface readEffort;
  JointToActuatorStateInterface writeState;
  JointToActuatorPositionInterface writePosition;
  JointToActuatorVelocityInterface writeVelocity;
  JointToActuatorEffortInterface writeEffort;
  std::vector<Direct> directData;
};

void BM_Cycle(benchmark::State& state)
{
  Robot robot(static_cast<int>(state.range(0)));
  for (auto _ : state)
  {
    robot.cycle();
    benchmark::ClobberMemory();
  }
  state.counters["ns per joint"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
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

  std::printf(
      "\nCost per joint of a cycle's propagation (median), beside the mappings called straight from a "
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

  // Near zero and of either sign where the handles' copies of the data cost
  // about what the baseline's own copies do, so shown in ns, not against the
  // smallest robot.
  std::printf(
      "\nCost per joint that the interfaces add to the direct calls (the cycle's median minus the direct "
      "calls'):\n");
  for (int n : kSizes)
  {
    const auto cycle = reporter.times.find("cycle/" + std::to_string(n));
    const auto direct = reporter.times.find("direct/" + std::to_string(n));
    if (cycle == reporter.times.end() || direct == reporter.times.end())
      continue;
    const double added = (cycle->second - direct->second) / n;
    std::printf("  %4d joints: %+6.2f ns per joint (%+5.1f %% of the cycle)\n", n, added,
                100.0 * added * n / cycle->second);
  }
  return 0;
}
