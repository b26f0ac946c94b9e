// The sample robot in simulation, with real processes as the main job runs
// them: a QLXCore and a ROS master, the topics of the simulation's schedules,
// the primer, loop_exec --sim and the simulator host with the model plug-in;
// a constant effort on an ankle and a sine on the wrists.
// The simulator runs unpaced (--fast): through the 30 s of settling as fast
// as it can, then held to the loop by the step handshake.
#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <ros/package.h>
#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/Float64MultiArray.h>
#include <tamo_hardware_msgs/tamoAtiSensor.h>
#include <tamo_hardware_msgs/tamoImuSensor.h>
#include <test_support/eventually.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using test_support::eventually;
using test_support::readFile;

// Steps per handshake of the sample: a 1000 Hz physics rate over updateRateHz 500.
constexpr int kStepsPerHandshake = 2;
constexpr double kStepSeconds = 0.001;
constexpr double kAnkleEffort = 7.5;  // N·m on left_ankle_pitch
// The wrists (pushrod joints, position PID in simulation) follow a sine of
// 0.2 rad at 0.5 Hz within this, commanded against simulated, cycle by cycle.
constexpr double kWristTolerance = 0.05;  // rad
const std::vector<std::string> kWrists = { "left_wrist_roll", "left_wrist_pitch", "right_wrist_roll",
                                           "right_wrist_pitch" };

float readFloat(QLX::QLXClient& client, const std::string& name)
{
  return robot_variable_qlx::big_endian::load<float>(client.getResource(name).getPtr(QLX::Resource::READ));
}

// What the test process hears of the two others.
class Listener
{
public:
  Listener() : spinner(2)
  {
    clock = nh.subscribe("/clock", 10, &Listener::onClock, this);
    imu = nh.subscribe("/imu_states", 10, &Listener::onImu, this);
    states = nh.subscribe("/hardware_joint_states", 1000, &Listener::onStates, this);
    commands = nh.subscribe("/hardware_joint_commands", 1000, &Listener::onCommands, this);
    updates = nh.subscribe("/ankle_effort/updates", 100000, &Listener::onUpdate, this);
    spinner.start();
  }
  ~Listener() { spinner.stop(); }

  double simTime()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return lastClock;
  }

  std::mutex mutex;
  double lastClock = -1.0;
  tamo_hardware_msgs::tamoImuSensor lastImu;
  bool haveImu = false;
  // Wrist positions by cycle stamp (ns), while recording.
  bool recordWrists = false;
  std::map<std::uint64_t, std::map<std::string, double>> wristStates, wristCommands;
  std::vector<std::pair<double, double>> cycles;  // (update count, time), in arrival order

private:
  void onClock(const rosgraph_msgs::Clock& m)
  {
    std::lock_guard<std::mutex> lock(mutex);
    lastClock = m.clock.toSec();
  }
  void onImu(const tamo_hardware_msgs::tamoImuSensor& m)
  {
    std::lock_guard<std::mutex> lock(mutex);
    lastImu = m;
    haveImu = true;
  }
  void keepWrists(const sensor_msgs::JointState& m, std::map<std::uint64_t, std::map<std::string, double>>& into)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!recordWrists)
      return;
    auto& sample = into[m.header.stamp.toNSec()];
    for (std::size_t i = 0; i < m.name.size() && i < m.position.size(); ++i)
      if (std::find(kWrists.begin(), kWrists.end(), m.name[i]) != kWrists.end())
        sample[m.name[i]] = m.position[i];
  }
  void onStates(const sensor_msgs::JointState& m) { keepWrists(m, wristStates); }
  void onCommands(const sensor_msgs::JointState& m) { keepWrists(m, wristCommands); }
  void onUpdate(const std_msgs::Float64MultiArray& m)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (m.data.size() >= 2)
      cycles.emplace_back(m.data[0], m.data[1]);
  }

  ros::NodeHandle nh;
  ros::AsyncSpinner spinner;
  ros::Subscriber clock, imu, states, commands, updates;
};

