// What the model plug-in costs the simulator, on the sample robot in
// simulation (tamo_sim.urdf) against a real QLXCore and a real ROS master:
// - the plug-in's time inside the steps it runs in (sensor copies, robot
//   interface read and write through the sample actuator plug-ins and the
//   pushrod transmissions), between a world-update-begin callback connected
//   before the plug-in's and one connected after it, as a share of the same
//   steps and against the rest of them;
// - the same in lock step at 500 Hz (every second step due) with a partner
//   thread that sets the trigger again as soon as it is consumed: the
//   plug-in's time in the due steps and in the steps between, of the same run;
// - the plug-in's time with the check that every value it writes is finite
//   against the same without it, in alternating batches of steps of one
//   world whose joints a changing torque stirs;
// - the real-time factor of the simulator host with loop_exec --sim at 500 Hz
//   in lock step (real processes), against the host running free.
#include <tamo_gazebo/SharedMemorySimInterfacePlugin.h>

#include <gazebo/common/Events.hh>
#include <gazebo/physics/Joint.hh>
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
#include <test_support/recording_reporter.h>
#include <test_support/ros_master.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
  using SharedMemorySimInterfacePlugin::period;
  using SharedMemorySimInterfacePlugin::startTime;
  using SharedMemorySimInterfacePlugin::loopCycleDue;
};

std::int64_t nowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The plug-in's time in each step, from a callback connected before its
// own to one connected after it (callbacks run in connection order), and
// whether the step was due for the handshake.
struct PluginTimes
{
  std::vector<std::int64_t> due, other;  // ns per step
  std::int64_t total = 0;                // ns, every step
  void clear()
  {
    due.clear();
    other.clear();
    total = 0;
  }
};

