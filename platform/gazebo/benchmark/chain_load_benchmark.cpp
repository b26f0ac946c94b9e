// Cost of putting a deep robot description into a world: chains of revolute
// joints (250, 500 and 1,000 deep) through the world's InsertModelUrdf against
// the physics engine's own URDF loader on the same text, in alternating
// rounds. Both build the same skeleton body by body, so the ratio is what the
// world adds (urdfdom, the checks, the sensors and joints of the model); the
// times show how the build grows with the chain.
#include <gazebo/physics/physics.hh>

#include <dart/utils/urdf/DartLoader.hpp>

#include <benchmark/benchmark.h>
#include <test_support/recording_reporter.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kRounds = 3;
const std::vector<int> kDepths = { 250, 500, 1000 };

std::string chain(int joints)
{
  const std::string inertial =
      "<inertial><origin xyz=\"0 0 0.05\"/><mass value=\"0.5\"/><inertia ixx=\"0.001\" iyy=\"0.001\" izz=\"0.001\" "
      "ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial>";
  std::string text = "<robot name=\"chain\"><link name=\"l0\">" + inertial + "</link>";
  for (int j = 0; j < joints; ++j)
    text += "<link name=\"l" + std::to_string(j + 1) + "\">" + inertial + "</link><joint name=\"j" + std::to_string(j) +
            "\" type=\"revolute\"><parent link=\"l" + std::to_string(j) + "\"/><child link=\"l" +
            std::to_string(j + 1) +
            "\"/><origin xyz=\"0 0 0.1\"/><axis xyz=\"0 1 0\"/><limit lower=\"-1\" upper=\"1\" effort=\"10\" "
            "velocity=\"1\"/></joint>";
  return text + "</robot>";
}

void WorldLoad(benchmark::State& state, const std::string& text)
{
  for (auto _ : state)
  {
    auto world = gazebo::physics::create_world("bench");
    benchmark::DoNotOptimize(world->InsertModelUrdf(text));
    world->Fini();
  }
}

void EngineLoad(benchmark::State& state, const std::string& text)
{
  dart::utils::DartLoader::Options options;
  options.mDefaultRootJointType = dart::utils::DartLoader::RootJointType::FIXED;
  for (auto _ : state)
  {
    dart::utils::DartLoader loader(options);
    benchmark::DoNotOptimize(loader.parseSkeletonString(text, ""));
  }
}
}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
    {
      std::printf(
          "Usage: gazebo_chain_load_benchmark [google benchmark options]\n"
          "Measures how long a chain of 250, 500 and 1,000 revolute joints takes to put into a\n"
          "world (InsertModelUrdf) against the physics engine's own URDF loader on the same\n"
          "text, in three alternating rounds, and prints each depth's median times and ratio.\n");
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;
  std::vector<std::string> texts;
  for (int depth : kDepths)
    texts.push_back(chain(depth));
  // The world first: its first build sets the allocator up for both.
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t d = 0; d < kDepths.size(); ++d)
    {
      const std::string suffix = std::to_string(kDepths[d]) + "#" + std::to_string(round);
      benchmark::RegisterBenchmark(("WorldLoad" + suffix).c_str(), WorldLoad, texts[d])
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("EngineLoad" + suffix).c_str(), EngineLoad, texts[d])
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int depth : kDepths)
  {
    const auto r = test_support::roundsOf(reporter, "WorldLoad" + std::to_string(depth),
                                          "EngineLoad" + std::to_string(depth), kRounds);
    if (r.count == 0)
    {
      std::fprintf(stderr, "gazebo_chain_load_benchmark: both loads must run to give a ratio\n");
      return 1;
    }
    std::printf(
        "chain of %d joints: world %.3f s, engine's loader %.3f s (medians of %d rounds); ratio %.2f "
        "(rounds %.2f to %.2f)\n",
        depth, r.first / 1000.0, r.second / 1000.0, r.count, r.ratio, r.lowest, r.highest);
  }
  return 0;
}