int exitStatus(test_support::ChildProcess& process, int signal)
{
  process.signal(signal);
  if (!process.wait(20.0))
    return -1;
  const int status = process.status();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit status of a process that ended by itself.
int exitStatus(test_support::ChildProcess& process)
{
  const int status = process.status();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// loop_exec --sim on simulated time, once it runs (it has made the step
// trigger then), with its output in `log`; throws when it does not come up.
test_support::ChildProcess startLoop(QLX::QLXClient& client, const std::string& log, const std::string& rate = "500")
{
  ros::param::set("/use_sim_time", true);
  test_support::ChildProcess loop({ LOOP_EXEC, "--sim", "--rate", rate }, log);
  const bool triggerMade = eventually(
      [&] {
        try
        {
          client.getResource("/sim/trigger/update_trigger");
          return true;
        }
        catch (const QLX::QLXException&)
        {
          return !loop.running();
        }
      },
      30.0);
  if (!triggerMade || !loop.running())
    throw std::runtime_error("loop_exec did not come up:\n" + readFile(log));
  return loop;
}

// The loop and the simulator of the sample robot as the main job starts them:
// the loop first, then sim_host --fast with the model plug-in (its /clock
// heard).
struct LoopAndSimulator
{
  LoopAndSimulator(QLX::QLXClient& client, Listener& listener, const std::string& dir)
    : loopLog(dir + "/loop_exec.log"), simLog(dir + "/sim_host.log")
  {
    loop = startLoop(client, loopLog);
    sim = test_support::ChildProcess({ SIM_HOST, "--fast" }, simLog);
    if (!eventually([&] { return listener.simTime() > 0.0 || !sim.running(); }, 30.0) || !sim.running())
      throw std::runtime_error("sim_host did not come up:\n" + readFile(simLog));
  }

  // Waits until the simulation is past its settling time, stepping in lock
  // step with the loop.
  void settle(Listener& listener)
  {
    if (!eventually([&] { return listener.simTime() > 31.0 || !sim.running(); }, 60.0) || !sim.running())
      throw std::runtime_error("the simulation did not settle:\n" + readFile(simLog));
  }

  std::string loopLog, simLog;
  test_support::ChildProcess loop, sim;
};

TEST(SimRobotTest, LoopAndSimulatorRunTheSampleRobotInLockStep)
{
  test_support::processRosMaster("sim_robot_test");
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  test_support::TempDir dir("sim-robot");

  // The simulation's sample description, and a recording plug-in after the
  // bridge's that notes the force the bridge applied to the ankle.
  std::string description = readFile(ros::package::getPath("tamo_config_files") + "/urdf/tamo_sim.urdf");
  ASSERT_FALSE(description.empty());
  const std::string watchLog = dir.path() + "/watch.log";
  description.insert(description.rfind("</robot>"),
                     "<gazebo><plugin name=\"watch\" filename=\"" RECORDING_PLUGIN "\"><log>" + watchLog +
                         "</log><watch_joint>left_ankle_pitch</watch_joint></plugin></gazebo>\n");
  ros::param::set("/robot_description", description);

  auto made = test_support::run({ QLX_TOPIC_MAKER });
  ASSERT_EQ(0, made.exitCode) << made.out << made.err;
  auto primed = test_support::run({ TRANSMISSION_PRIMER }, 30.0);
  ASSERT_EQ(0, primed.exitCode) << primed.out << primed.err;

  // The loop first, on simulated time: it cycles as /clock advances.
  Listener listener;
  LoopAndSimulator processes(client, listener, dir.path());
  const std::string& loopLog = processes.loopLog;
  const std::string& simLog = processes.simLog;
  test_support::ChildProcess& loop = processes.loop;
  test_support::ChildProcess& sim = processes.sim;

  ros::param::set("/ankle_effort/type", "controller_interface_test_plugins/ConstantEffortController");
  ros::param::set("/ankle_effort/joints", std::vector<std::string>{ "left_ankle_pitch" });
  ros::param::set("/ankle_effort/effort", kAnkleEffort);
  ros::param::set("/wrist_sine/type", "controller_interface_test_plugins/SinePositionController");
  ros::param::set("/wrist_sine/joints", kWrists);
  ros::param::set("/wrist_sine/amplitude", 0.2);
  ros::param::set("/wrist_sine/frequency", 0.5);
  auto spawned = test_support::run({ SPAWNER, "--timeout", "30", "ankle_effort", "wrist_sine" }, 60.0);
  ASSERT_EQ(0, spawned.exitCode) << spawned.out << spawned.err << readFile(loopLog);

  // Settled: count the loop's cycles against the simulated time over a window.
  ASSERT_TRUE(eventually([&] { return listener.simTime() > 31.0 || !sim.running(); }, 60.0))
      << "simulated time " << listener.simTime() << "\n"
      << readFile(simLog);
  ASSERT_TRUE(sim.running()) << readFile(simLog);
  std::pair<double, double> first, last;
  {
    std::lock_guard<std::mutex> lock(listener.mutex);
    ASSERT_FALSE(listener.cycles.empty());
    first = listener.cycles.back();
    listener.recordWrists = true;
  }
  const double windowStart = listener.simTime();
  ASSERT_TRUE(eventually([&] { return listener.simTime() > windowStart + 2.0; }, 30.0))
      << "the simulation stalled at " << listener.simTime() << "\n"
      << readFile(simLog);
  {
    std::lock_guard<std::mutex> lock(listener.mutex);
    last = listener.cycles.back();
    listener.recordWrists = false;
  }
  const double cycles = last.first - first.first;
  const double steps = std::round((last.second - first.second) / kStepSeconds);
  std::printf("settled window: %.0f simulator steps in %.0f control cycles (%.3f steps per cycle, N = %d)\n", steps,
              cycles, cycles > 0 ? steps / cycles : 0.0, kStepsPerHandshake);
  EXPECT_GT(cycles, 500.0);
  // Each cycle's time is the loop's reading of /clock, one handshake behind
  // at most at either end of the window.
  EXPECT_LE(steps, kStepsPerHandshake * cycles + 2 * kStepsPerHandshake)
      << steps << " simulator steps in " << cycles << " control cycles";
  // Nor in any stretch of the window: steps - N * cycles never grows by more
  // than that margin between two of its cycles, so no burst of steps hides in
  // the total.
  {
    std::lock_guard<std::mutex> lock(listener.mutex);
    double lowest = 0.0, worst = 0.0;
    bool inWindow = false;
    for (const auto& [count, time] : listener.cycles)
    {
      if (count == first.first && time == first.second)
        inWindow = true;
      if (!inWindow || count > last.first)
        continue;
      const double excess =
          std::round((time - first.second) / kStepSeconds) - kStepsPerHandshake * (count - first.first);
      worst = std::max(worst, excess - lowest);
      lowest = std::min(lowest, excess);
    }
    EXPECT_LE(worst, 2.0 * kStepsPerHandshake)
        << "a stretch of the window had " << worst << " simulator steps more than N per control cycle";
  }

  // Each wrist's simulated angle against its command of the same cycle.
  {
    std::lock_guard<std::mutex> lock(listener.mutex);
    double worst = 0.0;
    double reach = 0.0;
    std::size_t pairs = 0;
    for (const auto& [stamp, command] : listener.wristCommands)
    {
      auto state = listener.wristStates.find(stamp);
      if (state == listener.wristStates.end())
        continue;
      for (const auto& [joint, position] : command)
      {
        auto simulated = state->second.find(joint);
        if (simulated == state->second.end())
          continue;
        ++pairs;
        worst = std::max(worst, std::abs(position - simulated->second));
        reach = std::max(reach, std::abs(simulated->second));
      }
    }
    std::printf("wrists: largest tracking error %.4f rad over %zu samples; largest simulated angle %.4f rad\n", worst,
                pairs, reach);
    EXPECT_GT(pairs, 100u);
    EXPECT_GT(reach, 0.1) << "the simulated wrists did not move with the sine";
    EXPECT_LE(worst, kWristTolerance);
  }

  // The ankle's effort arrived in the simulation: the bridge applied it.
  // The pelvis IMU reads gravity, in shared memory and on /imu_states.
  EXPECT_NEAR(9.81, readFloat(client, "/pelvis/imu/LinearAccelerationZ"), 1e-3);
  EXPECT_NEAR(1.0, readFloat(client, "/pelvis/imu/QuaternionW"), 1e-6);
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.haveImu;
      },
      10.0));
  {
    std::lock_guard<std::mutex> lock(listener.mutex);
    ASSERT_EQ(1u, listener.lastImu.linearAcceleration.size());
    EXPECT_EQ("pelvis_imu", listener.lastImu.name.at(0));
    EXPECT_NEAR(9.81, listener.lastImu.linearAcceleration[0].z, 1e-3);
  }

  // SIGINT ends both, the simulator first (the loop then waits for /clock).
  EXPECT_EQ(0, exitStatus(sim, SIGINT)) << readFile(simLog);
  EXPECT_EQ(0, exitStatus(loop, SIGINT)) << readFile(loopLog);

  const std::string simText = readFile(simLog);
  EXPECT_EQ(std::string::npos, simText.find("did not set the step trigger")) << simText;
  const std::string watched = readFile(watchLog);
  const auto at = watched.find("joint left_ankle_pitch force ");
  ASSERT_NE(std::string::npos, at) << watched;
  const double applied = std::stod(watched.substr(at + std::string("joint left_ankle_pitch force ").size()));
  // Through the actuators' float32 fields and the pushrod kinematics on both sides.
  std::printf("effort commanded on left_ankle_pitch %.9g N·m, applied by the simulation %.9g N·m\n", kAnkleEffort,
              applied);
  EXPECT_NEAR(kAnkleEffort, applied, 1e-5 * kAnkleEffort) << watched;
}