// The sample robot in a world with the plug-in loaded and initialised,
// timed inside its steps.
struct SimRobot
{
  explicit SimRobot(const std::string& updateRateHz)
  {
    ros::param::set("/robot_description", description(updateRateHz));
    world = gazebo::physics::create_world("bench");
    model = world->InsertModelUrdf(description(updateRateHz));
    for (const auto& sensor : gazebo::sensors::SensorManager::Instance()->GetSensors())
      sensor->SetActive(true);
    times.due.reserve(1 << 20);
    times.other.reserve(1 << 20);
    plugin = std::make_unique<OpenPlugin>();
    before = gazebo::event::Events::ConnectWorldUpdateBegin([this](const gazebo::common::UpdateInfo&) {
      // What the plug-in's update is about to decide, from the same state.
      const gazebo::common::Time t = world->GetSimTime();
      dueNow = plugin->period != 0.0 && t.Double() - plugin->startTime > OpenPlugin::kSettlingSeconds &&
               plugin->loopCycleDue(t);
      enteredNs = nowNs();
    });
    plugin->Load(model, model->GetPluginEntries().at(0).sdf);
    plugin->Init();
    after = gazebo::event::Events::ConnectWorldUpdateBegin([this](const gazebo::common::UpdateInfo&) {
      const std::int64_t ns = nowNs() - enteredNs;
      (dueNow ? times.due : times.other).push_back(ns);
      times.total += ns;
    });
  }
  ~SimRobot()
  {
    gazebo::event::Events::DisconnectWorldUpdateBegin(after);
    gazebo::event::Events::DisconnectWorldUpdateBegin(before);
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
  gazebo::event::ConnectionPtr before, after;
  std::int64_t enteredNs = 0;
  bool dueNow = false;
  PluginTimes times;
};

std::int64_t medianOf(std::vector<std::int64_t> v)
{
  if (v.empty())
    return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// One run's figures: per step (medians, us) and the plug-in's share of the
// run's steps. Each benchmark runs a fixed number of steps, so that every
// call of it is one of its five runs.
struct RunFigures
{
  double step = 0, plugin = 0, share = 0;  // without handshake
  double dueStep = 0, due = 0, other = 0;  // in lock step
};
std::vector<RunFigures> g_free, g_locked;

// Steps timed one by one; the plug-in timed inside each.
template <class Figures>
void timeSteps(benchmark::State& state, SimRobot& robot, Figures figures)
{
  std::vector<std::int64_t> steps;
  steps.reserve(1 << 20);
  robot.times.clear();
  std::int64_t all = 0;
  for (auto _ : state)
  {
    const std::int64_t t0 = nowNs();
    robot.world->Step();
    const std::int64_t ns = nowNs() - t0;
    all += ns;
    if (steps.size() < steps.capacity())
      steps.push_back(ns);
  }
  figures(steps, all);
}

void PluginStep(benchmark::State& state)
{
  SimRobot robot("");
  timeSteps(state, robot, [&](const std::vector<std::int64_t>& steps, std::int64_t all) {
    RunFigures f;
    f.step = medianOf(steps) / 1000.0;
    f.plugin = medianOf(robot.times.other) / 1000.0;
    f.share = all > 0 ? static_cast<double>(robot.times.total) / static_cast<double>(all) : 0.0;
    g_free.push_back(f);
    state.counters["plugin_us"] = f.plugin;
    state.counters["share_pct"] = 100.0 * f.share;
  });
}
BENCHMARK(PluginStep)->Iterations(20000)->Repetitions(5)->ReportAggregatesOnly(true);

// Every second step due; a partner thread sets the trigger again as soon as
// the plug-in has consumed it, as a loop that answers at once would.
void PluginStepInLockStep(benchmark::State& state)
{
  SimRobot robot("500");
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
  timeSteps(state, robot, [&](const std::vector<std::int64_t>& steps, std::int64_t) {
    RunFigures f;
    f.step = medianOf(steps) / 1000.0;
    f.due = medianOf(robot.times.due) / 1000.0;
    f.other = medianOf(robot.times.other) / 1000.0;
    g_locked.push_back(f);
    state.counters["due_us"] = f.due;
    state.counters["between_us"] = f.other;
    if (robot.times.due.empty() || robot.times.other.empty())
      state.SkipWithError("no due step, or none between");
  });
  stop = true;
  partner.join();
  if (robot.plugin->handshakeTimeouts() != 0)
    state.SkipWithError("the handshake timed out");
}
BENCHMARK(PluginStepInLockStep)->Iterations(20000)->Repetitions(5)->ReportAggregatesOnly(true);

// The check of the written values against none, batch by batch: each round
// times one batch with the check and one without, in alternating order, on
// the same world, whose joints a torque that changes every step keeps
// moving; the ratio of the plug-in's time per step in the two batches of
// each round (the mean of each batch's middle half).
constexpr int kCheckBatch = 250;
std::vector<double> g_checkRounds;
void WrittenValueCheck(benchmark::State& state)
{
  SimRobot robot("");
  std::vector<gazebo::physics::JointPtr> joints;
  for (const auto& joint : robot.model->GetJoints())
    if (joint->GetAngleCount() == 1)
      joints.push_back(joint);
  std::uint64_t tick = 0;
  // Connected after the timing callbacks: not timed.
  auto stir = gazebo::event::Events::ConnectWorldUpdateBegin([&](const gazebo::common::UpdateInfo&) {
    ++tick;
    for (std::size_t j = 0; j < joints.size(); ++j)
      joints[j]->SetForce(0, 0.5 * std::sin(0.01 * static_cast<double>(tick) + static_cast<double>(j)));
  });
  // The mean of the middle half of the plug-in's times per step in a batch:
  // robust against the odd step that the machine interrupts, and finer than
  // the clock's ticks, which a median is not.
  auto batch = [&](bool checked) {
    robot.plugin->setWrittenValueCheck(checked);
    robot.times.clear();
    for (int i = 0; i < kCheckBatch; ++i)
      robot.world->Step();
    std::vector<std::int64_t>& ns = robot.times.other;
    std::sort(ns.begin(), ns.end());
    double sum = 0.0;
    for (std::size_t i = ns.size() / 4; i < ns.size() - ns.size() / 4; ++i)
      sum += static_cast<double>(ns[i]);
    return sum / static_cast<double>(ns.size() - 2 * (ns.size() / 4));
  };
  batch(true);  // warm
  bool checkedFirst = true;
  for (auto _ : state)
  {
    double with = 0, without = 0;
    if (checkedFirst)
    {
      with = batch(true);
      without = batch(false);
    }
    else
    {
      without = batch(false);
      with = batch(true);
    }
    checkedFirst = !checkedFirst;
    g_checkRounds.push_back(with / without);
  }
  robot.plugin->setWrittenValueCheck(true);
  gazebo::event::Events::DisconnectWorldUpdateBegin(stir);
}
BENCHMARK(WrittenValueCheck)->Iterations(160)->Repetitions(3)->ReportAggregatesOnly(true);

// Median and range over the runs of one figure.
struct Spread
{
  double median = 0, lowest = 0, highest = 0;
};
template <class Field>
Spread spreadOf(const std::vector<RunFigures>& runs, Field field)
{
  std::vector<double> v;
  for (const auto& r : runs)
    v.push_back(field(r));
  Spread s;
  if (v.empty())
    return s;
  s.median = test_support::median(v);
  s.lowest = *std::min_element(v.begin(), v.end());
  s.highest = *std::max_element(v.begin(), v.end());
  return s;
}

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
      std::printf(
          "Usage: tamo_gazebo_plugin_benchmark [google benchmark options]\n"
          "Starts its own QLXCore and ROS master, makes the sample robot's simulation topics,\n"
          "and measures on the sample robot (1 ms steps, 1 kHz):\n"
          "- the plug-in's time inside the steps it runs in (callbacks connected before and\n"
          "  after its own), its share of the steps and what it adds to the rest of a step\n"
          "  (goal: at most +50 %%);\n"
          "- in lock step at 500 Hz with a partner that answers at once: the plug-in's time\n"
          "  in the due steps, its wait included, and in the steps between, of the same runs;\n"
          "- the plug-in's time with the check that every value it writes is finite against\n"
          "  the same without it, in rounds of two alternating batches of 250 steps (goal:\n"
          "  at most 1.02);\n"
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

  benchmark::RunSpecifiedBenchmarks();
  if (g_free.empty() && g_locked.empty() && g_checkRounds.empty())
  {
    std::fprintf(stderr, "tamo_gazebo_plugin_benchmark: no benchmark ran, so there are no figures\n");
    return 1;
  }
  if (!g_free.empty())
  {
    // The plug-in against the rest of its steps: what it adds to the host's step.
    const Spread plugin = spreadOf(g_free, [](const RunFigures& r) { return r.plugin; });
    const Spread step = spreadOf(g_free, [](const RunFigures& r) { return r.step; });
    const Spread share = spreadOf(g_free, [](const RunFigures& r) { return 100.0 * r.share; });
    const Spread added = spreadOf(g_free, [](const RunFigures& r) { return 100.0 * r.share / (1.0 - r.share); });
    std::printf(
        "the plug-in inside its steps (medians of %zu runs, range over the runs): %.2f us of a %.2f us step "
        "(%.2f to %.2f us); %.1f %% of the steps' time (%.1f to %.1f %%), %.1f %% on top of the rest of "
        "the step (%.1f to %.1f %%; goal <= 50 %%)\n",
        g_free.size(), plugin.median, step.median, plugin.lowest, plugin.highest, share.median, share.lowest,
        share.highest, added.median, added.lowest, added.highest);
  }
  if (!g_locked.empty())
  {
    const Spread due = spreadOf(g_locked, [](const RunFigures& r) { return r.due; });
    const Spread other = spreadOf(g_locked, [](const RunFigures& r) { return r.other; });
    const Spread lockedStep = spreadOf(g_locked, [](const RunFigures& r) { return r.step; });
    std::printf(
        "in lock step at 500 Hz, every second step due, the partner answering at once (%zu runs): the "
        "plug-in takes %.2f us in a due step (%.2f to %.2f), its wait included, and %.2f us in the steps "
        "between (%.2f to %.2f), of the same runs; a step %.2f us\n",
        g_locked.size(), due.median, due.lowest, due.highest, other.median, other.lowest, other.highest,
        lockedStep.median);
  }
  if (!g_checkRounds.empty())
  {
    std::vector<double> rounds = g_checkRounds;
    std::sort(rounds.begin(), rounds.end());
    const double median = test_support::median(rounds);
    const std::size_t above =
        static_cast<std::size_t>(std::count_if(rounds.begin(), rounds.end(), [](double r) { return r > 1.02; }));
    std::printf(
        "the plug-in with the check of its written values against without it (%zu rounds of two alternating "
        "batches of %d steps, each the mean of its middle half of steps): ratio %.4f (median; rounds %.4f to %.4f, %zu above 1.02; goal "
        "<= 1.02)\n",
        rounds.size(), kCheckBatch, median, rounds.front(), rounds.back(), above);
  }

  test_support::TempDir dir("sim-plugin-benchmark");
  const double free = hostRealTimeFactor(false, 1.0, 2.0, dir.path());
  const double locked = hostRealTimeFactor(true, 31.0, 3.0, dir.path());
  std::printf(
      "real-time factor of sim_host --fast with the plug-in: in lock step with loop_exec --sim at 500 Hz "
      "%.2f; running free %.2f; ratio %.3f\n",
      locked, free, free > 0 ? locked / free : 0.0);
  spinner.stop();
  return locked > 0 && free > 0 ? 0 : 1;
}
