// Cost of one world step of the simulator stand-in against the physics
// engine's own step of the same skeleton, and the host loop's real-time factor,
// for the sample robot at 1 kHz with no plug-in.
#include "sim_loop.hh"

#include <gazebo/common/Events.hh>
#include <gazebo/physics/physics.hh>
#include <gazebo/sensors/sensors.hh>

#include <dart/dynamics/DegreeOfFreedom.hpp>
#include <dart/simulation/World.hpp>
#include <dart/utils/urdf/DartLoader.hpp>

#include <benchmark/benchmark.h>
#include <test_support/recording_reporter.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace
{
std::string sampleRobot()
{
  std::ifstream in(SAMPLE_ROBOT_URDF);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The engine alone: the same skeleton, the same step, a force on every joint.
void DartStep(benchmark::State& state)
{
  dart::utils::DartLoader::Options options;
  options.mDefaultRootJointType = dart::utils::DartLoader::RootJointType::FIXED;
  dart::utils::DartLoader loader(options);
  auto skeleton = loader.parseSkeletonString(sampleRobot(), "");
  auto world = dart::simulation::World::create("bench");
  world->setGravity(Eigen::Vector3d(0, 0, -9.81));
  world->setTimeStep(0.001);
  world->addSkeleton(skeleton);
  for (auto& joint : skeleton->getJoints())
    joint->setLimitEnforcement(true);
  for (auto _ : state)
  {
    for (std::size_t i = 0; i < skeleton->getNumDofs(); ++i)
      skeleton->getDof(i)->setForce(0.1);
    world->step();
  }
}
BENCHMARK(DartStep);

// The stand-in's step: time, world-update-begin (a callback setting the same
// forces through the API), physics, sensors (active, as the bridge makes them).
void WorldStep(benchmark::State& state)
{
  auto world = gazebo::physics::create_world("bench");
  auto model = world->InsertModelUrdf(sampleRobot());
  for (const auto& sensor : gazebo::sensors::SensorManager::Instance()->GetSensors())
    sensor->SetActive(true);
  const auto& joints = model->GetJoints();
  auto connection = gazebo::event::Events::ConnectWorldUpdateBegin([&](const gazebo::common::UpdateInfo&) {
    for (const auto& joint : joints)
      joint->SetForce(0, 0.1);
  });
  for (auto _ : state)
    world->Step();
  gazebo::event::Events::DisconnectWorldUpdateBegin(connection);
  world->Fini();
}
BENCHMARK(WorldStep);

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
      std::printf("Usage: gazebo_sim_step_benchmark [google benchmark options]\n"
                  "Measures one world step of the sample robot (1 ms, no plug-in) in the simulator\n"
                  "stand-in against the physics engine's own step of the same skeleton and prints\n"
                  "the ratio (goal: at most 1.5), then the host loop's real-time factor paced at\n"
                  "1 kHz (2 simulated seconds) and unpaced.\n");
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto dart = reporter.perIteration.find("DartStep");
  auto world = reporter.perIteration.find("WorldStep");
  if (dart == reporter.perIteration.end() || world == reporter.perIteration.end() || dart->second <= 0)
  {
    std::fprintf(stderr, "gazebo_sim_step_benchmark: both benchmarks must run to give a ratio\n");
    return 1;
  }
  std::printf("world step: %.3f us; engine step: %.3f us; ratio %.2f (goal <= 1.5)\n", world->second / 1000.0,
              dart->second / 1000.0, world->second / dart->second);
  std::printf("host real-time factor at 1 kHz: paced %.3f, unpaced %.1f\n", hostRealTimeFactor(true, 2.0),
              hostRealTimeFactor(false, 2.0));
  return 0;
}
