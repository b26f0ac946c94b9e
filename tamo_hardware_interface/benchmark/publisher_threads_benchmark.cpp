// What the four monitoring publishers' threads cost while a control loop
// offers them samples, as a share of one core, beside baselines measured in
// the same window: the control thread itself, one thread that only wakes once
// per cycle (the least any thread that publishes each cycle can cost), and
// four threads that poll every 500 us, one per publisher (as the publishers
// once did). Also counts the hand-offs that had to wake a publishing thread
// (a system call on the control thread) and the cycles that found the rate
// sample of the previous cycle still waiting. The controller-manager
// component's two publishers take part as in the loop; the publishers'
// share counts all six threads. Cases without subscribers, with subscribers
// in this process, and with subscribers in another process (this program
// started again as a plain subscriber node), where the samples go out
// through roscpp's own threads: those (network polling, XML-RPC, rosout,
// roscpp's callback queue) are counted beside the publishing threads, and the
// spinner's thread apart. Threads are told apart by what made them: the
// publishers' are named by realtime_tools, the benchmark's own by the
// benchmark, roscpp's are the ones ros::start made, the spinner's the one
// its start made. Starts its own ROS master. Not run by ctest.
//
//   publisher_threads_benchmark [--seconds=N] [google benchmark flags]
#include <tamo_hardware_interface/RtAtiSensorPublisher.h>
#include <tamo_hardware_interface/RtImuSensorPublisher.h>
#include <tamo_hardware_interface/RtJointCommandPublisher.h>
#include <tamo_hardware_interface/RtJointStatePublisher.h>

#include <test_support/process.h>
#include <test_support/ros_master.h>

#include <ros/ros.h>
#include <sensor_msgs/JointState.h>
#include <std_msgs/Float64.h>
#include <tamo_hardware_msgs/tamoAtiSensor.h>
#include <tamo_hardware_msgs/tamoImuSensor.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
double g_seconds = 5.0;
const int kJoints = 20;  // about the sample robot's