// The simulator host on the sample's simulation description from its file,
// with "/robot_description" unset once the topics are made: its model
// plug-in builds that robot and it steps.
TEST(SimRobotTest, TheHostRunsTheSampleFromItsFile)
{
  test_support::processRosMaster("sim_robot_test");
  test_support::QlxCore core;
  const std::string file = ros::package::getPath("tamo_config_files") + "/urdf/tamo_sim.urdf";
  ros::param::set("/robot_description", readFile(file));
  auto made = test_support::run({ QLX_TOPIC_MAKER });
  ASSERT_EQ(0, made.exitCode) << made.out << made.err;
  ros::param::del("/robot_description");

  auto sim = test_support::run({ SIM_HOST, "--file", file, "--fast", "--steps", "500" }, 60.0);
  EXPECT_EQ(0, sim.exitCode) << sim.err;
  EXPECT_NE(std::string::npos, sim.err.find("sim_host: 500 steps")) << sim.err;
}

// The sample robot's loop and simulator, past the simulator's settling time,
// with no controller; each test starts its own master, core and processes.
class SettledSimulation : public ::testing::Test
{
protected:
  void SetUp() override
  {
    test_support::processRosMaster("sim_robot_test");
    ros::param::set("/robot_description", readFile(ros::package::getPath("tamo_config_files") + "/urdf/tamo_sim.urdf"));
    auto made = test_support::run({ QLX_TOPIC_MAKER });
    ASSERT_EQ(0, made.exitCode) << made.out << made.err;
    listener = std::make_unique<Listener>();
    processes = std::make_unique<LoopAndSimulator>(client, *listener, dir.path());
    processes->settle(*listener);
  }

