// Cost of get and set of a shared-memory double variable against a raw
// big-endian read and write of a local buffer, measured in the same run, and
// the number of allocations set makes.
#include <robot_variables/BigEndian.h>
#include <robot_variables/QlxVariableFactory.h>
#include <test_support/qlx_core.h>
#include <test_support/recording_reporter.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
std::atomic<long> allocations{ 0 };
}

// Counts every allocation of the program. Kept out of line, so that the
// compiler does not pair an inlined free with a new it sees elsewhere.
__attribute__((noinline)) void* operator new(std::size_t size)
{
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size))
  {
    return p;
  }
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace
{
using robot_variable::RobotVariable;
using robot_variable_qlx::QlxVariableFactory;
namespace big_endian = robot_variable_qlx::big_endian;

std::shared_ptr<RobotVariable<double>> variable;
alignas(8) unsigned char localBuffer[8];

void BM_RawBigEndianRead(benchmark::State& state)
{
  big_endian::store<double>(localBuffer, 1.5);
  for (auto _ : state)
  {
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(big_endian::load<double>(localBuffer));
  }
}

// The same raw read behind an out-of-line call whose target the compiler
// cannot see, as get is reached through a variable's virtual table: shows how
// much of get is the call itself.
__attribute__((noinline)) double rawReadCall(const unsigned char* buffer) { return big_endian::load<double>(buffer); }

void BM_RawBigEndianReadByCall(benchmark::State& state)
{
  big_endian::store<double>(localBuffer, 1.5);
  double (*read)(const unsigned char*) = &rawReadCall;
  benchmark::DoNotOptimize(read);
  for (auto _ : state)
  {
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(read(localBuffer));
  }
}

void BM_QlxVariableGet(benchmark::State& state)
{
  variable->set(1.5, false);
  for (auto _ : state)
  {
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(variable->get());
  }
}

void BM_RawBigEndianWrite(benchmark::State& state)
{
  double v = 1.0;
  for (auto _ : state)
  {
    v = v == 1.0 ? 2.0 : 1.0;
    benchmark::DoNotOptimize(v);
    big_endian::store<double>(localBuffer, v);
    benchmark::ClobberMemory();
  }
}

void BM_QlxVariableSet(benchmark::State& state)
{
  // Alternating values, so that every set writes.
  double v = 1.0;
  const long before = allocations.load();
  for (auto _ : state)
  {
    v = v == 1.0 ? 2.0 : 1.0;
    benchmark::DoNotOptimize(v);
    variable->set(v, true);
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_set"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_RawBigEndianRead);
BENCHMARK(BM_RawBigEndianReadByCall);
BENCHMARK(BM_QlxVariableGet);
BENCHMARK(BM_RawBigEndianWrite);
BENCHMARK(BM_QlxVariableSet);

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
  {
    return 2;
  }

  test_support::RecordingReporter reporter;
  try
  {
    // A QLXCore of its own, found like the tests find it.
    test_support::QlxCore core;
    QLX::QLXClient client(core.uri());
    QlxVariableFactory factory(&client);
    variable = factory.makeVariable<double>("/benchmark/Value");

    benchmark::RunSpecifiedBenchmarks(&reporter);
    variable.reset();
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "qlx_variable_benchmark: %s\n", e.what());
    return 1;
  }

  auto ratio = [&](const char* name, const char* baseline) {
    auto n = reporter.perIteration.find(name);
    auto b = reporter.perIteration.find(baseline);
    if (n == reporter.perIteration.end() || b == reporter.perIteration.end() || b->second <= 0)
    {
      return;
    }
    std::printf("%s / %s = %.2f\n", name, baseline, n->second / b->second);
  };
  std::printf("\n");
  ratio("BM_QlxVariableGet", "BM_RawBigEndianRead");
  ratio("BM_QlxVariableGet", "BM_RawBigEndianReadByCall");
  ratio("BM_QlxVariableSet", "BM_RawBigEndianWrite");
  for (const auto& entry : reporter.counters["allocs_per_set"])
  {
    std::printf("%s: %.3f allocations per set\n", entry.first.c_str(), entry.second);
  }
  return 0;
}
