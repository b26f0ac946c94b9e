// loop_exec running the robot: the program as a child process against a real
// ROS master and a real QLXCore, on a robot of four reducer joints.
#include <test_support/nested_elements.h>
#include <test_support/eventually.h>
#include "loop_exec_fixture.h"
#include "test_robot.h"

#include <test_support/free_port.h>
#include <test_support/loopback_socket.h>
#include <test_support/process_memory.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/Float64.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using loop_exec_test::logLine;
using loop_exec_test::program;
using loop_exec_test::warningStart;

namespace
{
using Clock = std::chrono::steady_clock;

template <class P>
bool eventually(P pred, double seconds = 10.0)
{
  return test_support::eventually(pred, seconds);
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The periods on "rtt_rate" with the time each arrived.
class RateListener
{
public:
  RateListener()
  {
    ros::NodeHandle nh;
    sub_ = nh.subscribe<std_msgs::Float64>("/rtt_rate", 1000, [this](const std_msgs::Float64::ConstPtr& m) {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(m->data);
      last_ = Clock::now();
    });
  }
  std::vector<double> values() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  Clock::time_point last() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<double> values_;
  Clock::time_point last_;
  ros::Subscriber sub_;
};

// Plays a simulator's clock: publishes /clock, 1 ms of simulated time per
// millisecond of wall-clock time, until held (a simulator stopped, killed or
// paused publishes nothing).
class SimulatedClock
{
public:
  SimulatedClock()
    : publisher_(ros::NodeHandle().advertise<rosgraph_msgs::Clock>("/clock", 10)), thread_([this] { run(); })
  {
  }
  ~SimulatedClock()
  {
    quit_ = true;
    thread_.join();
  }
  SimulatedClock(const SimulatedClock&) = delete;
  SimulatedClock& operator=(const SimulatedClock&) = delete;

  void hold(bool held) { held_ = held; }

private:
  void run()
  {
    rosgraph_msgs::Clock tick;
    tick.clock = ros::Time(1.0);
    while (!quit_)
    {
      if (!held_)
      {
        tick.clock += ros::Duration(0.001);
        publisher_.publish(tick);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ros::Publisher publisher_;
  std::atomic<bool> quit_{ false };
  std::atomic<bool> held_{ false };
  std::thread thread_;
};

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

class LoopExecRun : public ::testing::Test
{
protected:
  void SetUp() override
  {
    test_support::processRosMaster("loop_exec_run_test");
    spinner_ = std::make_unique<ros::AsyncSpinner>(1);
    spinner_->start();
    ros::param::set("/robot_description", loop_test::reducerRobot(4));
  }
  void TearDown() override
  {
    ros::param::del("/use_sim_time");
    spinner_->stop();
  }

  test_support::ChildProcess start(const std::vector<std::string>& args)
  {
    std::vector<std::string> argv{ program() };
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::ChildProcess(argv, output());
  }
  std::string output() const { return logs_.path() + "/loop_exec.log"; }

  // loop_exec --sim at 200 Hz (on the wall clock), once it has cycled 50
  // times. In simulation the process maps the step trigger, which a stopped
  // or restarted core removes (the test robot's actuators map nothing).
  test_support::ChildProcess startCyclingSimLoop()
  {
    RateListener rate;
    auto loop = start({ "--sim", "--rate", "200" });
    EXPECT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());
    return loop;
  }

  test_support::QlxCore core_;
  test_support::TempDir logs_{ "loop-exec-run" };
  std::unique_ptr<ros::AsyncSpinner> spinner_;
};
}  // namespace

// At the given rate "rtt_rate" carries periods of 1/rate; the spawned sine
// controller moves the joint commands; SIGINT, and SIGTERM alike, end the
// program cleanly with status 0.
TEST_F(LoopExecRun, RunsAtTheRateUntilInterrupted)
{
  struct Case
  {
    std::vector<std::string> args;
    double period;
    int stopSignal;
  };
  const Case cases[] = { { {}, 0.002, SIGINT }, { { "--rate", "1000" }, 0.001, SIGTERM } };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.period);
    RateListener rate;
    std::mutex mutex;
    std::vector<double> commands;
    ros::NodeHandle nh;
    ros::Subscriber sub = nh.subscribe<sensor_msgs::JointState>(
        "/hardware_joint_commands", 100, [&](const sensor_msgs::JointState::ConstPtr& m) {
          std::lock_guard<std::mutex> lock(mutex);
          if (!m->position.empty())
            commands.push_back(m->position[0]);
        });
    auto loop = start(c.args);
    ASSERT_TRUE(eventually([&] { return rate.values().size() >= 200; })) << readFile(output());
    EXPECT_NEAR(c.period, median(rate.values()), c.period / 4);

    ros::param::set("/sine/type", "controller_interface_test_plugins/SinePositionController");
    ros::param::set("/sine/joints", std::vector<std::string>{ "joint_0", "joint_1", "joint_2", "joint_3" });
    ros::param::set("/sine/amplitude", 0.2);
    ros::param::set("/sine/frequency", 2.0);
    auto spawned = test_support::run({ SPAWNER, "--timeout", "10", "sine" }, 30.0);
    EXPECT_EQ(0, spawned.exitCode) << spawned.err;
    EXPECT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      auto [lo, hi] = std::minmax_element(commands.begin(), commands.end());
      return lo != commands.end() && *hi - *lo > 0.1;
    })) << "the sine controller moves the first joint's command";
    ros::param::del("/sine");

    loop.signal(c.stopSignal);
    ASSERT_TRUE(loop.wait(10.0));
    EXPECT_TRUE(WIFEXITED(loop.status()));
    EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
    const std::string log = readFile(output());
    EXPECT_NE(std::string::npos, log.find(logLine("Controller manager has stopped running! Stopping loop exec.")));
    EXPECT_EQ(std::string::npos, log.find("left the Running state")) << log;
    std::remove(output().c_str());
  }
}

