// Cost of one world step of the simulator stand-in against the physics
// engine's own step of the same skeleton, of the stand-in's step against the
// same step without its check of the state after it, and the host loop's
// real-time factor, for the sample robot at 1 kHz with no plug-in. The steps
// run in alternating batches (ten rounds of engine, stand-in without the
// check, stand-in, each world kept from one batch to its next), with forces
// that change every step in all three.
#include "internals.hh"
#include "sim_loop.hh"

#include <gazebo/common/Events.hh>
#include <gazebo/physics/physics.hh>
#include <gazebo/sensors/sensors.hh>

#include <dart/dynamics/DegreeOfFreedom.hpp>
#include <dart/simulation/World.hpp>
#include <dart/utils/urdf/DartLoader.hpp>

#include <benchmark/benchmark.h>
#include <test_support/recording_reporter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kRounds = 10;

std::string sampleRobot()
{
  std::ifstream in(SAMPLE_ROBOT_URDF);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Joint forces in N·m (or N), a new set every step, the same sequence for
// both worlds: 0.1 sin(0.05 k + j) for step k and joint j.
class Forces
{
public:
  explicit Forces(std::size_t joints)
  {
    for (int k = 0; k < kSteps; ++k)
      for (std::size_t j = 0; j < joints; ++j)
        table_.push_back(0.1 * std::sin(0.05 * k + static_cast<double>(j)));
    joints_ = joints;
  }
  // The next step's forces, one per joint.
  const double* next()
  {
    const double* f = table_.data() + step_ * joints_;
    step_ = (step_ + 1) % kSteps;
    return f;
  }

private:
  static constexpr int kSteps = 1000;
  std::vector<double> table_;
  std::size_t joints_ = 0;
  std::size_t step_ = 0;
};

// The engine alone: the same skeleton, the same step, a force on every joint.
struct EngineWorld
{
  EngineWorld()
  {
    dart::utils::DartLoader::Options options;
    options.mDefaultRootJointType = dart::utils::DartLoader::RootJointType::FIXED;
    dart::utils::DartLoader loader(options);
    skeleton = loader.parseSkeletonString(sampleRobot(), "");
    world = dart::simulation::World::create("bench");
    world->setGravity(Eigen::Vector3d(0, 0, -9.81));
    world->setTimeStep(0.001);
    world->addSkeleton(skeleton);
    for (auto& joint : skeleton->getJoints())
      joint->setLimitEnforcement(true);
    forces = std::make_unique<Forces>(skeleton->getNumDofs());
  }
  void step()
  {
    const double* f = forces->next();
    for (std::size_t i = 0; i < skeleton->getNumDofs(); ++i)
      skeleton->getDof(i)->setForce(f[i]);
    world->step();
  }

  dart::dynamics::SkeletonPtr skeleton;
  dart::simulation::WorldPtr world;
  std::unique_ptr<Forces> forces;
};

// The stand-in's step: time, world-update-begin (a callback setting the same
// forces through the API), physics, sensors (active, as the bridge makes them).
struct StandInWorld
{
  explicit StandInWorld(bool watched)
  {
    world = gazebo::physics::create_world("bench");
    world->Internals().watchState = watched;
    model = world->InsertModelUrdf(sampleRobot());
    for (const auto& sensor : gazebo::sensors::SensorManager::Instance()->GetSensors())
      sensor->SetActive(true);
    const auto& joints = model->GetJoints();
    forces = std::make_unique<Forces>(joints.size());
    connection = gazebo::event::Events::ConnectWorldUpdateBegin([this](const gazebo::common::UpdateInfo&) {
      const auto& joints = model->GetJoints();
      const double* f = forces->next();
      for (std::size_t i = 0; i < joints.size(); ++i)
        joints[i]->SetForce(0, f[i]);
    });
  }
  ~StandInWorld()
  {
    gazebo::event::Events::DisconnectWorldUpdateBegin(connection);
    world->Fini();
  }

  gazebo::physics::WorldPtr world;
  gazebo::physics::ModelPtr model;
  std::unique_ptr<Forces> forces;
  gazebo::event::ConnectionPtr connection;
};

std::unique_ptr<EngineWorld> g_engine;
std::unique_ptr<StandInWorld> g_standIn;
std::unique_ptr<StandInWorld> g_unwatched;

void DartStep(benchmark::State& state)
{
  for (auto _ : state)
    g_engine->step();
}

void WorldStep(benchmark::State& state)
{
  for (auto _ : state)
    g_standIn->world->Step();
}

void UnwatchedWorldStep(benchmark::State& state)
{
  for (auto _ : state)
    g_unwatched->world->Step();
}

double hostRealTimeFactor(bool paced, double simSeconds)
{
  auto world = gazebo::physics::create_world("host");
  world->InsertModelUrdf(sampleRobot());
  for (const auto& sensor : gazebo::sensors::SensorManager::Instance()->GetSensors())
    sensor->SetActive(true);
  gazebo::SimLoopOptions options;
  options.maxSimSeconds = simSeconds;
  options.paced = paced;
  std::atomic<bool> stop{ false };
  const gazebo::SimLoopResult result = gazebo::runSimLoop(*world, options, stop);
  world->Fini();
  return result.simSeconds / result.wallSeconds;
}
}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
    {
      std::printf(
          "Usage: gazebo_sim_step_benchmark [google benchmark options]\n"
          "Measures one world step of the sample robot (1 ms, no plug-in) in the simulator\n"
          "stand-in against the physics engine's own step of the same skeleton (goal: at most\n"
          "1.5), and against the stand-in's step without its check of the state after the step\n"
          "(goal: at most 1.05), in ten rounds of alternating batches with forces that change\n"
          "every step, and prints the median ratios and their ranges over the rounds, then the\n"
          "host loop's real-time factor paced at 1 kHz (2 simulated seconds) and unpaced.\n");
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;
  g_engine = std::make_unique<EngineWorld>();
  g_unwatched = std::make_unique<StandInWorld>(false);
  g_standIn = std::make_unique<StandInWorld>(true);
  for (int round = 0; round < kRounds; ++round)
  {
    const std::string suffix = "#" + std::to_string(round);
    benchmark::RegisterBenchmark(("DartStep" + suffix).c_str(), DartStep)->MinTime(0.2);
    benchmark::RegisterBenchmark(("UnwatchedWorldStep" + suffix).c_str(), UnwatchedWorldStep)->MinTime(0.2);
    benchmark::RegisterBenchmark(("WorldStep" + suffix).c_str(), WorldStep)->MinTime(0.2);
  }
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto r = test_support::roundsOf(reporter, "WorldStep", "DartStep", kRounds);
  const auto check = test_support::roundsOf(reporter, "WorldStep", "UnwatchedWorldStep", kRounds);
  g_standIn.reset();
  g_unwatched.reset();
  g_engine.reset();
  if (r.count == 0 || check.count == 0)
  {
    std::fprintf(stderr, "gazebo_sim_step_benchmark: every step must run to give the ratios\n");
    return 1;
  }
  std::printf(
      "world step: %.3f us; engine step: %.3f us (medians of %d alternating batches); ratio %.2f "
      "(batches %.2f to %.2f; goal <= 1.5)\n",
      r.first / 1000.0, r.second / 1000.0, r.count, r.ratio, r.lowest, r.highest);
  std::printf(
      "world step: %.3f us; without the state check: %.3f us (medians of %d alternating batches); ratio %.3f "
      "(batches %.3f to %.3f; goal <= 1.05)\n",
      check.first / 1000.0, check.second / 1000.0, check.count, check.ratio, check.lowest, check.highest);
  std::printf("host real-time factor at 1 kHz: paced %.3f, unpaced %.1f\n", hostRealTimeFactor(true, 2.0),
              hostRealTimeFactor(false, 2.0));
  return 0;
}
