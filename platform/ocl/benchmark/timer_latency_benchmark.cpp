// Wake-up latency of OCL::TimerComponent at 500 Hz and 1 kHz against
// cyclictest (rt-tests), both measured in the same window: cyclictest runs
// on one core while the timer runs on another, waking a component through
// its port as it wakes the controller-manager component. Each rate has two
// windows with the two cores swapped between them (the order alternating
// from one rate to the next), so that a noisier core weighs on both sides.
// Two figures for the timer: its own thread's wake-up (what cyclictest
// measures for its thread) and the wake-up where the loop sees it, at the
// start of the component's update. The goal is the component's p99 at most
// 1.5 times cyclictest's. Not run by ctest.
//
//   timer_latency_benchmark [--seconds=N] [--cpus=A,B] [google benchmark flags]
#include <ocl/TimerComponent.hpp>
#include <rtt/Activity.hpp>
#include <rtt/InputPort.hpp>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
double g_seconds = 10.0;
int g_cyclictestCpu = -1;  // -1: chosen from the allowed cores
int g_loopCpu = -1;

std::int64_t monotonicNs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Figures
{
  double p50 = 0, p99 = 0, max = 0;  // microseconds
  long samples = 0;
  long missed = 0;  // deadlines that passed without an event
};

// Percentiles of latencies in nanoseconds.
Figures figuresOf(std::vector<std::int64_t> ns, long missed)
{
  Figures f;
  f.samples = static_cast<long>(ns.size());
  f.missed = missed;
  if (ns.empty())
    return f;
  std::sort(ns.begin(), ns.end());
  auto at = [&](double q) {
    return ns[std::min(ns.size() - 1, static_cast<size_t>(q * (ns.size() - 1) + 0.5))] / 1000.0;
  };
  f.p50 = at(0.50);
  f.p99 = at(0.99);
  f.max = ns.back() / 1000.0;
  return f;
}

// Records latencies against the deadlines the timer follows: whole multiples
// of the period, the next one after a fired deadline, or after an overrun the
// first one after the firing.
class Recorder
{
public:
  void reset(std::int64_t period, size_t expected)
  {
    period_ = period;
    latencies_.clear();
    latencies_.reserve(expected + 16);
    next_ = -1;
    missed_ = 0;
    lastDeadline.store(0);
  }
  // The timer fired at `now`.
  void fired(std::int64_t now)
  {
    std::int64_t deadline = next_ < 0 ? now / period_ * period_ : next_;
    next_ = deadline + period_;
    if (next_ <= now)
    {
      missed_ += (now - next_) / period_ + 1;
      next_ = (now / period_ + 1) * period_;
    }
    lastDeadline.store(deadline);
    add(now - deadline);
  }
  // A component woken by the timer ran at `now`.
  void woken(std::int64_t now, std::int64_t deadline) { add(now - deadline); }
  Figures figures() const { return figuresOf(latencies_, missed_); }

  std::atomic<std::int64_t> lastDeadline{ 0 };

private:
  void add(std::int64_t latency)
  {
    if (latencies_.size() < latencies_.capacity())
      latencies_.push_back(latency);
  }

  std::int64_t period_ = 1;
  std::int64_t next_ = -1;
  long missed_ = 0;
  std::vector<std::int64_t> latencies_;
};