// In simulation the step trigger is armed on every heart beat.
TEST_F(LoopExecRun, SimulationArmsTheStepTrigger)
{
  auto loop = start({ "--sim", "--rate", "200" });
  QLX::QLXClient client(core_.uri());
  std::unique_ptr<QLX::Resource> trigger;
  ASSERT_TRUE(eventually([&] {
    try
    {
      trigger = std::make_unique<QLX::Resource>(client.getResource("/sim/trigger/update_trigger"));
      return true;
    }
    catch (const QLX::QLXException&)
    {
      return false;
    }
  })) << readFile(output());
  auto* bytes = static_cast<volatile unsigned char*>(trigger->getPtr(QLX::Resource::WRITE));
  for (int step = 0; step < 5; ++step)
  {
    ASSERT_TRUE(eventually([&] { return bytes[0] == 0 && bytes[1] == 1; })) << readFile(output());
    bytes[1] = 0;  // the simulator took its step
  }
  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0));
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
}

// A cycle that throws takes the controller manager out of Running: the
// launcher ends soon after with a failure status of its own.
TEST_F(LoopExecRun, FailingCycleEndsTheLauncherWithAFailureStatus)
{
  ros::param::set("/robot_description", loop_test::reducerRobot(4, "tamo_loop_test_plugins/throwing_actuator"));
  ros::param::set("/throwing_actuator/cycles", 500);
  RateListener rate;
  auto loop = start({});
  ASSERT_TRUE(loop.wait(30.0)) << readFile(output());
  const auto ended = Clock::now();
  ASSERT_TRUE(WIFEXITED(loop.status()));
  EXPECT_EQ(2, WEXITSTATUS(loop.status()));
  const std::string log = readFile(output());
  EXPECT_NE(std::string::npos, log.find("failing after 500 cycles")) << log;
  EXPECT_NE(std::string::npos, log.find(logLine("Controller manager has stopped running! Stopping loop exec."))) << log;
  EXPECT_NE(std::string::npos,
            log.find(logLine("The controller manager left the Running state (now Exception): exiting with status 2.")))
      << log;
  ASSERT_FALSE(rate.values().empty()) << "the loop ran before it failed";
  EXPECT_LT(std::chrono::duration<double>(ended - rate.last()).count(), 1.0)
      << "the launcher ends within a second of the last cycle";
}

