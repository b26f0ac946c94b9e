#ifndef TEST_SUPPORT_RECORDING_REPORTER_H
#define TEST_SUPPORT_RECORDING_REPORTER_H

// A Google Benchmark console reporter that also keeps what the benchmark
// programs print their ratios from. Header only: the program links Google
// Benchmark.

#include <benchmark/benchmark.h>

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
}  // namespace test_support

#endif
