// Wake-up latency of OCL::TimerComponent at 500 Hz and 1 kHz, beside the
// latency that cyclictest (rt-tests) measures on the same machine in the same
// run. Two figures for the timer: its own thread's wake-up (what cyclictest
// measures for its thread) and the wake-up of a component on its event port
// (what a control loop sees). Not run by ctest.
//
//   timer_latency_benchmark [--seconds=N] [google benchmark flags]
#include <ocl/TimerComponent.hpp>
#include <rtt/Activity.hpp>
#include <rtt/InputPort.hpp>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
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
  auto at = [&](double q) { return ns[std::min(ns.size() - 1, static_cast<size_t>(q * (ns.size() - 1) + 0.5))] / 1000.0; };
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

// The timer, recording when its own thread fires.
class MeasuredTimer : public OCL::TimerComponent
{
public:
  MeasuredTimer() : OCL::TimerComponent("orocos_timer") {}
  ~MeasuredTimer() override { stop(); }
  Recorder recorder;

protected:
  void timeout(int timer) override
  {
    recorder.fired(monotonicNs());
    OCL::TimerComponent::timeout(timer);
  }
};

// A component woken by the timer's port, recording when it runs.
class Consumer : public RTT::TaskContext
{
public:
  explicit Consumer(const Recorder& timer) : RTT::TaskContext("consumer"), timer_(timer)
  {
    addEventPort("triggerPort", in_);
  }
  ~Consumer() override { stop(); }
  Recorder recorder;
  RTT::InputPort<int> in_;

private:
  const Recorder& timer_;

protected:
  void updateHook() override
  {
    recorder.woken(monotonicNs(), timer_.lastDeadline.load());
    int v;
    in_.read(v, false);
  }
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
  Figures cyclictest, timer, consumer;
  bool haveCyclictest = false;
  std::string note;
};
std::map<int, Result> g_results;  // by rate in Hz

// Runs cyclictest for one thread at the given interval and reads its histogram.
bool runCyclictest(int rateHz, bool rt, Figures& out, std::string& note)
{
  const int interval = 1000000 / rateHz;
  std::ostringstream cmd;
  cmd << "cyclictest -m -q -t1 -i" << interval << " -D" << static_cast<int>(g_seconds) << " -h20000"
      << (rt ? " -p99" : "") << " 2>&1";
  FILE* pipe = popen(cmd.str().c_str(), "r");
  if (!pipe)
  {
    note = "cannot run cyclictest";
    return false;
  }
  std::vector<long> histogram(20000, 0);
  long overflows = 0, maxUs = 0;
  bool sawHistogram = false;
  char line[512];
  while (fgets(line, sizeof line, pipe))
  {
    long bucket = 0, count = 0;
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
  int status = pclose(pipe);
  if (!sawHistogram || status != 0)
  {
    note = "cyclictest failed or is not installed (Debian package rt-tests)";
    return false;
  }
  std::vector<std::int64_t> ns;
  for (size_t b = 0; b < histogram.size(); ++b)
    ns.insert(ns.end(), histogram[b], static_cast<std::int64_t>(b) * 1000);
  ns.insert(ns.end(), overflows, maxUs * 1000);
  out = figuresOf(ns, 0);
  return true;
}

void setCounters(benchmark::State& state, const Figures& f, const std::string& prefix)
{
  state.counters[prefix + "p50_us"] = f.p50;
  state.counters[prefix + "p99_us"] = f.p99;
  state.counters[prefix + "max_us"] = f.max;
  state.counters[prefix + "samples"] = static_cast<double>(f.samples);
}

void BM_Cyclictest(benchmark::State& state, int rateHz)
{
  Result& r = g_results[rateHz];
  for (auto _ : state)
  {
    auto t0 = std::chrono::steady_clock::now();
    r.haveCyclictest = runCyclictest(rateHz, realTimeAllowed(), r.cyclictest, r.note);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (!r.haveCyclictest)
    state.SkipWithError(r.note.c_str());
  else
    setCounters(state, r.cyclictest, "");
}

void BM_TimerComponent(benchmark::State& state, int rateHz)
{
  Result& r = g_results[rateHz];
  const std::int64_t period = 1000000000LL / rateHz;
  const size_t expected = static_cast<size_t>(g_seconds * rateHz) + 10;
  for (auto _ : state)
  {
    MeasuredTimer timer;
    Consumer consumer(timer.recorder);
    timer.recorder.reset(period, expected);
    consumer.recorder.reset(period, expected);
    timer.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "orocos_timer"));
    consumer.setActivity(new RTT::Activity(ORO_SCHED_RT, 99, 0.0, nullptr, "consumer"));
    timer.getPort("timer_0")->connectTo(&consumer.in_);
    consumer.configure();
    consumer.start();
    timer.configure();
    timer.start();
    auto t0 = std::chrono::steady_clock::now();
    timer.startTimer(0, 1.0 / rateHz);
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    timer.stop();
    consumer.stop();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    r.timer = timer.recorder.figures();
    r.consumer = consumer.recorder.figures();
  }
  setCounters(state, r.timer, "timer_");
  setCounters(state, r.consumer, "woken_");
  state.counters["missed"] = static_cast<double>(r.timer.missed);
  if (r.haveCyclictest && r.cyclictest.p99 > 0)
  {
    state.counters["p99_ratio"] = r.timer.p99 / r.cyclictest.p99;
    state.counters["woken_p99_ratio"] = r.consumer.p99 / r.cyclictest.p99;
  }
}

void printSummary()
{
  std::printf("\nwake-up latency in microseconds (p50 / p99 / max), %.0f s per run, %s scheduling\n", g_seconds,
              realTimeAllowed() ? "SCHED_FIFO 99" : "ordinary (SCHED_FIFO not allowed)");
  std::printf("%-7s %-28s %-28s %-28s %s\n", "rate", "cyclictest", "OCL::TimerComponent", "woken component",
              "p99 ratio (timer / woken)");
  for (const auto& [rate, r] : g_results)
  {
    auto fmt = [](const Figures& f) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.1f / %.1f / %.1f", f.p50, f.p99, f.max);
      return std::string(buf);
    };
    std::string ratio = "n/a";
    if (r.haveCyclictest && r.cyclictest.p99 > 0)
    {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f / %.2f", r.timer.p99 / r.cyclictest.p99, r.consumer.p99 / r.cyclictest.p99);
      ratio = buf;
    }
    std::printf("%-7s %-28s %-28s %-28s %s\n", (std::to_string(rate) + "Hz").c_str(),
                r.haveCyclictest ? fmt(r.cyclictest).c_str() : r.note.c_str(), fmt(r.timer).c_str(),
                fmt(r.consumer).c_str(), ratio.c_str());
  }
}
}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i)
  {
    std::string a = argv[i];
    if (a.rfind("--seconds=", 0) == 0)
      g_seconds = std::max(1.0, std::atof(a.c_str() + 10));
    else
    {
      std::cerr << "usage: " << argv[0] << " [--seconds=N] [benchmark flags, see --help]\n";
      return 2;
    }
  }
  for (int rate : { 500, 1000 })
  {
    benchmark::RegisterBenchmark(("cyclictest/" + std::to_string(rate) + "Hz").c_str(), BM_Cyclictest, rate)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(("TimerComponent/" + std::to_string(rate) + "Hz").c_str(), BM_TimerComponent, rate)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