// The core lost under a running loop (stopped, restarted, killed, or an
// object of its replaced): the loop stops rather than run on memory that no
// one else sees, and the launcher exits with its failure status and the cause.
TEST_F(LoopExecRun, ALostCoreEndsTheLoopWithAFailureStatus)
{
  using test_support::QlxCore;
  struct Case
  {
    const char* what;
    // Loses the core; returns a core started in its place, if any.
    std::function<std::unique_ptr<QlxCore>(QlxCore&)> lose;
    std::string cause;
  };
  auto restart = [](QlxCore& core) {
    return std::make_unique<QlxCore>(QlxCore::Options{ false, core.prefix(), "", core.port() });
  };
  const Case cases[] = {
    { "core restarted",
      [&](QlxCore& core) {
        core.stop(SIGTERM);
        return restart(core);
      },
      "' was removed: its QLXCore stopped or restarted." },
    // Its silence or the removal of its objects, whichever is noticed first.
    { "core killed and restarted",
      [&](QlxCore& core) {
        core.stop(SIGKILL);
        return restart(core);
      },
      "" },
    { "an object replaced",
      [](QlxCore& core) {
        const std::string object = "/" + core.objects().at(0);
        ::shm_unlink(object.c_str());
        const int fd = ::shm_open(object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(0, ::ftruncate(fd, 8));
        ::close(fd);
        return std::unique_ptr<QlxCore>();
      },
      "' was replaced: its QLXCore restarted." },
    { "core killed", [](QlxCore& core) {
        core.stop(SIGKILL);
        return std::unique_ptr<QlxCore>();
      },
      "does not answer. Stopping the control loop." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    QlxCore core;
    auto loop = startCyclingSimLoop();
    ASSERT_FALSE(HasFailure());
    auto replacement = c.lose(core);
    ASSERT_TRUE(loop.wait(30.0)) << "the loop runs on: " << readFile(output());
    ASSERT_TRUE(WIFEXITED(loop.status()));
    EXPECT_EQ(2, WEXITSTATUS(loop.status()));
    const std::string log = readFile(output());
    EXPECT_NE(std::string::npos, log.find("Shared memory is no longer served: ")) << log;
    EXPECT_NE(std::string::npos, log.find(c.cause)) << log;
    EXPECT_NE(std::string::npos,
              log.find(logLine("The controller manager left the Running state (now Exception): exiting with status 2.")))
        << log;
    if (!replacement && !core.running())
      replacement = restart(core);  // removes what the killed core left in /dev/shm
    std::remove(output().c_str());
  }
}

// The whole system stopped (roslaunch, Ctrl-C): its core may end a moment
// before the loop is asked to stop. A loop asked within the core watch's
// grace ends with status 0 and no word of a lost core or a failed cycle,
// whether it had noticed the loss already or not.
TEST_F(LoopExecRun, ACoreStoppedWithTheLoopIsNoFailure)
{
  using test_support::QlxCore;
  struct Case
  {
    const char* what;
    std::chrono::milliseconds before;  // from the core's stop to the loop's
  };
  // The loop maps the step trigger: a removed object is noticed within a
  // watch period (200 ms).
  const Case cases[] = { { "at once", std::chrono::milliseconds(0) },
                         { "once the loss was noticed", std::chrono::milliseconds(500) } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    QlxCore core;
    auto loop = startCyclingSimLoop();
    ASSERT_FALSE(HasFailure());
    core.stop(SIGINT);
    std::this_thread::sleep_for(c.before);
    loop.signal(SIGINT);
    ASSERT_TRUE(loop.wait(20.0)) << readFile(output());
    ASSERT_TRUE(WIFEXITED(loop.status()));
    const std::string log = readFile(output());
    EXPECT_EQ(0, WEXITSTATUS(loop.status())) << log;
    for (const char* word : { "no longer served", "exception", "ERROR", "left the Running state" })
      EXPECT_EQ(std::string::npos, log.find(word)) << word << " in:\n" << log;
    EXPECT_NE(std::string::npos, log.find(logLine("Controller manager has stopped running! Stopping loop exec.")))
        << log;
    std::remove(output().c_str());
  }
}

// In simulation, with a simulator whose clock stands still: the core lost
// under the loop still ends it within a few seconds (one of them waiting for
// a stop request that does not come), with its failure status and the cause
// (its supervision waits on the wall clock, not on simulated time).
TEST_F(LoopExecRun, ALostCoreEndsTheSimulatedLoopWhileSimulatedTimeStandsStill)
{
  ros::param::set("/use_sim_time", true);
  SimulatedClock clock;
  RateListener rate;
  auto loop = start({ "--sim", "--rate", "200" });
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());
  clock.hold(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  core_.stop(SIGTERM);
  const auto lost = Clock::now();
  ASSERT_TRUE(loop.wait(20.0)) << "the loop runs on: " << readFile(output());
  const double took = std::chrono::duration<double>(Clock::now() - lost).count();
  ASSERT_TRUE(WIFEXITED(loop.status()));
  EXPECT_EQ(2, WEXITSTATUS(loop.status()));
  const std::string log = readFile(output());
  EXPECT_NE(std::string::npos, log.find("Shared memory is no longer served: ")) << log;
  EXPECT_NE(std::string::npos,
            log.find(logLine("The controller manager left the Running state (now Exception): exiting with status 2.")))
      << log;
  EXPECT_LT(took, 3.0) << "the loop ends within a few seconds of the core's loss";
}

// In simulation, a simulator that stops (killed, or paused) is reported once
// after three seconds of wall-clock time without simulated time, and again
// when its time moves; the loop runs on meanwhile and stops on request.
TEST_F(LoopExecRun, SimulatedTimeThatStandsStillIsReportedAndTheLoopRunsOn)
{
  ros::param::set("/use_sim_time", true);
  SimulatedClock clock;
  RateListener rate;
  auto loop = start({ "--sim", "--rate", "200" });
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());

  const std::string stood = warningStart("Simulated time has not advanced for 3 s of wall-clock time (it stands at ");
  const std::string cause = "): the simulator stopped or is paused. The control loop keeps running and cycles again "
                            "when simulated time moves.\n";
  EXPECT_EQ(std::string::npos, readFile(output()).find(stood));
  clock.hold(true);
  ASSERT_TRUE(eventually([&] { return readFile(output()).find(stood) != std::string::npos; }, 15.0))
      << readFile(output());
  EXPECT_NE(std::string::npos, readFile(output()).find(cause)) << readFile(output());
  EXPECT_TRUE(loop.running());
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const std::size_t cycles = rate.values().size();
  clock.hold(false);
  ASSERT_TRUE(eventually([&] {
    return readFile(output()).find(warningStart("Simulated time moves again (now ")) != std::string::npos;
  })) << readFile(output());
  EXPECT_TRUE(eventually([&] { return rate.values().size() > cycles + 50; })) << "the loop cycles again";

  const std::string log = readFile(output());
  EXPECT_EQ(log.find(stood), log.rfind(stood)) << "warned once: " << log;
  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0)) << readFile(output());
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
}

