#ifndef TEST_SUPPORT_RECORDING_REPORTER_H
#define TEST_SUPPORT_RECORDING_REPORTER_H

// A Google Benchmark console reporter that also keeps what the benchmark
// programs print their ratios from. Header only: the program links Google
// Benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace test_support
{
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
    {
      if (run.error_occurred)
        continue;
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
      {
        perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        for (const auto& counter : run.counters)
          counters[counter.first][run.run_name.function_name] = counter.second.value;
      }
      else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
      {
        medianTime[run.run_name.function_name] = run.GetAdjustedRealTime();
        for (const auto& counter : run.counters)
          medians[counter.first][run.run_name.function_name] = counter.second.value;
      }
    }
  }

  // By benchmark name (as registered, without arguments): the time of one
  // iteration in the benchmark's time unit, of the last run without error.
  std::map<std::string, double> perIteration;
  // By benchmark name: the median time of one iteration over the repetitions.
  std::map<std::string, double> medianTime;
  // By counter name, then benchmark name: the counter of the last run.
  std::map<std::string, std::map<std::string, double>> counters;
  // By counter name, then benchmark name: the counter's median over the
  // repetitions.
  std::map<std::string, std::map<std::string, double>> medians;
};

// The median of values; 0 for none.
inline double median(std::vector<double> values)
{
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Two benchmarks registered in rounds as NAME#0 to NAME#<rounds - 1> and
// measured in turn: over the rounds in which both ran, the medians of their
// times per iteration and of the rounds' ratios (first / second), with the
// lowest and highest ratio of a round.
struct Rounds
{
  int count = 0;
  double first = 0, second = 0, ratio = 0, lowest = 0, highest = 0;
};

inline Rounds roundsOf(const RecordingReporter& reporter, const std::string& first, const std::string& second,
                       int rounds)
{
  std::vector<double> a, b, ratios;
  for (int round = 0; round < rounds; ++round)
  {
    const std::string suffix = "#" + std::to_string(round);
    auto x = reporter.perIteration.find(first + suffix);
    auto y = reporter.perIteration.find(second + suffix);
    if (x == reporter.perIteration.end() || y == reporter.perIteration.end() || y->second <= 0)
      continue;
    a.push_back(x->second);
    b.push_back(y->second);
    ratios.push_back(x->second / y->second);
  }
  Rounds r;
  r.count = static_cast<int>(ratios.size());
  if (r.count == 0)
    return r;
  r.first = median(a);
  r.second = median(b);
  r.ratio = median(ratios);
  r.lowest = *std::min_element(ratios.begin(), ratios.end());
  r.highest = *std::max_element(ratios.begin(), ratios.end());
  return r;
}
}  // namespace test_support

#endif