  test_support::QlxCore core;
  QLX::QLXClient client{ core.uri() };
  test_support::TempDir dir{ "sim-robot-settled" };
  std::unique_ptr<Listener> listener;  // once ROS runs
  std::unique_ptr<LoopAndSimulator> processes;
};

// The core lost under the settled simulation: the loop and the simulator
// each notice it on the wall clock (the simulator's steps wait for a loop
// that no longer beats, and the simulated time crawls) and end with their
// failure status and the cause, within a few seconds.
TEST_F(SettledSimulation, ALostCoreEndsTheLoopAndTheSimulator)
{
  core.stop(SIGTERM);
  ASSERT_TRUE(processes->sim.wait(10.0)) << "the simulator steps on: " << readFile(processes->simLog);
  ASSERT_TRUE(processes->loop.wait(10.0)) << "the loop runs on: " << readFile(processes->loopLog);
  EXPECT_EQ(1, exitStatus(processes->sim)) << readFile(processes->simLog);
  EXPECT_EQ(2, exitStatus(processes->loop)) << readFile(processes->loopLog);
  const std::string simText = readFile(processes->simLog);
  EXPECT_NE(std::string::npos, simText.find("sim_host: Shared memory is no longer served: ")) << simText;
  EXPECT_NE(std::string::npos, simText.find(". Stopping the simulation.")) << simText;
  EXPECT_NE(std::string::npos, readFile(processes->loopLog).find("Shared memory is no longer served: "))
      << readFile(processes->loopLog);
}

// The whole system stopped (roslaunch, Ctrl-C): its core may end a moment
// before the loop and the simulator are asked to stop, and each may notice
// the loss first. Asked within their core watches' grace, both end with
// status 0 and no word of a lost core, a failure or a handshake time-out.
TEST_F(SettledSimulation, ACoreStoppedWithTheLoopAndTheSimulatorIsNoFailure)
{
  core.stop(SIGINT);
  // Both map the step trigger: each notices its removal within 200 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  processes->sim.signal(SIGINT);
  processes->loop.signal(SIGINT);
  ASSERT_TRUE(processes->sim.wait(20.0)) << readFile(processes->simLog);
  ASSERT_TRUE(processes->loop.wait(20.0)) << readFile(processes->loopLog);
  EXPECT_EQ(0, exitStatus(processes->sim)) << readFile(processes->simLog);
  EXPECT_EQ(0, exitStatus(processes->loop)) << readFile(processes->loopLog);
  for (const std::string& log : { processes->simLog, processes->loopLog })
  {
    const std::string text = readFile(log);
    for (const char* word : { "no longer served", "exception", "ERROR", "did not set the step trigger" })
      EXPECT_EQ(std::string::npos, text.find(word)) << word << " in " << log << ":\n" << text;
  }
}

// The simulator killed (kill -9) under the settled loop: the loop says that
// simulated time stands still, naming the cause, runs on (a paused simulator
// is legitimate) and stops cleanly on request.
TEST_F(SettledSimulation, AKilledSimulatorIsReportedAndTheLoopStopsOnRequest)
{
  processes->sim.signal(SIGKILL);
  ASSERT_TRUE(processes->sim.wait(10.0));
  const std::string stood =
      "WARN orvane.LoopExec.ORO_main: Simulated time has not advanced for 3 s of wall-clock "
      "time (it stands at ";
  ASSERT_TRUE(eventually([&] { return readFile(processes->loopLog).find(stood) != std::string::npos; }, 15.0))
      << readFile(processes->loopLog);
  EXPECT_NE(std::string::npos, readFile(processes->loopLog).find("): the simulator stopped or is paused."));
  EXPECT_TRUE(processes->loop.running());
  EXPECT_EQ(0, exitStatus(processes->loop, SIGINT)) << readFile(processes->loopLog);
}