// "/use_sim_time" left true by an earlier simulation, and no simulator: the
// robot's loop warns, runs, serves its controller manager's services (a
// spawner loads and starts a controller) and stops on request.
TEST_F(LoopExecRun, AStaleUseSimTimeIsReportedAndTheLoopServesItsServices)
{
  ros::param::set("/use_sim_time", true);
  RateListener rate;
  auto loop = start({});
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());
  EXPECT_NE(std::string::npos,
            readFile(output()).find(warningStart("The ROS parameter /use_sim_time is true, but loop_exec runs without "
                                                 "--sim: ROS time in this process follows /clock")))
      << readFile(output());

  ros::param::set("/sine/type", "controller_interface_test_plugins/SinePositionController");
  ros::param::set("/sine/joints", std::vector<std::string>{ "joint_0" });
  ros::param::set("/sine/amplitude", 0.2);
  ros::param::set("/sine/frequency", 2.0);
  auto spawned = test_support::run({ SPAWNER, "--timeout", "10", "sine" }, 30.0);
  ros::param::del("/sine");
  EXPECT_EQ(0, spawned.exitCode) << spawned.err << readFile(output());

  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0)) << readFile(output());
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
}

// Eight clients list a core filled to its caps, again and again, while the
// loop runs on it: the loop runs on, every ping is answered within a second,
// and the core's memory grows by no more than the bytes its listings may take
// together (the largest listing its caps allow: 6 * 16 MiB + 2048 * 4096 +
// 4096 bytes with the caps below), however many ask at once.
TEST_F(LoopExecRun, AFullCoreListedByEightClientsLeavesTheLoopServed)
{
  const std::size_t maxTotalBytes = 16u << 20, maxResources = 4096;
  const std::size_t listingBound = 6 * maxTotalBytes + 2048 * maxResources + 4096;
  test_support::QlxCore core(test_support::QlxCore::Options(
      true, "", "", 0,
      { "--max-total-bytes", std::to_string(maxTotalBytes), "--max-resources", std::to_string(maxResources) }));
  RateListener rate;
  auto loop = start({});
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());

  // Filled by four clients with descriptions that XML escapes fivefold.
  std::atomic<int> created{ 0 };
  std::vector<std::thread> fillers;
  for (int t = 0; t < 4; ++t)
    fillers.emplace_back([&, t] {
      QLX::QLXClient client(core.uri());
      try
      {
        for (int i = 0;; ++i, ++created)
          client.createResource("/full/" + std::to_string(t) + "/" + std::to_string(i), "uint16", 0, 2, "big",
                                std::string(4096, '&'));
      }
      catch (const QLX::QLXException&)
      {
      }
    });
  for (auto& f : fillers)
    f.join();
  ASSERT_GT(created.load(), 3500);

  ASSERT_TRUE(test_support::resetPeakResident(core.pid()));
  const long before = test_support::residentKiB(core.pid());
  const std::size_t cyclesBefore = rate.values().size();
  std::atomic<bool> listing{ true };
  std::atomic<int> listed{ 0 }, pings{ 0 }, unanswered{ 0 };
  std::vector<std::thread> clients;
  const std::string request = test_support::httpPost(
      "<?xml version=\"1.0\"?><methodCall><methodName>qlx.listResources</methodName><params/></methodCall>");
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&] {
      while (listing)
      {
        test_support::LoopbackSocket s(core.port());
        s.send(request);
        std::string head;
        if (s.drain(head, 64, 30.0) > std::size_t(50) << 20 && head.compare(0, 15, "HTTP/1.1 200 OK") == 0)
          ++listed;
      }
    });
  QLX::QLXClient pinging(core.uri());
  const auto end = Clock::now() + std::chrono::seconds(6);
  while (Clock::now() < end)
  {
    ++pings;
    if (!pinging.alive())  // answered within a second, or not alive
      ++unanswered;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  listing = false;
  for (auto& c : clients)
    c.join();
  const long peak = test_support::peakResidentKiB(core.pid());
  RecordProperty("listings", listed.load());
  RecordProperty("core_peak_growth_kib", static_cast<int>(peak - before));

  EXPECT_GE(listed.load(), 3) << "the clients' listings of the full core, whole";
  EXPECT_EQ(0, unanswered.load()) << "of " << pings.load() << " pings";
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, static_cast<long>(listingBound / 1024) + 16 * 1024)
      << "resident KiB before the listings " << before << ", at most while they ran " << peak;
  EXPECT_GT(rate.values().size(), cyclesBefore + 500) << "the loop ran on while the core was listed";
  ASSERT_TRUE(loop.running()) << readFile(output());
  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0));
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
  EXPECT_EQ(std::string::npos, readFile(output()).find("no longer served")) << readFile(output());
}

