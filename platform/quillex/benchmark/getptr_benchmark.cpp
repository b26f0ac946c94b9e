// Cost of reading a big-endian 8-byte value through Resource::getPtr, against
// the same read from a plain local buffer (the physical limit), measured in
// the same run. Starts its own QLXCore.

#include <quillex/QLXClient.h>
#include <test_support/qlx_core.h>
#include <test_support/recording_reporter.h>

#include <benchmark/benchmark.h>

#include <endian.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{
// Set by main before the benchmarks run; GetPtrRead reads through it.
QLX::Resource* gResource = nullptr;
// The source of the reference read, aligned to 64 bytes.
alignas(64) unsigned char gLocal[64];

// memcpy avoids any alignment or aliasing assumption, and be64toh turns the big-endian bytes into
// host order before they are reinterpreted as a double.
inline double readBigEndianDouble(const void* p)
{
  std::uint64_t raw;
  std::memcpy(&raw, p, sizeof(raw));
  raw = be64toh(raw);
  double value;
  std::memcpy(&value, &raw, sizeof(value));
  return value;
}

void PlainBufferRead(benchmark::State& state)
{
  const unsigned char* buffer = gLocal;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(buffer);  // the address is fetched anew each time
    double v = readBigEndianDouble(buffer);
    // Keeps the result from being thrown away as unused.
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(PlainBufferRead);

void GetPtrRead(benchmark::State& state)
{
  // getPtr is called in every iteration, so its cost is part of what is measured.
  QLX::Resource* resource = gResource;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(resource);
    double v = readBigEndianDouble(resource->getPtr(QLX::Resource::READ));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(GetPtrRead);

}  // namespace

int main(int argc, char** argv)
{
  // Checked before benchmark::Initialize, which takes the options it knows out of argv.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help")
    {
      std::printf(
          "Usage: qlx_getptr_benchmark [Google Benchmark options]\n"
          "Measures getPtr plus a big-endian 8-byte read against the same read from a\n"
          "local buffer and prints the ratio (goal: at most 1.5). Starts its own QLXCore\n"
          "(found as the tests find it, else the one of this build).\n");
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  // Exit code 2 for arguments that Google Benchmark does not recognise.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;

  ::setenv("QLX_CORE_PROGRAM", QLX_CORE_BIN, 0);
  std::unique_ptr<test_support::QlxCore> core;
  std::unique_ptr<QLX::Resource> resource;
  try
  {
    // QLX_CORE_PROGRAM was set without overwriting, so a value already in the environment wins
    // over QLX_CORE_BIN.
    core = std::make_unique<test_support::QlxCore>();
    QLX::QLXClient client(core->uri());
    // The handle is kept past the try block, where the client goes out of scope.
    resource = std::make_unique<QLX::Resource>(
        client.createResource("/bench/JointAPS_Angle_Rad", "float64", 0, 8, "big", "benchmark value"));
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "qlx_getptr_benchmark: cannot set up a resource: %s\n", e.what());
    return 1;
  }
  // The same 8 bytes go into the resource and into the local buffer, so both benchmarks read the
  // same value.
  const unsigned char one[8] = { 0x3f, 0xf0, 0, 0, 0, 0, 0, 0 };
  std::memcpy(resource->getPtr(QLX::Resource::WRITE), one, 8);
  std::memcpy(gLocal, one, 8);
  gResource = resource.get();

  // perIteration is looked up below by benchmark name; a benchmark filter can leave either entry
  // out.
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto plain = reporter.perIteration.find("PlainBufferRead");
  auto shm = reporter.perIteration.find("GetPtrRead");
  // The plain time is the divisor of the ratio, so it must be positive.
  if (plain == reporter.perIteration.end() || shm == reporter.perIteration.end() || plain->second <= 0)
  {
    std::fprintf(stderr, "qlx_getptr_benchmark: both benchmarks must run to give a ratio\n");
    return 1;
  }
  // The ratio is getPtr time over plain-buffer time.
  std::printf("getPtr + big-endian 8-byte read: %.3f ns; plain buffer read: %.3f ns; ratio %.2f (goal <= 1.5)\n",
              shm->second, plain->second, shm->second / plain->second);
  return 0;
}