// Every value of the float fields of a core that is not finite, named, as
// read now and over and over from a thread of its own until stopped.
class SharedMemoryWatch
{
public:
  explicit SharedMemoryWatch(QLX::QLXClient& client)
  {
    for (const auto& info : client.listResources())
      if ((info.type == "float32" || info.type == "float64") && (info.size == 4 || info.size == 8))
        fields_.push_back({ info, QLX::Resource(info) });
    thread_ = std::thread([this] {
      while (!done_.load())
      {
        look();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~SharedMemoryWatch() { stop(); }

  // Stops the thread after one last look; what it saw.
  std::vector<std::string> stop()
  {
    if (!done_.exchange(true))
    {
      thread_.join();
      look();
    }
    return seen_;
  }
  std::size_t fields() const { return fields_.size(); }

private:
  void look()
  {
    for (const auto& [info, resource] : fields_)
    {
      const unsigned char* bytes = static_cast<const unsigned char*>(resource.getPtr(QLX::Resource::READ));
      double value = 0.0;
      if (info.type == "float32")
      {
        float f = 0.0f;
        if (info.byteOrder == "big")
          f = robot_variable_qlx::big_endian::load<float>(bytes);
        else
          std::memcpy(&f, bytes, sizeof f);
        value = f;
      }
      else if (info.byteOrder == "big")
        value = robot_variable_qlx::big_endian::load<double>(bytes);
      else
        std::memcpy(&value, bytes, sizeof value);
      if (!std::isfinite(value) && seen_.size() < 10)
        seen_.push_back(info.name + " = " + std::to_string(value));
    }
  }

  struct Field
  {
    QLX::ResourceInfo info;
    QLX::Resource resource;
  };
  std::vector<Field> fields_;
  std::vector<std::string> seen_;
  std::atomic<bool> done_{ false };
  std::thread thread_;
};

// Every number of the loop's state messages that is not finite.
class PublishedWatch
{
public:
  PublishedWatch() : spinner_(1)
  {
    subs_.push_back(nh_.subscribe("/hardware_joint_states", 10000, &PublishedWatch::onStates, this));
    subs_.push_back(nh_.subscribe("/imu_states", 10000, &PublishedWatch::onImu, this));
    subs_.push_back(nh_.subscribe("/force_torque_states", 10000, &PublishedWatch::onForceTorque, this));
    spinner_.start();
  }
  ~PublishedWatch() { spinner_.stop(); }

  std::vector<std::string> seen()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::size_t messages()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

private:
  void note(const std::string& topic, std::initializer_list<double> values)
  {
    for (double v : values)
      if (!std::isfinite(v) && seen_.size() < 10)
        seen_.push_back(topic + ": " + std::to_string(v));
  }
  void onStates(const sensor_msgs::JointState& m)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++messages_;
    for (const auto* values : { &m.position, &m.velocity, &m.effort })
      for (double v : *values)
        note("/hardware_joint_states", { v });
  }
  void onImu(const tamo_hardware_msgs::tamoImuSensor& m)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++messages_;
    for (const auto& q : m.orientation)
      note("/imu_states", { q.x, q.y, q.z, q.w });
    for (const auto* vectors : { &m.angularVelocity, &m.linearAcceleration })
      for (const auto& v : *vectors)
        note("/imu_states", { v.x, v.y, v.z });
  }
  void onForceTorque(const tamo_hardware_msgs::tamoAtiSensor& m)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++messages_;
    for (const auto& w : m.forceTorque)
      note("/force_torque_states", { w.force.x, w.force.y, w.force.z, w.torque.x, w.torque.y, w.torque.z });
  }

  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::size_t messages_ = 0;
  ros::NodeHandle nh_;
  ros::AsyncSpinner spinner_;
  std::vector<ros::Subscriber> subs_;
};

// The sample's description with text within the joint element of `joint`
// replaced, each pair's first by its second.
std::string withJointEdited(const std::string& joint, const std::vector<std::pair<std::string, std::string>>& edits)
{
  std::string urdf = readFile(ros::package::getPath("tamo_config_files") + "/urdf/tamo_sim.urdf");
  const std::size_t begin = urdf.find("<joint name=\"" + joint + "\" type=");
  const std::size_t end = urdf.find("</joint>", begin);
  if (begin == std::string::npos || end == std::string::npos)
    throw std::runtime_error("no joint element " + joint);
  std::string element = urdf.substr(begin, end - begin);
  for (const auto& [from, to] : edits)
  {
    const std::size_t at = element.find(from);
    if (at == std::string::npos)
      throw std::runtime_error("the sample's " + joint + " has changed: no " + from);
    element.replace(at, from.size(), to);
  }
  return urdf.replace(begin, end - begin, element);
}

// The sample's description with the joint element of `joint` edited: its
// limit's effort set (or dropped when empty) and its Kp multiplied.
std::string withWristEdited(const std::string& joint, const std::string& effort, double kpTimes)
{
  char gain[32];
  std::snprintf(gain, sizeof gain, "Kp=\"%g\"", 40.0 * kpTimes);
  return withJointEdited(
      joint, { { " effort=\"30\"", effort.empty() ? "" : " effort=\"" + effort + "\"" }, { "Kp=\"40\"", gain } });
}

// A robot author's wrist tuning, run as the launch runs it (the loop on
// simulated time, then the simulator with the model plug-in) for 10
// simulated seconds: a wrist's gain raised a hundred or a thousand times
// with its effort limit 0, negative or missing (so 10000) flings the wrist
// beyond the reach of its pushrods, where their closed form has no value.
// No value that is not finite reaches the shared memory or a message at any
// moment; the wrists either stay within reach throughout, or the simulator
// stops by name (the joint, its transmission and their reach, and the left
// wrist's drive, also where its swings shook the right wrist out first) with
// status 1.
TEST(SimRobotTest, AWristBeyondItsPushrodsReachStopsTheSimulatorByName)
{
  test_support::processRosMaster("sim_robot_test");
  test_support::TempDir dir("sim-robot-reach");
  PublishedWatch published;
  struct Row
  {
    const char* effort;  // empty: none given
    double kpTimes;
  };
  // clang-format off
  const Row rows[] = {
    { "0", 100 }, { "0", 1000 }, { "-5", 100 }, { "-5", 1000 }, { "", 100 }, { "", 1000 },
  };
  // clang-format on
  for (const Row& row : rows)
  {
    const std::string label = std::string("effort ") + (*row.effort ? row.effort : "missing") + ", Kp x" +
                              std::to_string(static_cast<int>(row.kpTimes));
    SCOPED_TRACE(label);
    test_support::QlxCore core;
    QLX::QLXClient client(core.uri());
    ros::param::set("/robot_description", withWristEdited("left_wrist_roll", row.effort, row.kpTimes));
    auto made = test_support::run({ QLX_TOPIC_MAKER });
    ASSERT_EQ(0, made.exitCode) << made.out << made.err;
    SharedMemoryWatch memory(client);
    ASSERT_GT(memory.fields(), 100u);

    const std::string loopLog = dir.path() + "/loop-" + std::to_string(&row - rows) + ".log";
    const std::string simLog = dir.path() + "/sim-" + std::to_string(&row - rows) + ".log";
    test_support::ChildProcess loop = startLoop(client, loopLog);
    test_support::ChildProcess sim({ SIM_HOST, "--fast", "--seconds", "10" }, simLog);
    ASSERT_TRUE(sim.wait(120.0)) << readFile(simLog);
    const std::vector<std::string> written = memory.stop();
    EXPECT_EQ(0, exitStatus(loop, SIGINT)) << readFile(loopLog);

    EXPECT_EQ(std::vector<std::string>{}, written);
    EXPECT_EQ(std::vector<std::string>{}, published.seen());
    const std::string said = readFile(simLog);
    const int status = exitStatus(sim);
    if (status == 0)
    {
      EXPECT_NE(std::string::npos, said.find("sim_host: 10000 steps")) << said;
      continue;
    }
    EXPECT_EQ(1, status) << said;
    // The left wrist, or the right one that its swings shook beyond reach
    // first; either way the line names the left wrist's drive.
    const std::size_t stop = said.find("sim_host: Joint");
    ASSERT_NE(std::string::npos, stop) << said;
    const std::string line = said.substr(stop, said.find('\n', stop) - stop);
    EXPECT_TRUE(
        line.find("of transmission left_wrist_transmission is beyond its pushrods' reach at ") != std::string::npos ||
        line.find("of transmission right_wrist_transmission is beyond its pushrods' reach at ") != std::string::npos)
        << line;
    EXPECT_NE(std::string::npos, line.find("), which they reach from ")) << line;
    EXPECT_TRUE(line.find("left_wrist_roll has an effort limit of 10000 (raised from ") != std::string::npos ||
                line.find("The first joint beyond a limit was left_wrist_roll, ") != std::string::npos)
        << line;
  }
  std::printf("state messages heard: %zu\n", published.messages());
}

// Every control cycle of a control loop in lock step with the simulator:
// the sample robot with loop_exec --sim at a rate and the description's
// updateRateHz the same, sim_host --fast with the model plug-in, and a
// controller that reports each of its updates (count, time, period). Past
// the settling, from the first step that waits for the loop on, every cycle
// comes one period after the last, at a multiple of the period in simulated
// time, and none is left out; the simulator reports no handshake time-out.
TEST(SimRobotTest, EveryCycleIsOnePeriodAfterTheLastInLockStep)
{
  test_support::processRosMaster("sim_robot_test");
  test_support::TempDir dir("sim-robot-period");
  const std::string sample = readFile(ros::package::getPath("tamo_config_files") + "/urdf/tamo_sim.urdf");
  const std::string rateElement = "<updateRateHz>500</updateRateHz>";
  ASSERT_NE(std::string::npos, sample.find(rateElement));
  for (const int rate : { 1000, 500, 250 })
  {
    SCOPED_TRACE("at " + std::to_string(rate) + " Hz");
    const std::int64_t period = 1000000000 / rate;  // ns
    test_support::QlxCore core;
    QLX::QLXClient client(core.uri());
    std::string description = sample;
    description.replace(description.find(rateElement), rateElement.size(),
                        "<updateRateHz>" + std::to_string(rate) + "</updateRateHz>");
    ros::param::set("/robot_description", description);
    auto made = test_support::run({ QLX_TOPIC_MAKER });
    ASSERT_EQ(0, made.exitCode) << made.out << made.err;

    // Each update of the controller, by its count: (time, period) in ns.
    std::mutex mutex;
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> updates;
    double simulated = 0.0;
    ros::NodeHandle nh;
    ros::Subscriber clockSub =
        nh.subscribe<rosgraph_msgs::Clock>("/clock", 10, [&](const rosgraph_msgs::ClockConstPtr& m) {
          std::lock_guard<std::mutex> lock(mutex);
          simulated = m->clock.toSec();
        });
    ros::Subscriber updateSub = nh.subscribe<std_msgs::Float64MultiArray>(
        "/cycle_effort/updates", 100000, [&](const std_msgs::Float64MultiArrayConstPtr& m) {
          if (m->data.size() != 3)
            return;
          std::lock_guard<std::mutex> lock(mutex);
          updates[std::llround(m->data[0])] = { std::llround(m->data[1] * 1e9), std::llround(m->data[2] * 1e9) };
        });
    ros::AsyncSpinner spinner(2);
    spinner.start();
    auto now = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      return simulated;
    };

    const std::string loopLog = dir.path() + "/loop-" + std::to_string(rate) + ".log";
    const std::string simLog = dir.path() + "/sim-" + std::to_string(rate) + ".log";
    test_support::ChildProcess loop = startLoop(client, loopLog, std::to_string(rate));
    test_support::ChildProcess sim({ SIM_HOST, "--fast" }, simLog);
    ros::param::set("/cycle_effort/type", "controller_interface_test_plugins/ConstantEffortController");
    ros::param::set("/cycle_effort/joints", std::vector<std::string>{ "torso_roll" });
    ros::param::set("/cycle_effort/effort", 0.0);
    auto spawned = test_support::run({ SPAWNER, "--timeout", "30", "cycle_effort" }, 60.0);
    ASSERT_EQ(0, spawned.exitCode) << spawned.out << spawned.err << readFile(loopLog);
    ASSERT_TRUE(eventually([&] { return now() > 31.5 || !sim.running(); }, 90.0)) << readFile(simLog);
    ASSERT_TRUE(sim.running()) << readFile(simLog);
    EXPECT_EQ(0, exitStatus(sim, SIGINT)) << readFile(simLog);
    EXPECT_EQ(0, exitStatus(loop, SIGINT)) << readFile(loopLog);
    spinner.stop();

    std::lock_guard<std::mutex> lock(mutex);
    // From the first cycle of the lock step (its period reaches back into
    // the settling) to the first past 31.5 s.
    const std::int64_t lockStep = 30000000000 + period, end = 31500000000;
    std::int64_t previousCount = -1, previousTime = 0, cycles = 0;
    std::vector<std::string> faults;
    for (const auto& [count, values] : updates)
    {
      const auto [time, cyclePeriod] = values;
      if (time < lockStep || time > end)
        continue;
      if (previousCount >= 0 && count != previousCount + 1)
        faults.push_back("cycles " + std::to_string(previousCount + 1) + " to " + std::to_string(count - 1) +
                         " are missing");
      if (time % period != 0)
        faults.push_back("a cycle at " + std::to_string(time) + " ns, off the period's grid");
      if (time > lockStep && cyclePeriod != period)
        faults.push_back("a cycle at " + std::to_string(time) + " ns with a period of " + std::to_string(cyclePeriod) +
                         " ns");
      if (previousCount >= 0 && time - previousTime != period)
        faults.push_back("a cycle at " + std::to_string(time) + " ns, " + std::to_string(time - previousTime) +
                         " ns after the one before");
      previousCount = count;
      previousTime = time;
      ++cycles;
    }
    const std::int64_t expected = (end - lockStep) / period + 1;
    std::printf("%d Hz: %lld cycles in lock step, %zu faults\n", rate, static_cast<long long>(cycles), faults.size());
    EXPECT_EQ(expected, cycles);
    faults.resize(std::min<std::size_t>(faults.size(), 10));
    EXPECT_EQ(std::vector<std::string>{}, faults);
    EXPECT_EQ(std::string::npos, readFile(simLog).find("did not set the step trigger")) << readFile(simLog);
  }
}

