// The relay's cost and delay. For the sample robot's topics and for 10,000
// resources: one publish cycle plus one receive-and-apply on the other side,
// beside a raw ZeroMQ send and receive of a message of the same size plus
// gathering the same bytes out of A's resources and scattering them into B's
// through the relay's own table of addresses and sizes, copied as the relay
// copies them (the ratio's goal: at most 2), and beside the same between two
// plain buffers. Five rounds of the three in turn; every cycle first writes a
// new value into one of A's resources and finds it in B. Then the delay from
// a write in core A to the change in core B through the real programs at
// their default rate (p50, p99).
#include <qlx_relay/QlxRelayPublisher.h>
#include <qlx_relay/QlxRelaySubscriber.h>
#include <qlxrelay/relay.h>

#include <ros/package.h>
#include <ros/ros.h>
#include <test_support/free_port.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/recording_reporter.h>
#include <test_support/ros_master.h>

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace
{
using test_support::QlxCore;

QlxCore::Options unexported()
{
  QlxCore::Options options;
  options.exportUri = false;
  return options;
}

std::string loopbackEndpoint() { return "tcp://127.0.0.1:" + std::to_string(test_support::freePort()); }

// One publisher and one subscriber between two cores, and a raw PUB/SUB pair
// carrying a message of the same size.
struct Scenario
{
  std::string name;
  std::unique_ptr<QlxCore> coreA, coreB;
  std::unique_ptr<qlx_utils::QlxRelayPublisher> publisher;
  std::unique_ptr<qlx_utils::QlxRelaySubscriber> subscriber;
  std::size_t resources = 0, dataBytes = 0, payloadBytes = 0, namedBytes = 0;

  zmq::context_t context{ 1 };
  std::unique_ptr<zmq::socket_t> rawPub, rawSub;
  std::vector<char> source, payload, sink;

  void connect()
  {
    const auto infos = QLX::QLXClient(coreA->uri()).listResources();
    QlxRelayMsgs::QlxRelayMsg msg;
    for (const auto& info : infos)
    {
      auto* entry = msg.add_shm_files();
      entry->set_name(info.name);
      entry->mutable_data()->resize(info.size);
      dataBytes += info.size;
    }
    resources = infos.size();
    // Most messages are packed: the bytes one after another behind a layout digest.
    QlxRelayMsgs::QlxRelayMsg packed;
    packed.set_layout(1);
    packed.mutable_data()->resize(dataBytes);
    payloadBytes = packed.ByteSizeLong();
    namedBytes = msg.ByteSizeLong();

    const std::string relayEndpoint = loopbackEndpoint();
    publisher = std::make_unique<qlx_utils::QlxRelayPublisher>(coreA->uri(), relayEndpoint, "QLXR");
    subscriber = std::make_unique<qlx_utils::QlxRelaySubscriber>(coreA->uri(), relayEndpoint, coreB->uri(), "QLXR");
    for (int i = 0; i < 200 && subscriber->messageCount() == 0; ++i)
    {
      publisher->run();
      subscriber->run();
    }
    drain([&] { subscriber->run(); }, [&] { return subscriber->messageCount(); });
    if (subscriber->messageCount() == 0 || subscriber->droppedCount() != 0)
      throw std::runtime_error(name + ": the subscriber does not apply the publisher's messages");

    // The same resources' memory as the relay reads and writes, in the
    // relay's table: A's slots gathered into the payload, B's scattered from it.
    mapTable(infos, mappedA, sizesA, tableA);
    mapTable(QLX::QLXClient(coreB->uri()).listResources(), mappedB, sizesB, tableB);
    if (tableA.size() != tableB.size() || tableA.size() == 0)
      throw std::runtime_error(name + ": the two cores do not hold the same resources");
    for (std::size_t i = 0; i < tableA.size(); ++i)
      if (tableA[i].name != tableB[i].name || tableA[i].size != tableB[i].size)
        throw std::runtime_error(name + ": resource " + tableA[i].name + " differs between the cores");

    const std::string rawEndpoint = loopbackEndpoint();
    rawPub = std::make_unique<zmq::socket_t>(context, zmq::socket_type::pub);
    rawSub = std::make_unique<zmq::socket_t>(context, zmq::socket_type::sub);
    for (auto* s : { rawPub.get(), rawSub.get() })
      s->set(zmq::sockopt::linger, 0);
    rawSub->set(zmq::sockopt::rcvtimeo, 100);
    rawSub->set(zmq::sockopt::subscribe, "QLXR");
    rawPub->bind(rawEndpoint);
    rawSub->connect(rawEndpoint);
    source.assign(dataBytes, 'x');
    payload.assign(payloadBytes, 'p');
    sink.assign(dataBytes, 0);
    bool through = false;
    for (int i = 0; i < 200 && !through; ++i)
      through = rawCycle();
    std::size_t queued = 0;
    drain([&] { queued += rawCycleReceiveOnly() ? 1 : 0; }, [&] { return queued; });
    if (!through)
      throw std::runtime_error(name + ": the raw pair does not connect");
    // The tables' pages touched once before any measurement, as the relay's
    // own first cycles (in the loop above) touched theirs.
    for (int i = 0; i < 3; ++i)
      if (!rawCycle(true) || !arrived(true))
        throw std::runtime_error(name + ": the raw cycle through the resources' table loses its message");
  }

  // Takes what is still queued: runs step until count stops growing.
  template <class Step, class Count>
  static void drain(Step step, Count count)
  {
    std::size_t before;
    do
    {
      before = count();
      step();
    } while (count() != before);
  }

  ~Scenario()
  {
    publisher.reset();
    subscriber.reset();
    for (auto* maps : { &mappedA, &mappedB })
      for (const auto& [object, address] : *maps)
        ::munmap(address, (maps == &mappedA ? sizesA : sizesB).at(object));
  }

  static void mapTable(const std::vector<QLX::ResourceInfo>& infos, std::map<std::string, void*>& mapped,
                       std::map<std::string, unsigned int>& sizes, qlxrelay::ResourceTable& table)
  {
    qlxrelay::mapObjects(infos, sizes, mapped);
    table = qlxrelay::ResourceTable(infos, mapped);
  }

  // A new value in A's first resource before every cycle, the relay's and the
  // raw ones alike; found in B's (or the sink) after it.
  unsigned char nextValue()
  {
    value = static_cast<unsigned char>(value % 250 + 1);
    return value;
  }
  bool arrived(bool fromResources) const
  {
    return (fromResources ? tableB[0].address[0] : static_cast<unsigned char>(sink[0])) == value;
  }

  // Copy in, send, receive, copy out: the least a relay cycle must do. With
  // fromResources, the bytes are gathered from A's resources and scattered
  // into B's through the relay's tables; else copied between buffers.
  bool rawCycle(bool fromResources = false)
  {
    if (fromResources)
    {
      tableA[0].address[0] = nextValue();
      char* out = payload.data();
      for (std::size_t i = 0; i < tableA.size(); ++i)
      {
        qlxrelay::copyBytes(out, tableA[i].address, tableA[i].size);
        out += tableA[i].size;
      }
    }
    else
    {
      source[0] = static_cast<char>(nextValue());
      std::memcpy(payload.data(), source.data(), dataBytes);
    }
    rawPub->send(zmq::buffer(std::string("QLXR")), zmq::send_flags::sndmore);
    rawPub->send(zmq::buffer(payload), zmq::send_flags::none);
    return rawCycleReceiveOnly(fromResources);
  }
  bool rawCycleReceiveOnly(bool fromResources = false)
  {
    zmq::message_t topic, body;
    if (!rawSub->recv(topic))
      return false;
    if (!rawSub->recv(body))
      return false;
    if (body.size() < dataBytes)
      return false;
    if (fromResources)
    {
      const char* in = static_cast<const char*>(body.data());
      for (std::size_t i = 0; i < tableB.size(); ++i)
      {
        qlxrelay::copyBytes(tableB[i].address, in, tableB[i].size);
        in += tableB[i].size;
      }
    }
    else
      std::memcpy(sink.data(), body.data(), dataBytes);
    return true;
  }
  std::map<std::string, void*> mappedA, mappedB;
  std::map<std::string, unsigned int> sizesA, sizesB;
  qlxrelay::ResourceTable tableA, tableB;
  unsigned char value = 0;
};

std::vector<std::unique_ptr<Scenario>> g_scenarios;

// The relay and its baselines measured in turn, five rounds.
constexpr int kRounds = 5;

void relayCycle(benchmark::State& state, Scenario* s)
{
  for (auto _ : state)
  {
    const auto before = s->subscriber->messageCount();
    s->tableA[0].address[0] = s->nextValue();
    s->publisher->run();
    s->subscriber->run();
    if (s->subscriber->messageCount() != before + 1 || !s->arrived(true))
    {
      state.SkipWithError("a message did not arrive in time");
      break;
    }
  }
  if (s->subscriber->droppedCount() != 0)
    state.SkipWithError("the subscriber dropped messages");
  state.counters["resources"] = static_cast<double>(s->resources);
  state.counters["payload_bytes"] = static_cast<double>(s->payloadBytes);
}

void rawCycle(benchmark::State& state, Scenario* s, bool fromResources)
{
  for (auto _ : state)
    if (!s->rawCycle(fromResources) || !s->arrived(fromResources))
    {
      state.SkipWithError("a message did not arrive in time");
      break;
    }
  state.counters["payload_bytes"] = static_cast<double>(s->payloadBytes);
}

// The sample robot's topics, made by the topic maker from its schedules.
std::unique_ptr<Scenario> sampleRobot()
{
  auto s = std::make_unique<Scenario>();
  s->name = "sample_robot";
  s->coreA = std::make_unique<QlxCore>(unexported());
  s->coreB = std::make_unique<QlxCore>(unexported());
  test_support::processRosMaster("relay_benchmark");
  std::ifstream file(ros::package::getPath("tamo_config_files") + "/urdf/tamo.urdf");
  std::stringstream description;
  description << file.rdbuf();
  ros::param::set("/robot_description", description.str());
  auto made = test_support::run({ QLX_TOPIC_MAKER, "--qlxUri", s->coreA->uri() });
  if (made.exitCode != 0)
    throw std::runtime_error("the topic maker failed: " + made.err);
  return s;
}

// 10,000 resources of every element type under a few hundred nodes.
std::unique_ptr<Scenario> tenThousand()
{
  auto s = std::make_unique<Scenario>();
  s->name = "10000_resources";
  s->coreA = std::make_unique<QlxCore>(unexported());
  s->coreB = std::make_unique<QlxCore>(unexported());
  QLX::QLXClient client(s->coreA->uri());
  const std::pair<const char*, int> types[] = { { "float64", 8 }, { "float32", 4 }, { "int32", 4 },
                                                { "uint32", 4 },  { "int16", 2 },   { "uint16", 2 } };
  char name[64];
  for (int i = 0; i < 10000; ++i)
  {
    std::snprintf(name, sizeof(name), "/robot/node_%03d/Field_%05d", i / 40, i);
    const auto& t = types[i % 6];
    client.createResource(name, t.first, 0, t.second, "big", "");
  }
  return s;
}

// Delay from a write in A to the change in B through the real programs at
// their default rate; fills p50 and p99 in milliseconds.
bool endToEndDelay(Scenario& s, double& p50, double& p99, int& samples, std::string& logText)
{
  const std::string endpoint = loopbackEndpoint();
  QLX::QLXClient a(s.coreA->uri());
  const std::string field = a.listResources().front().name;
  test_support::TempDir logs("relay-benchmark");
  test_support::ChildProcess publisher({ QLXRELAY_PUBLISHER, "--localQlxUri", s.coreA->uri(), "--zmqUri", endpoint },
                                       logs.path() + "/publisher.log");
  test_support::ChildProcess subscriber(
      { QLXRELAY_SUBSCRIBER, "--remoteQlxUri", s.coreA->uri(), "--zmqUri", endpoint, "--localQlxUri", s.coreB->uri() },
      logs.path() + "/subscriber.log");
  QLX::Resource writeA = a.getResource(field);
  auto* out = static_cast<volatile unsigned char*>(writeA.getPtr(QLX::Resource::WRITE));
  std::unique_ptr<QLX::Resource> readB;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!readB && std::chrono::steady_clock::now() < deadline)
  {
    try
    {
      readB = std::make_unique<QLX::Resource>(QLX::QLXClient(s.coreB->uri()).getResource(field));
    }
    catch (const QLX::QLXException&)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!readB)
    return false;
  auto* in = static_cast<volatile unsigned char*>(readB->getPtr(QLX::Resource::READ));

  // The programs list and map their cores first: wait for a first value.
  out[0] = 0xff;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (in[0] != 0xff)
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> phase(0, 2000);
  std::vector<double> delays;
  for (unsigned char value = 1; delays.size() < 1000; value = static_cast<unsigned char>(value % 250 + 1))
  {
    std::this_thread::sleep_for(std::chrono::microseconds(phase(rng)));
    const auto t0 = std::chrono::steady_clock::now();
    out[0] = value;
    while (in[0] != value)
    {
      if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(1))
      {
        std::ifstream p(logs.path() + "/publisher.log"), q(logs.path() + "/subscriber.log");
        std::stringstream text;
        text << "after " << delays.size() << " samples; publisher:\n" << p.rdbuf() << "subscriber:\n" << q.rdbuf();
        logText = text.str();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  publisher.stop(SIGINT);
  subscriber.stop(SIGTERM);
  std::sort(delays.begin(), delays.end());
  samples = static_cast<int>(delays.size());
  p50 = delays[delays.size() / 2];
  p99 = delays[delays.size() * 99 / 100];
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help")
    {
      std::printf(
          "Usage: qlx_relay_benchmark [Google Benchmark options]\n"
          "For the sample robot's topics and for 10,000 resources, measures one relay publish\n"
          "cycle plus one receive-and-apply against a raw ZeroMQ send and receive of a message\n"
          "of the same size plus copying the same bytes through the relay's table of the\n"
          "resources, five rounds in turn, and prints the ratio (goal: at most 2);\n"
          "then the delay from a write in one core to the change in the other through\n"
          "qlxrelay_publisher and qlxrelay_subscriber at their default rate (p50, p99).\n"
          "Starts its own QLXCores and ROS master; source devel/setup.bash first.\n");
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;

  try
  {
    g_scenarios.push_back(sampleRobot());
    g_scenarios.push_back(tenThousand());
    for (auto& s : g_scenarios)
      s->connect();
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "qlx_relay_benchmark: cannot set up: %s\n", e.what());
    return 1;
  }
  // The relay and its baselines in turns, five rounds: noise that comes and
  // goes with the machine's other work reaches all three.
  for (int round = 0; round < kRounds; ++round)
    for (auto& s : g_scenarios)
    {
      const std::string suffix = "/" + s->name + "#" + std::to_string(round);
      benchmark::RegisterBenchmark(("RelayCycle" + suffix).c_str(), relayCycle, s.get())->UseRealTime()->MinTime(0.2);
      benchmark::RegisterBenchmark(("RawZmqCycle" + suffix).c_str(), rawCycle, s.get(), true)
          ->UseRealTime()
          ->MinTime(0.2);
      benchmark::RegisterBenchmark(("RawZmqCycleBuffers" + suffix).c_str(), rawCycle, s.get(), false)
          ->UseRealTime()
          ->MinTime(0.2);
    }
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  int status = 0;
  for (auto& s : g_scenarios)
  {
    const auto raw = test_support::roundsOf(reporter, "RelayCycle/" + s->name, "RawZmqCycle/" + s->name, kRounds);
    const auto buffers =
        test_support::roundsOf(reporter, "RelayCycle/" + s->name, "RawZmqCycleBuffers/" + s->name, kRounds);
    if (raw.count == 0 || buffers.count == 0)
    {
      std::fprintf(stderr, "qlx_relay_benchmark: %s: the relay and both raw cycles must run to give a ratio\n",
                   s->name.c_str());
      status = 1;
      continue;
    }
    std::printf(
        "%s (%zu resources; packed messages of %zu bytes, every %llu-th named of %zu bytes): relay cycle "
        "%.1f us, raw ZeroMQ cycle of %zu bytes through the relay's table %.1f us, ratio %.2f (rounds %.2f "
        "to %.2f; goal <= 2)\n",
        s->name.c_str(), s->resources, s->payloadBytes,
        static_cast<unsigned long long>(qlxrelay::Publication::kNamedEvery), s->namedBytes, raw.first / 1000,
        s->payloadBytes, raw.second / 1000, raw.ratio, raw.lowest, raw.highest);
    std::printf(
        "%s: the raw cycle between two plain buffers instead of the resources' objects: %.1f us, ratio "
        "%.2f (rounds %.2f to %.2f)\n",
        s->name.c_str(), buffers.second / 1000, buffers.ratio, buffers.lowest, buffers.highest);
  }
  for (auto& s : g_scenarios)
  {
    s->publisher.reset();
    s->subscriber.reset();
    double p50 = 0, p99 = 0;
    int samples = 0;
    std::string logText;
    if (!endToEndDelay(*s, p50, p99, samples, logText))
    {
      std::fprintf(stderr, "qlx_relay_benchmark: %s: a write in A did not reach B within 1 s %s\n", s->name.c_str(),
                   logText.c_str());
      status = 1;
      continue;
    }
    std::printf(
        "%s: delay from a write in A to the change in B at the default rate (500 Hz): p50 %.3f ms, p99 "
        "%.3f ms (%d samples)\n",
        s->name.c_str(), p50, p99, samples);
  }
  return status;
}
