// What the model plug-in costs the simulator, on the sample robot in
// simulation (tamo_sim.urdf) against a real QLXCore and a real ROS master:
// - a world step with the plug-in (sensor copies, robot interface read and
//   write through the sample actuator plug-ins and the pushrod transmissions)
//   against the host's step of the same world without it;
// - the handshake's wait latency: steps in lock step at 500 Hz (every second
//   step due) whose trigger a partner thread sets as soon as it is consumed,
//   against the plug-in's steps without handshake;
// - the real-time factor of the simulator host with loop_exec --sim at 500 Hz
//   in lock step (real processes), against the host running free.
#include <tamo_gazebo/SharedMemorySimInterfacePlugin.h>

#include <gazebo/physics/Model.hh>
#include <gazebo/physics/PhysicsEngine.hh>
#include <gazebo/physics/World.hh>
#include <gazebo/sensors/Sensor.hh>
#include <gazebo/sensors/SensorManager.hh>
#include <kelvo_common_logging/Logger.h>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* kTrigger = tamo_gazebo::SharedMemorySimInterfacePlugin::kTriggerName;

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sample description for simulation with the handshake rate given (no
// handshake when empty).
std::string description(const std::string& updateRateHz)
{
  std::string urdf = readFile(SAMPLE_SIM_URDF);
  const std::string from = "<updateRateHz>500</updateRateHz>";
  urdf.replace(urdf.find(from), from.size(),
               updateRateHz.empty() ? "" : "<updateRateHz>" + updateRateHz + "</updateRateHz>");
  return urdf;
}

class OpenPlugin : public tamo_gazebo::SharedMemorySimInterfacePlugin
{
public:
  using SharedMemorySimInterfacePlugin::startTime;
};

// The sample robot in a world; with the plug-in loaded and initialised when asked.
struct SimRobot
{
  SimRobot(bool withPlugin, const std::string& updateRateHz)
  {
    ros::param::set("/robot_description", description(updateRateHz));
    world = gazebo::physics::create_world("bench");
    model = world->InsertModelUrdf(description(updateRateHz));
    for (const auto& sensor : gazebo::sensors::SensorManager::Instance()->GetSensors())
      sensor->SetActive(true);
    if (withPlugin)
    {
      plugin = std::make_unique<OpenPlugin>();
      plugin->Load(model, model->GetPluginEntries().at(0).sdf);
      plugin->Init();
    }
  }
  ~SimRobot()
  {
    plugin.reset();
    world->Fini();
  }
  // To the end of the settling time, with fresh sensors: the next step is due.
  void settle()
  {
    world->SetSimTime(gazebo::common::Time(plugin->startTime + 29.999));
    world->Step();
  }

  gazebo::physics::WorldPtr world;
  gazebo::physics::ModelPtr model;
  std::unique_ptr<OpenPlugin> plugin;
};

void HostStep(benchmark::State& state)
{
  SimRobot robot(false, "");
  for (auto _ : state)
    robot.world->Step();
}
BENCHMARK(HostStep)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

void PluginStep(benchmark::State& state)
{
  SimRobot robot(true, "");
  for (auto _ : state)
    robot.world->Step();
}
BENCHMARK(PluginStep)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

// Every second step due; a partner thread sets the trigger again as soon as
// the plug-in has consumed it, as a loop that answers at once would.
void PluginStepInLockStep(benchmark::State& state)
{
  SimRobot robot(true, "500");
  QLX::QLXClient client(QLX::localCoreUri());
  robot_variable_qlx::QlxVariableFactory factory(&client);
  auto trigger = factory.makeVariable<short>(kTrigger);
  std::atomic<bool> stop{ false };
  std::thread partner([&]() {
    while (!stop.load(std::memory_order_relaxed))
      if (trigger->get() == 0)
        trigger->set(1, true);
  });
  trigger->set(1, true);
  robot.settle();
  for (auto _ : state)
    robot.world->Step();
  stop = true;
  partner.join();
  if (robot.plugin->handshakeTimeouts() != 0)
    state.SkipWithError("the handshake timed out");
}
BENCHMARK(PluginStepInLockStep)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> perIteration;
};