// sim_host started by hand beside a loop at another rate than the
// description's updateRateHz: the simulator says so once, naming both, when
// the lock step begins.
TEST(SimRobotTest, ALoopAtAnotherRateIsNamedOnceByTheSimulator)
{
  test_support::processRosMaster("sim_robot_test");
  test_support::TempDir dir("sim-robot-rates");
  ros::param::set("/robot_description", readFile(ros::package::getPath("tamo_config_files") + "/urdf/tamo_sim.urdf"));
  for (const char* rate : { "250", "1000" })
  {
    SCOPED_TRACE(std::string("a loop at ") + rate + " Hz");
    test_support::QlxCore core;
    QLX::QLXClient client(core.uri());
    auto made = test_support::run({ QLX_TOPIC_MAKER });
    ASSERT_EQ(0, made.exitCode) << made.out << made.err;
    const std::string loopLog = dir.path() + "/loop-" + rate + ".log";
    const std::string simLog = dir.path() + "/sim-" + rate + ".log";
    test_support::ChildProcess loop = startLoop(client, loopLog, rate);
    test_support::ChildProcess sim({ SIM_HOST, "--fast" }, simLog);
    const std::string named = std::string("the real-time loop runs at ") + rate + " Hz, but updateRateHz is 500 Hz";
    EXPECT_TRUE(eventually([&] { return readFile(simLog).find(named) != std::string::npos || !sim.running(); }, 90.0))
        << readFile(simLog);
    // A while longer: still the one line.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(0, exitStatus(sim, SIGINT)) << readFile(simLog);
    EXPECT_EQ(0, exitStatus(loop, SIGINT)) << readFile(loopLog);
    const std::string said = readFile(simLog);
    std::size_t lines = 0;
    for (std::size_t at = said.find("but updateRateHz is"); at != std::string::npos;
         at = said.find("but updateRateHz is", at + 1))
      ++lines;
    EXPECT_EQ(1u, lines) << said;
  }
}