// A robot that cannot be configured stops the launcher before timer 0 starts.
TEST_F(LoopExecRun, ConfigurationFailuresStopTheLauncher)
{
  struct Case
  {
    const char* what;
    std::optional<std::string> description;  // none: no parameter
    bool coreRunning;
  };
  const std::string deep = "<robot name='deep'>" + test_support::nestedElements(50000);
  const Case cases[] = {
    { "no robot description", std::nullopt, true },
    { "a description nested 50,000 elements deep", deep + "</robot>", true },
    { "an unreadable robot description", "<robot name='broken'><transmission", true },
    { "an actuator plug-in that does not exist", loop_test::reducerRobot(2, "no_such_package/no_such_actuator"), true },
    { "no QLXCore", "<robot name='empty'/>", false },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    if (c.description)
      ros::param::set("/robot_description", *c.description);
    else
      ros::param::del("/robot_description");
    std::unique_ptr<loop_exec_test::ScopedEnvironment> env;
    if (!c.coreRunning)
      env = std::make_unique<loop_exec_test::ScopedEnvironment>(std::map<std::string, std::string>{
          { "QLX_CORE_URI", "http://127.0.0.1:" + std::to_string(test_support::freePort()) } });
    RateListener rate;
    auto r = test_support::run({ program() }, 60.0);
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find(logLine("Error encountered during configure hook for controller_manager component!")))
        << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Controller manager has stopped running!")) << r.err;
    EXPECT_TRUE(rate.values().empty());
  }
}