// Simulated seconds per wall second of sim_host --fast over `seconds` of wall
// time, from `after` simulated seconds on; with loop_exec --sim at 500 Hz in
// lock step when `withLoop`. Negative when it could not be measured.
double hostRealTimeFactor(bool withLoop, double after, double seconds, const std::string& dir)
{
  std::atomic<double> simTime{ 0.0 };
  ros::NodeHandle nh;
  ros::Subscriber clock = nh.subscribe<rosgraph_msgs::Clock>(
      "/clock", 10, [&](const rosgraph_msgs::Clock::ConstPtr& m) { simTime = m->clock.toSec(); });
  ros::param::set("/robot_description", description(withLoop ? "500" : ""));
  ros::param::set("/use_sim_time", true);
  test_support::ChildProcess loop;
  if (withLoop)
    loop = test_support::ChildProcess({ LOOP_EXEC, "--sim", "--rate", "500" }, dir + "/loop_exec.log");
  test_support::ChildProcess sim({ SIM_HOST, "--fast" }, dir + "/sim_host.log");
  auto waitFor = [&](double t, double limit) {
    const auto end = Clock::now() + std::chrono::duration<double>(limit);
    while (simTime < t && sim.running() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return simTime >= t;
  };
  double factor = -1.0;
  if (waitFor(after, 120.0))
  {
    const double t0 = simTime;
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    factor = (simTime - t0) / std::chrono::duration<double>(Clock::now() - w0).count();
  }
  else
  {
    std::fprintf(stderr, "sim_plugin_benchmark: the simulation did not reach %g s:\n%s\n%s\n", after,
                 readFile(dir + "/sim_host.log").c_str(), readFile(dir + "/loop_exec.log").c_str());
  }
  sim.stop(SIGINT, 10.0);
  loop.stop(SIGINT, 10.0);
  return factor;
}
}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
    {
      std::printf("Usage: tamo_gazebo_plugin_benchmark [google benchmark options]\n"
                  "Starts its own QLXCore and ROS master, makes the sample robot's simulation topics,\n"
                  "and measures on the sample robot (1 ms steps, 1 kHz):\n"
                  "- a world step with the model plug-in against the host's step without it, and\n"
                  "  what the plug-in adds (goal: at most +50 %%);\n"
                  "- the handshake's wait latency: steps in lock step at 500 Hz with a partner that\n"
                  "  answers at once, against the plug-in's steps without handshake;\n"
                  "- the real-time factor of sim_host --fast with loop_exec --sim at 500 Hz in lock\n"
                  "  step, against the same host running free (no handshake).\n");
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  // Only warnings and worse from the plug-in and the robot interface.
  ::setenv("KELVO_LOG_PRIORITY", "WARN", 1);
  test_support::processRosMaster("tamo_gazebo_plugin_benchmark");
  ros::AsyncSpinner spinner(1);
  spinner.start();
  test_support::QlxCore core;
  ros::param::set("/robot_description", description("500"));
  const auto made = test_support::run({ QLX_TOPIC_MAKER });
  if (made.exitCode != 0)
  {
    std::fprintf(stderr, "tamo_gazebo_plugin_benchmark: the topic maker failed:\n%s%s", made.out.c_str(),
                 made.err.c_str());
    return 1;
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto host = reporter.perIteration.find("HostStep");
  auto plugin = reporter.perIteration.find("PluginStep");
  auto lockStep = reporter.perIteration.find("PluginStepInLockStep");
  if (host == reporter.perIteration.end() || plugin == reporter.perIteration.end() ||
      lockStep == reporter.perIteration.end() || host->second <= 0)
  {
    std::fprintf(stderr, "tamo_gazebo_plugin_benchmark: all three benchmarks must run to give the figures\n");
    return 1;
  }
  std::printf("medians of 5 runs: host step: %.2f us; with the plug-in: %.2f us; the plug-in adds %.2f us, %+.0f %% (goal <= +50 %%)\n",
              host->second / 1000.0, plugin->second / 1000.0, (plugin->second - host->second) / 1000.0,
              100.0 * (plugin->second - host->second) / host->second);
  std::printf("handshake wait latency (partner answering at once): %.2f us per due step (a step in lock step at "
              "500 Hz, every second one due: %.2f us, against %.2f us without handshake)\n",
              2.0 * (lockStep->second - plugin->second) / 1000.0, lockStep->second / 1000.0, plugin->second / 1000.0);

  test_support::TempDir dir("sim-plugin-benchmark");
  const double free = hostRealTimeFactor(false, 1.0, 2.0, dir.path());
  const double locked = hostRealTimeFactor(true, 31.0, 3.0, dir.path());
  std::printf("real-time factor of sim_host --fast with the plug-in: in lock step with loop_exec --sim at 500 Hz "
              "%.2f; running free %.2f; ratio %.3f\n",
              locked, free, free > 0 ? locked / free : 0.0);
  spinner.stop();
  return locked > 0 && free > 0 ? 0 : 1;
}