std::int64_t nowNs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// CPU time of a thread of this process, in nanoseconds (0 once it is gone).
std::int64_t cpuNsOf(pid_t tid)
{
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

// The threads of this process with the given name.
std::vector<pid_t> threadsNamed(const std::string& name)
{
  std::vector<pid_t> found;
  if (DIR* dir = ::opendir("/proc/self/task"))
  {
    while (dirent* e = ::readdir(dir))
    {
      if (e->d_name[0] == '.')
        continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string n;
      std::getline(comm, n);
      if (n == name)
        found.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    }
    ::closedir(dir);
  }
  return found;
}

// Every thread of this process.
std::set<pid_t> allThreads()
{
  std::set<pid_t> found;
  if (DIR* dir = ::opendir("/proc/self/task"))
  {
    while (dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.')
        found.insert(static_cast<pid_t>(std::atoi(e->d_name)));
    ::closedir(dir);
  }
  return found;
}

std::vector<pid_t> madeBetween(const std::set<pid_t>& before, const std::set<pid_t>& after)
{
  std::vector<pid_t> made;
  for (pid_t t : after)
    if (!before.count(t))
      made.push_back(t);
  return made;
}

// roscpp's own threads (made by ros::start) and the spinner's.
std::vector<pid_t> g_roscppThreads, g_spinnerThreads;

pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void sleepUntil(std::int64_t deadline)
{
  timespec ts{ static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL) };
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
  {
  }
}

// A thread that runs `step` once per period on absolute deadlines until told
// to stop, and reports its thread id.
class PacedThread
{
public:
  PacedThread(std::int64_t periodNs, std::function<void()> step, const char* name, bool realTime = false)
  {
    thread_ = std::thread([this, periodNs, step, realTime] {
      if (realTime)
      {
        sched_param p{};
        p.sched_priority = 99;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
      }
      tid_.store(currentTid());
      std::int64_t next = nowNs();
      while (!quit_.load(std::memory_order_relaxed))
      {
        next += periodNs;
        sleepUntil(next);
        step();
      }
    });
    pthread_setname_np(thread_.native_handle(), name);
    while (tid_.load() == 0)
      std::this_thread::yield();
  }
  ~PacedThread()
  {
    quit_ = true;
    thread_.join();
  }
  pid_t tid() const { return tid_.load(); }

private:
  std::atomic<bool> quit_{ false };
  std::atomic<pid_t> tid_{ 0 };
  std::thread thread_;
};

// The hardware interface's four publishers with their samples laid out, and
// the controller-manager component's two, with one cycle's offers in the
// order of a control cycle. Counts the offers that found the component's
// rate sample still waiting.
struct Publishers
{
  explicit Publishers(ros::NodeHandle& nh)
    : jointStates(nh, 1),
      jointCommands(nh, 1),
      forceTorque(nh, 1),
      imu(nh, 1),
      overflow(nh, "benchmark_period_overflow", 1),
      rate(nh, "benchmark_rate", 1)
  {
    for (int i = 0; i < kJoints; ++i)
    {
      auto joint = std::make_shared<robot_hardware_interface::JointInterface>();
      joint->name = "benchmark_joint_" + std::to_string(i);
      joints.push_back(joint);
    }
    jointStates.setSample(joints);
    jointCommands.setSample(joints);
    forceTorque.setSample(sensors);
    imu.setSample(imus);
  }
  void cycle()
  {
    const ros::Time t(1, 0);
    for (auto& j : joints)
      j->position += 1e-3;
    jointStates.publish(t, joints);
    forceTorque.publish(t, sensors);
    imu.publish(t, imus);
    jointCommands.publish(t, joints);
    if (overflow.trylock())
      overflow.unlockAndPublish();
    if (rate.trylock())
    {
      rate.msg_.data = 0.002;
      rate.unlockAndPublish();
    }
    else
      ++refused;
  }

  RtJointStatePublisher jointStates;
  RtJointCommandPublisher jointCommands;
  RtAtiSensorPublisher forceTorque;
  RtImuSensorPublisher imu;
  realtime_tools::RealtimePublisher<std_msgs::Float64> overflow;
  realtime_tools::RealtimePublisher<std_msgs::Float64> rate;
  long refused = 0;  // control thread only
  RtJointStatePublisher::Joints joints;
  RtAtiSensorPublisher::Sensors sensors;
  RtImuSensorPublisher::Sensors imus;
};

struct Share
{
  double publishers = 0, roscpp = 0, spinner = 0, control = 0, oneWake = 0, polling = 0;  // percent of a core
  long cycles = 0, wakeUps = 0, refused = 0;
  std::string received;  // what the other process received, when it ran
};

enum class Subscribers
{
  None,
  InProcess,
  OtherProcess
};

const char* const kTopics[] = { "/hardware_joint_states", "/hardware_joint_commands", "/force_torque_states",
                                "/imu_states" };

// The subscriber process: this program with --subscriber, a plain node that
// subscribes to the four topics, says once every one has brought a message
// ("receiving all") and at its end (SIGINT) what it received.
int subscriberMain(int argc, char** argv)
{
  ros::init(argc, argv, "publisher_threads_subscriber", ros::init_options::AnonymousName);
  ros::NodeHandle nh;
  long counts[4] = { 0, 0, 0, 0 };
  bool announced = false;
  auto received = [&](int i) {
    ++counts[i];
    if (!announced && counts[0] && counts[1] && counts[2] && counts[3])
    {
      announced = true;
      std::printf("receiving all\n");
      std::fflush(stdout);
    }
  };
  std::vector<ros::Subscriber> subscribers;
  subscribers.push_back(nh.subscribe<sensor_msgs::JointState>(
      kTopics[0], 10, [&](const sensor_msgs::JointState::ConstPtr&) { received(0); }));
  subscribers.push_back(nh.subscribe<sensor_msgs::JointState>(
      kTopics[1], 10, [&](const sensor_msgs::JointState::ConstPtr&) { received(1); }));
  subscribers.push_back(nh.subscribe<tamo_hardware_msgs::tamoAtiSensor>(
      kTopics[2], 10, [&](const tamo_hardware_msgs::tamoAtiSensor::ConstPtr&) { received(2); }));
  subscribers.push_back(nh.subscribe<tamo_hardware_msgs::tamoImuSensor>(
      kTopics[3], 10, [&](const tamo_hardware_msgs::tamoImuSensor::ConstPtr&) { received(3); }));
  ros::spin();
  std::printf("received %ld, %ld, %ld, %ld messages\n", counts[0], counts[1], counts[2], counts[3]);
  return 0;
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
std::map<std::string, Share> g_shares;

// A subscriber in this process that drops what it receives.
template <class Msg>
ros::Subscriber subscribeTo(ros::NodeHandle& nh, const std::string& topic)
{
  return nh.subscribe<Msg>(topic, 1, boost::function<void(const boost::shared_ptr<const Msg>&)>([](const auto&) {}));
}

// Runs the loop (or none, rate 0) for the window and measures every thread.
Share measure(double rateHz, Subscribers subscribed)
{
  ros::NodeHandle nh;
  Publishers publishers(nh);
  std::vector<ros::Subscriber> subscribers;
  if (subscribed == Subscribers::InProcess)
  {
    subscribers.push_back(subscribeTo<sensor_msgs::JointState>(nh, "/hardware_joint_states"));
    subscribers.push_back(subscribeTo<sensor_msgs::JointState>(nh, "/hardware_joint_commands"));
    subscribers.push_back(subscribeTo<tamo_hardware_msgs::tamoAtiSensor>(nh, "/force_torque_states"));
    subscribers.push_back(subscribeTo<tamo_hardware_msgs::tamoImuSensor>(nh, "/imu_states"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const std::int64_t period = static_cast<std::int64_t>(1e9 / (rateHz > 0 ? rateHz : 500.0));
  std::atomic<long> cycles{ 0 };
  std::unique_ptr<PacedThread> control;
  if (rateHz > 0)
    control = std::make_unique<PacedThread>(
        period, [&] { publishers.cycle(), ++cycles; }, "bench_control", true);
  // The other process subscribes once the loop publishes; the window starts
  // when all four topics reach it.
  std::unique_ptr<test_support::TempDir> logs;
  test_support::ChildProcess other;
  std::string otherLog;
  if (subscribed == Subscribers::OtherProcess)
  {
    logs = std::make_unique<test_support::TempDir>("publisher-threads-benchmark");
    otherLog = logs->path() + "/subscriber.log";
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
      throw std::runtime_error("cannot find this program's path");
    other = test_support::ChildProcess({ self, "--subscriber" }, otherLog);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(otherLog).find("receiving all") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && other.running())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  PacedThread oneWake(
      period, [] {}, "bench_one_wake");
  std::vector<std::unique_ptr<PacedThread>> polling;
  for (int i = 0; i < 4; ++i)
    polling.push_back(std::make_unique<PacedThread>(
        500000, [] {}, "bench_polling"));

  // Let the publishing threads find the rate first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<pid_t> pubThreads = threadsNamed("rt_publisher");
  auto sum = [](const std::vector<pid_t>& tids) {
    std::int64_t s = 0;
    for (pid_t t : tids)
      s += cpuNsOf(t);
    return s;
  };
  std::vector<pid_t> pollTids;
  for (auto& p : polling)
    pollTids.push_back(p->tid());
  const std::int64_t ros0 = sum(g_roscppThreads), spin0 = sum(g_spinnerThreads);
  const std::int64_t pub0 = sum(pubThreads), ctl0 = control ? cpuNsOf(control->tid()) : 0,
                     one0 = cpuNsOf(oneWake.tid()), poll0 = sum(pollTids);
  const long refused0 = publishers.refused, cycles0 = cycles.load(),
             wakes0 = realtime_tools::detail::PublishingPool::instance().wakeUps();
  const std::int64_t t0 = nowNs();
  std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
  const double wall = static_cast<double>(nowNs() - t0);
  Share s;
  s.publishers = 100.0 * (sum(pubThreads) - pub0) / wall;
  s.roscpp = 100.0 * (sum(g_roscppThreads) - ros0) / wall;
  s.spinner = 100.0 * (sum(g_spinnerThreads) - spin0) / wall;
  s.control = control ? 100.0 * (cpuNsOf(control->tid()) - ctl0) / wall : 0.0;
  s.oneWake = 100.0 * (cpuNsOf(oneWake.tid()) - one0) / wall;
  s.polling = 100.0 * (sum(pollTids) - poll0) / wall;
  s.cycles = cycles.load() - cycles0;
  s.refused = publishers.refused - refused0;
  s.wakeUps = realtime_tools::detail::PublishingPool::instance().wakeUps() - wakes0;
  if (subscribed == Subscribers::OtherProcess)
  {
    other.stop(SIGINT);
    std::string text = readFile(otherLog);
    const auto at = text.find("received ");
    s.received = at == std::string::npos ? "nothing (" + text + ")" : text.substr(at + 9, text.find('\n', at) - at - 9);
  }
  return s;
}

void BM_PublisherThreads(benchmark::State& state, double rateHz, Subscribers subscribed, std::string name)
{
  Share s;
  for (auto _ : state)
  {
    const auto t0 = std::chrono::steady_clock::now();
    s = measure(rateHz, subscribed);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["publishers_pct"] = s.publishers;
  state.counters["roscpp_pct"] = s.roscpp;
  state.counters["control_pct"] = s.control;
  state.counters["one_wake_pct"] = s.oneWake;
  state.counters["polling_pct"] = s.polling;
  state.counters["refused"] = static_cast<double>(s.refused);
  state.counters["wakes_per_cycle"] = s.cycles > 0 ? static_cast<double>(s.wakeUps) / s.cycles : 0.0;
  g_shares[name] = s;
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc > 1 && std::strcmp(argv[1], "--subscriber") == 0)
    return subscriberMain(argc, argv);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
  {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0)
      g_seconds = std::max(1.0, std::atof(argv[i] + 10));
    else if (std::strcmp(argv[i], "--help") == 0)
    {
      std::printf(
          "usage: %s [--seconds=N] [google benchmark flags]\n"
          "CPU share of the monitoring publishers' threads under a control loop at 500 Hz and 1 kHz,\n"
          "beside baselines measured in the same window (goal: at most 3 %% of a core at 500 Hz);\n"
          "without subscribers, with subscribers in this process and in another process, with\n"
          "roscpp's own threads counted beside the publishing threads.\n",
          argv[0]);
      return 0;
    }
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data()))
    return 2;

  test_support::processRosMaster("publisher_threads_benchmark");
  const std::set<pid_t> beforeRos = allThreads();
  ros::start();
  const std::set<pid_t> afterRos = allThreads();
  g_roscppThreads = madeBetween(beforeRos, afterRos);
  ros::AsyncSpinner spinner(1);
  spinner.start();
  g_spinnerThreads = madeBetween(afterRos, allThreads());

  struct Case
  {
    const char* name;
    double rate;
    Subscribers subscribed;
  };
  const Case cases[] = { { "500Hz", 500, Subscribers::None },
                         { "500Hz_subscribed", 500, Subscribers::InProcess },
                         { "500Hz_other_process", 500, Subscribers::OtherProcess },
                         { "1kHz", 1000, Subscribers::None },
                         { "no_loop", 0, Subscribers::None } };
  for (const Case& c : cases)
    benchmark::RegisterBenchmark((std::string("publisher_threads/") + c.name).c_str(), BM_PublisherThreads, c.rate,
                                 c.subscribed, std::string(c.name))
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf(
      "\nshare of one core over %.0f s windows (publishers: the threads of the four monitoring and the "
      "component's two publishers; roscpp: the %zu threads ros::start made, network polling among them; "
      "spinner: the AsyncSpinner's thread, which runs in-process subscribers' callbacks)\n",
      g_seconds, g_roscppThreads.size());
  std::printf("%-20s %11s %8s %8s %9s %13s %17s %15s %16s %14s\n", "case", "publishers", "roscpp", "spinner", "control",
              "one wake/cyc", "4 x 500 us polls", "pub / one wake", "wakes per cycle", "refused/cycles");
  for (const Case& c : cases)
  {
    auto it = g_shares.find(c.name);
    if (it == g_shares.end())
      continue;
    const Share& s = it->second;
    char ratio[32] = "n/a";
    if (s.oneWake > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f", s.publishers / s.oneWake);
    std::printf("%-20s %10.2f%% %7.2f%% %7.2f%% %8.2f%% %12.2f%% %16.2f%% %15s %16.4f %8ld/%ld\n", c.name, s.publishers,
                s.roscpp, s.spinner, s.control, s.oneWake, s.polling, ratio,
                s.cycles > 0 ? static_cast<double>(s.wakeUps) / s.cycles : 0.0, s.refused, s.cycles);
    if (!s.received.empty())
      std::printf("%-20s the other process received %s\n", "", s.received.c_str());
  }
  std::printf("goal: publishers at most 3 %% of a core at 500 Hz\n");
  spinner.stop();
  ros::shutdown();
  return 0;
}