// Puts the calling thread on one core (a negative number: leaves it).
void pinTo(int cpu)
{
  if (cpu < 0)
    return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The timer, recording when its own thread fires.
class MeasuredTimer : public OCL::TimerComponent
{
public:
  explicit MeasuredTimer(int cpu) : OCL::TimerComponent("orocos_timer"), cpu_(cpu) {}
  ~MeasuredTimer() override { stop(); }
  Recorder recorder;

protected:
  void updateHook() override
  {
    pinTo(cpu_);
    OCL::TimerComponent::updateHook();
  }
  void timeout(int timer) override
  {
    recorder.fired(monotonicNs());
    OCL::TimerComponent::timeout(timer);
  }

private:
  int cpu_;
};

// A component woken by the timer's port as the controller-manager component
// is (event port "triggerPort", real-time activity; its core is the
// activity's choice), recording when its update starts: where the component
// takes its cycle's time stamp.
class Component : public RTT::TaskContext
{
public:
  explicit Component(const Recorder& timer) : RTT::TaskContext("tamo_controller_manager"), timer_(timer)
  {
    addEventPort("triggerPort", in_);
  }
  ~Component() override { stop(); }
  Recorder recorder;
  RTT::InputPort<int> in_;

protected:
  void updateHook() override { recorder.woken(monotonicNs(), timer_.lastDeadline.load()); }

private:
  const Recorder& timer_;
};

bool realTimeAllowed()
{
  bool ok = false;
  std::thread t([&] {
    sched_param p{};
    p.sched_priority = 1;
    ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  });
  t.join();
  return ok;
}

struct Result
{
  Figures cyclictest, timer, component;
  bool haveCyclictest = false;
  std::string note;
  int cyclictestCpu = -1, timerCpu = -1;
};
// By rate in Hz and window: assignment 0 puts cyclictest on g_cyclictestCpu
// and the timer on g_loopCpu, assignment 1 the other way round.
std::map<std::pair<int, int>, Result> g_results;

// cyclictest for one thread on `cpu` at the given rate, for `seconds`,
// started now; finish() reads its histogram.
class Cyclictest
{
public:
  Cyclictest(int rateHz, int cpu, int seconds, bool rt)
  {
    std::ostringstream cmd;
    cmd << "cyclictest -m -q -t1 -a" << cpu << " -i" << 1000000 / rateHz << " -D" << seconds << " -h20000"
        << (rt ? " -p99" : "") << " 2>&1";
    pipe_ = popen(cmd.str().c_str(), "r");
  }
  ~Cyclictest()
  {
    if (pipe_)
      pclose(pipe_);
  }
  // Waits for cyclictest to end; false, with a note, when it did not run.
  bool finish(Figures& out, std::string& note)
  {
    if (!pipe_)
    {
      note = "cannot start cyclictest";
      return false;
    }
    std::vector<long> histogram(20000, 0);
    long overflows = 0, maxUs = 0;
    bool sawHistogram = false;
    std::string firstLine;
    char line[512];
    while (fgets(line, sizeof line, pipe_))
    {
      long bucket = 0, count = 0;
      if (firstLine.empty() && line[0] != '#')
        firstLine = line;
      if (std::sscanf(line, "%ld %ld", &bucket, &count) == 2 && line[0] != '#')
      {
        sawHistogram = true;
        if (bucket >= 0 && bucket < static_cast<long>(histogram.size()))
          histogram[bucket] += count;
      }
      else if (std::sscanf(line, "# Max Latencies: %ld", &maxUs) == 1)
      {
      }
      else if (std::sscanf(line, "# Histogram Overflows: %ld", &overflows) == 1)
      {
      }
    }
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    if (!sawHistogram || status != 0)
    {
      while (!firstLine.empty() && (firstLine.back() == '\n' || firstLine.back() == '\r'))
        firstLine.pop_back();
      note = WIFEXITED(status) && WEXITSTATUS(status) == 127 ?
                 "cyclictest is not installed (Debian package rt-tests)" :
                 "cyclictest could not run (" + (firstLine.empty() ? "no output" : firstLine) + ")";
      return false;
    }
    std::vector<std::int64_t> ns;
    for (size_t b = 0; b < histogram.size(); ++b)
      ns.insert(ns.end(), histogram[b], static_cast<std::int64_t>(b) * 1000);
    ns.insert(ns.end(), overflows, maxUs * 1000);
    out = figuresOf(ns, 0);
    return true;
  }

private:
  FILE* pipe_ = nullptr;
};

void setCounters(benchmark::State& state, const Figures& f, const std::string& prefix)
{
  state.counters[prefix + "p50_us"] = f.p50;
  state.counters[prefix + "p99_us"] = f.p99;
  state.counters[prefix + "max_us"] = f.max;
  state.counters[prefix + "samples"] = static_cast<double>(f.samples);
}

// The cores used: cyclictest's and the loop's, from the allowed ones.
void chooseCpus()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> allowed;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set))
      allowed.push_back(c);
  if (g_cyclictestCpu < 0)
    g_cyclictestCpu = allowed.empty() ? 0 : allowed.back();
  if (g_loopCpu < 0)
    g_loopCpu = allowed.size() > 1 ? allowed[allowed.size() - 2] : g_cyclictestCpu;
}