// A wrist tuned far too stiff for the simulation's step (right_wrist_roll
// at Kp 40000, its effort limit 1e9, its limits widened to ±10 so that its
// pushrods' reach is not what stops it) diverges within its first
// simulated milliseconds, long before the loop would run a cycle: the host,
// paced as the launch runs it, stops with status 1 and one line that names
// the joint's drive as the plug-in uses it besides the links to look at.
TEST(SimRobotTest, AWristDrivenHarderThanItsStepHoldsStopsTheSimulatorNamingItsDrive)
{
  test_support::processRosMaster("sim_robot_test");
  test_support::TempDir dir("sim-robot-drive");
  test_support::QlxCore core;
  ros::param::set("/robot_description",
                  withJointEdited("right_wrist_roll", { { "lower=\"-0.6\" upper=\"0.6\" effort=\"30\"",
                                                          "lower=\"-10\" upper=\"10\" effort=\"1e9\"" },
                                                        { "Kp=\"40\"", "Kp=\"40000\"" } }));
  // As under the launch, whose guard sets it before the host starts.
  ros::param::set("/use_sim_time", true);
  auto made = test_support::run({ QLX_TOPIC_MAKER });
  ASSERT_EQ(0, made.exitCode) << made.out << made.err;

  const std::string simLog = dir.path() + "/sim.log";
  test_support::ChildProcess sim({ SIM_HOST, "--seconds", "5" }, simLog);
  ASSERT_TRUE(sim.wait(60.0)) << readFile(simLog);
  const std::string said = readFile(simLog);
  EXPECT_EQ(1, exitStatus(sim)) << said;
  const std::size_t stop = said.find("sim_host: the simulation diverged at step ");
  ASSERT_NE(std::string::npos, stop) << said;
  const std::string line = said.substr(stop, said.find('\n', stop) - stop);
  EXPECT_NE(std::string::npos, line.find(" s of simulated time): joint \"right_wrist_roll\" moves at ")) << line;
  EXPECT_NE(std::string::npos,
            line.find("; a plug-in drives it through a position controller with Kp 40000, Kd 0.8, Ki 1e-08, within an "
                      "effort limit of 1e+09 (as used, from its <limit effort> and controller_gains): look at those, "
                      "and at the <inertial> values (mass, centre of mass, inertia) of the links it moves, the most "
                      "unusual first: link \"right_wrist_roll_link\" and link \"right_hand\""))
      << line;
}

}  // namespace