void BM_TimerBesideCyclictest(benchmark::State& state, int rateHz, int assignment)
{
  Result& r = g_results[{ rateHz, assignment }];
  r.cyclictestCpu = assignment == 0 ? g_cyclictestCpu : g_loopCpu;
  r.timerCpu = assignment == 0 ? g_loopCpu : g_cyclictestCpu;
  const std::int64_t period = 1000000000LL / rateHz;
  const size_t expected = static_cast<size_t>(g_seconds * rateHz) + 10;
  const bool rt = realTimeAllowed();
  for (auto _ : state)
  {
    // cyclictest first, for a little longer than the timer, so that the
    // timer's window lies inside its own.
    const int cyclictestSeconds = static_cast<int>(g_seconds) + 1;
    Cyclictest cyclictest(rateHz, r.cyclictestCpu, cyclictestSeconds, rt);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    MeasuredTimer timer(r.timerCpu);
    Component component(timer.recorder);
    timer.recorder.reset(period, expected);
    component.recorder.reset(period, expected);
    timer.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "orocos_timer"));
    component.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "tamo_controller_manager"));
    timer.getPort("timer_0")->connectTo(&component.in_);
    component.configure();
    component.start();
    timer.configure();
    timer.start();
    auto t0 = std::chrono::steady_clock::now();
    timer.startTimer(0, 1.0 / rateHz);
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds - 0.5));
    timer.stop();
    component.stop();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    r.timer = timer.recorder.figures();
    r.component = component.recorder.figures();
    r.haveCyclictest = cyclictest.finish(r.cyclictest, r.note);
  }
  setCounters(state, r.timer, "timer_");
  setCounters(state, r.component, "component_");
  state.counters["missed"] = static_cast<double>(r.timer.missed);
  if (r.haveCyclictest)
  {
    setCounters(state, r.cyclictest, "cyclictest_");
    if (r.cyclictest.p99 > 0)
    {
      state.counters["timer_p99_ratio"] = r.timer.p99 / r.cyclictest.p99;
      state.counters["component_p99_ratio"] = r.component.p99 / r.cyclictest.p99;
    }
  }
}

void printSummary()
{
  std::printf(
      "\nwake-up latency in microseconds (p50 / p99 / max), %.0f s windows, %s scheduling;\n"
      "cores: cyclictest's / the timer's, swapped between a rate's two windows\n",
      g_seconds, realTimeAllowed() ? "SCHED_FIFO 99" : "ordinary (SCHED_FIFO not allowed)");
  std::printf("%-7s %-6s %-26s %-24s %-24s %-7s %s\n", "rate", "cores", "cyclictest", "timer's thread",
              "component's update", "missed", "p99 / cyclictest's (timer, component; goal <= 1.5)");
  for (const auto& [key, r] : g_results)
  {
    const int rate = key.first;
    auto fmt = [](const Figures& f) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.1f / %.1f / %.1f", f.p50, f.p99, f.max);
      return std::string(buf);
    };
    std::string ratio = "n/a";
    if (r.haveCyclictest && r.cyclictest.p99 > 0)
    {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f, %.2f", r.timer.p99 / r.cyclictest.p99, r.component.p99 / r.cyclictest.p99);
      ratio = buf;
    }
    std::printf("%-7s %-6s %-26s %-24s %-24s %-7ld %s\n", (std::to_string(rate) + "Hz").c_str(),
                (std::to_string(r.cyclictestCpu) + "/" + std::to_string(r.timerCpu)).c_str(),
                r.haveCyclictest ? fmt(r.cyclictest).c_str() : "not measured", fmt(r.timer).c_str(),
                fmt(r.component).c_str(), r.timer.missed, ratio.c_str());
    if (!r.haveCyclictest)
      std::printf("        %s: no ratio\n", r.note.c_str());
  }
}

void usage(const char* program, std::ostream& os)
{
  os << "usage: " << program
     << " [--seconds=N] [--cpus=A,B] [google benchmark flags]\n"
        "  --seconds=N   length of each window (default 10, at least 2)\n"
        "  --cpus=A,B    the two cores: cyclictest on A and the timer on B in one window of each\n"
        "                rate, the other way round in the other (default: the last two allowed)\n";
}
}  // namespace

int main(int argc, char** argv)
{
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
  {
    const std::string a = argv[i];
    int x = 0, y = 0;
    if (i == 0)
      args.push_back(argv[i]);
    else if (a.rfind("--seconds=", 0) == 0)
      g_seconds = std::max(2.0, std::atof(a.c_str() + 10));
    else if (std::sscanf(a.c_str(), "--cpus=%d,%d", &x, &y) == 2 && x >= 0 && y >= 0 && x < CPU_SETSIZE &&
             y < CPU_SETSIZE)
      g_cyclictestCpu = x, g_loopCpu = y;
    else if (a == "--help")
    {
      usage(argv[0], std::cout);
      return 0;
    }
    else if (a.rfind("--benchmark_", 0) == 0)
      args.push_back(argv[i]);
    else
    {
      usage(argv[0], std::cerr);
      return 2;
    }
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  chooseCpus();
  // The cores swap between windows: A/B, B/A at 500 Hz, then B/A, A/B at 1 kHz.
  const std::pair<int, int> windows[] = { { 500, 0 }, { 500, 1 }, { 1000, 1 }, { 1000, 0 } };
  for (const auto& [rate, assignment] : windows)
    benchmark::RegisterBenchmark(
        ("timer_beside_cyclictest/" + std::to_string(rate) + "Hz/cores_" + (assignment == 0 ? "AB" : "BA")).c_str(),
        BM_TimerBesideCyclictest, rate, assignment)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
