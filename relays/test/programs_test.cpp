// The relay programs end to end: a publisher beside core A, a subscriber
// beside core B, ZeroMQ on loopback between them.
#include <test_support/eventually.h>
#include <test_support/free_port.h>
#include <test_support/process.h>
#include <test_support/process_memory.h>
#include <test_support/qlx_core.h>

#include <quillex_utils_proto/QlxRelayMsgs.pb.h>

#include <zmq.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
using test_support::ChildProcess;
using test_support::QlxCore;

std::string readFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string deadCoreUri() { return "http://127.0.0.1:" + std::to_string(test_support::freePort()); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Exit code of a wait status; 128 + N for signal N.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

struct MirroredResource
{
  const char* name;
  const char* type;
  int size;
};
const MirroredResource kMirrored[] = {
  { "/robot/q/float64", "float64", 8 }, { "/robot/q/float32", "float32", 4 }, { "/robot/q/int32", "int32", 4 },
  { "/robot/q/uint32", "uint32", 4 },   { "/robot/q/int16", "int16", 2 },     { "/robot/q/uint16", "uint16", 2 },
};

class RelayProgramsTest : public ::testing::Test
{
protected:
  RelayProgramsTest()
    : coreA(QlxCore::Options::unexported()),
      coreB(QlxCore::Options::unexported()),
      clientA(coreA.uri()),
      clientB(coreB.uri()),
      port(test_support::freePort()),
      endpoint("tcp://127.0.0.1:" + std::to_string(port)),
      logs("relay-programs")
  {
    for (const auto& s : kMirrored)
      clientA.createResource(s.name, s.type, 0, s.size, "big", "");
  }

  ChildProcess startPublisher(std::vector<std::string> extra = {})
  {
    std::vector<std::string> argv = { QLXRELAY_PUBLISHER, "--localQlxUri", coreA.uri(), "--zmqUri", endpoint };
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ChildProcess(argv, publisherLog());
  }
  ChildProcess startSubscriber()
  {
    return ChildProcess({ QLXRELAY_SUBSCRIBER, "--remoteQlxUri", coreA.uri(), "--zmqUri", endpoint, "--localQlxUri",
                          coreB.uri(), "__name:=relay_subscriber", "__log:=/dev/null" },
                        subscriberLog());
  }
  std::string publisherLog() const { return logs.path() + "/publisher.log"; }
  std::string subscriberLog() const { return logs.path() + "/subscriber.log"; }

  std::string bytesIn(const QLX::QLXClient& client, const std::string& name)
  {
    QLX::Resource r = client.getResource(name);
    return std::string(static_cast<const char*>(r.getPtr(QLX::Resource::READ)), r.getInfo().size);
  }

  QlxCore coreA, coreB;
  QLX::QLXClient clientA, clientB;
  int port;
  std::string endpoint;
  test_support::TempDir logs;
};

TEST_F(RelayProgramsTest, AValueWrittenInAAppearsInBForEveryTypeAndBothStopCleanly)
{
  ChildProcess publisher = startPublisher({ "--rate", "200", "__name:=relay_publisher" });
  ChildProcess subscriber = startSubscriber();
  // The subscriber creates A's resources in B when it starts.
  ASSERT_TRUE(test_support::eventually(
      [&] {
        return clientB.listResources().size() == std::size(kMirrored) &&
               contains(readFile(subscriberLog()), "subscribing");
      },
      20))
      << readFile(subscriberLog());

  unsigned char fill = 0x21;
  for (const auto& s : kMirrored)
  {
    SCOPED_TRACE(s.name);
    QLX::Resource r = clientA.getResource(s.name);
    std::memset(r.getPtr(QLX::Resource::WRITE), fill++, s.size);
    const std::string wanted = bytesIn(clientA, s.name);
    EXPECT_TRUE(test_support::eventually([&] { return bytesIn(clientB, s.name) == wanted; }, 10));
  }

  publisher.signal(SIGINT);
  ASSERT_TRUE(publisher.wait(10));
  EXPECT_EQ(exitCode(publisher.status()), 0);
  subscriber.signal(SIGTERM);
  ASSERT_TRUE(subscriber.wait(10));
  EXPECT_EQ(exitCode(subscriber.status()), 0);

  const std::string pubLog = readFile(publisherLog()), subLog = readFile(subscriberLog());
  EXPECT_TRUE(contains(pubLog,
                       "orvane.qlxrelay_publisher.main: QLX relay publisher publishing QLX data at "
                       "200.000000 Hz with ZMQ-URI " +
                           endpoint))
      << pubLog;
  EXPECT_TRUE(contains(pubLog, "orvane.qlx_relay_publisher.main: Publisher has sent ")) << pubLog;
  EXPECT_TRUE(contains(pubLog, " messages per second")) << pubLog;
  EXPECT_TRUE(contains(subLog, "orvane.qlxrelay_subscriber.main: QLX relay subscriber subscribing to remote QLX at " +
                                   coreA.uri() + " and ZMQURI: " + endpoint))
      << subLog;
  EXPECT_TRUE(contains(subLog, "orvane.qlx_relay_subscriber.main: Subscriber has received ")) << subLog;
  EXPECT_FALSE(contains(subLog, "Dropped")) << subLog;
}

TEST_F(RelayProgramsTest, SigintStopsTheSubscriberAndAPublisherWithNoSubscriberAlike)
{
  ChildProcess publisher = startPublisher();
  ChildProcess subscriber = startSubscriber();
  // Both handle SIGINT once they say they run; before that it ends them as it ends any program.
  ASSERT_TRUE(test_support::eventually([&] { return contains(readFile(publisherLog()), "publishing"); }, 20));
  ASSERT_TRUE(test_support::eventually([&] { return contains(readFile(subscriberLog()), "subscribing"); }, 20));
  subscriber.signal(SIGINT);
  ASSERT_TRUE(subscriber.wait(10));
  EXPECT_EQ(exitCode(subscriber.status()), 0);
  publisher.signal(SIGINT);
  ASSERT_TRUE(publisher.wait(10));
  EXPECT_EQ(exitCode(publisher.status()), 0);
}

TEST(RelayProgramsHelp, PrintsTheCaptionAndDoesNothingElse)
{
  // The port is held and no core runs: either would fail a program that did
  // more than print its options.
  zmq::context_t context(1);
  zmq::socket_t holder(context, zmq::socket_type::pub);
  holder.set(zmq::sockopt::linger, 0);
  const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(test_support::freePort());
  holder.bind(endpoint);

  struct Case
  {
    const char* program;
    const char* caption;
  };
  const Case cases[] = {
    { QLXRELAY_PUBLISHER, "Allowed options for QLX relay publisher:" },
    { QLXRELAY_SUBSCRIBER, "Allowed options for QLX relay subscriber:" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.program);
    auto result = test_support::run({ c.program, "--help", "--zmqUri", endpoint, "--localQlxUri", deadCoreUri(),
                                      "__name:=relay", "__log:=/tmp/relay.log" },
                                    20);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind(c.caption, 0), 0u) << result.out;
    EXPECT_TRUE(contains(result.out, "--zmqTopic")) << result.out;
    EXPECT_TRUE(contains(result.out, "Display help options")) << result.out;
    EXPECT_TRUE(result.err.empty()) << result.err;
  }
}

TEST_F(RelayProgramsTest, APublisherOnABusyPortExitsOneWithTheSystemsText)
{
  ChildProcess first = startPublisher();
  ASSERT_TRUE(test_support::eventually([&] { return contains(readFile(publisherLog()), "publishing"); }, 20));
  ASSERT_TRUE(test_support::eventually([&] { return test_support::portAnswers(port); }, 20));
  auto second = test_support::run({ QLXRELAY_PUBLISHER, "--localQlxUri", coreA.uri(), "--zmqUri", endpoint }, 30);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(contains(second.err, "Error encountered binding qlx relay publisher socket: Address already in use"))
      << second.err;
  EXPECT_FALSE(contains(second.err, "Publisher has sent")) << second.err;
}

TEST_F(RelayProgramsTest, ACoreThatIsDownIsNamedAndTheStatusIsNotZero)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> argv;
    std::string text;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "publisher, local core down",
      { QLXRELAY_PUBLISHER, "--localQlxUri", deadCoreUri(), "--zmqUri", endpoint },
      "QLXCore is not running!" },
    { "subscriber, local core down",
      { QLXRELAY_SUBSCRIBER, "--remoteQlxUri", coreA.uri(), "--localQlxUri", deadCoreUri(), "--zmqUri", endpoint },
      "QLXCore is not running!" },
    { "subscriber, remote core down",
      { QLXRELAY_SUBSCRIBER, "--remoteQlxUri", deadCoreUri(), "--localQlxUri", coreB.uri(), "--zmqUri", endpoint },
      "Remote QLXCore is not running!" },
    { "subscriber without a remote core", { QLXRELAY_SUBSCRIBER, "--zmqUri", endpoint }, "--remoteQlxUri" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto result = test_support::run(c.argv, 30);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.exitCode, -1) << "timed out";
    EXPECT_TRUE(contains(result.err, c.text)) << result.err;
  }
}

TEST_F(RelayProgramsTest, ARateOutsideOneHertzToTenKilohertzIsRefusedWithStatusOne)
{
  for (const char* rate : { "0", "-5", "nan", "inf", "fast", "1e300", "1e-300", "0.5", "10001" })
  {
    SCOPED_TRACE(rate);
    auto result = test_support::run(
        { QLXRELAY_PUBLISHER, "--localQlxUri", coreA.uri(), "--zmqUri", endpoint, "--rate", rate }, 30);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.err.empty());
    EXPECT_FALSE(contains(result.err, "publishing")) << result.err;
  }
  auto unknown = test_support::run({ QLXRELAY_SUBSCRIBER, "--noSuchOption", "1" }, 30);
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_TRUE(contains(unknown.err, "noSuchOption")) << unknown.err;
}

// Endpoints that ZeroMQ would read as others: both programs refuse them with
// status 1 before they bind or connect anything.
TEST_F(RelayProgramsTest, AnEndpointThatZeroMqWouldReadAsAnotherIsRefusedWithStatusOne)
{
  struct Case
  {
    const char* program;
    std::string endpoint;
  };
  const std::vector<Case> cases = {
    { QLXRELAY_PUBLISHER, "tcp://127.0.0.1:99999" },  { QLXRELAY_PUBLISHER, "tcp://127.0.0.1:0" },
    { QLXRELAY_PUBLISHER, "tcp://127.0.0.1:*" },      { QLXRELAY_PUBLISHER, "tcp://*:19140abc" },
    { QLXRELAY_PUBLISHER, "tcp://127.0.0.1:-1" },     { QLXRELAY_PUBLISHER, "ipc://*" },
    { QLXRELAY_SUBSCRIBER, "tcp://127.0.0.1:99999" }, { QLXRELAY_SUBSCRIBER, "tcp://127.0.0.1:019140" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.program) + " " + c.endpoint);
    std::vector<std::string> argv = { c.program, "--zmqUri", c.endpoint, "--localQlxUri" };
    if (std::string(c.program) == QLXRELAY_PUBLISHER)
      argv.push_back(coreA.uri());
    else
      argv.insert(argv.end(), { coreB.uri(), "--remoteQlxUri", coreA.uri() });
    auto result = test_support::run(argv, 30);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "--zmqUri: ")) << result.err;
    EXPECT_TRUE(contains(result.err, c.endpoint)) << result.err;
    EXPECT_FALSE(contains(result.err, "publishing")) << result.err;
  }
}

// At one message a second the publisher spends its time asleep: SIGINT ends
// it in order all the same.
TEST_F(RelayProgramsTest, APublisherAsleepForALongPeriodStopsInOrder)
{
  ChildProcess publisher = startPublisher({ "--rate", "1" });
  ASSERT_TRUE(test_support::eventually([&] { return contains(readFile(publisherLog()), "publishing"); }, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  publisher.signal(SIGINT);
  ASSERT_TRUE(publisher.wait(10));
  EXPECT_EQ(exitCode(publisher.status()), 0);
  EXPECT_TRUE(contains(readFile(publisherLog()), "Publisher has sent ")) << readFile(publisherLog());
}

// The publisher's core holds a resource that the subscriber does not mirror
// (made after the subscriber listed it, before the publisher started): the
// others still arrive, each within a second of its write, and the subscriber
// names the one it ignores, at most once a second.
TEST_F(RelayProgramsTest, AResourceTheSubscriberDoesNotMirrorLeavesTheOthersRelayed)
{
  ChildProcess subscriber = startSubscriber();
  ASSERT_TRUE(test_support::eventually([&] { return contains(readFile(subscriberLog()), "subscribing"); }, 20))
      << readFile(subscriberLog());
  clientA.createResource("/robot/q/later", "float64", 0, 64, "big", "");
  const auto start = std::chrono::steady_clock::now();
  ChildProcess publisher = startPublisher({ "--rate", "500" });

  // The first value shows that the relay runs (ZeroMQ's connection and the
  // publisher's first named message take a moment).
  QLX::Resource first = clientA.getResource(kMirrored[0].name);
  std::memset(first.getPtr(QLX::Resource::WRITE), 0x11, kMirrored[0].size);
  ASSERT_TRUE(test_support::eventually(
      [&] { return bytesIn(clientB, kMirrored[0].name) == bytesIn(clientA, kMirrored[0].name); }, 20))
      << readFile(subscriberLog());

  unsigned char fill = 0x40;
  for (int round = 0; round < 3; ++round)
  {
    for (const auto& s : kMirrored)
    {
      SCOPED_TRACE(s.name);
      QLX::Resource r = clientA.getResource(s.name);
      std::memset(r.getPtr(QLX::Resource::WRITE), fill++, s.size);
      const std::string wanted = bytesIn(clientA, s.name);
      EXPECT_TRUE(test_support::eventually([&] { return bytesIn(clientB, s.name) == wanted; }, 1.0));
    }
  }
  EXPECT_EQ(clientB.listResources().size(), std::size(kMirrored));

  publisher.signal(SIGINT);
  ASSERT_TRUE(publisher.wait(10));
  subscriber.signal(SIGTERM);
  ASSERT_TRUE(subscriber.wait(10));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(exitCode(subscriber.status()), 0);
  // Packed messages that came before the first named one could not be read.
  const std::string log = readFile(subscriberLog());
  for (std::size_t at = log.find("Dropped"); at != std::string::npos; at = log.find("Dropped", at + 1))
    EXPECT_EQ(log.compare(log.find("the last: ", at), 26, "the last: unknown layout: "), 0) << log;
  std::size_t warnings = 0;
  for (std::size_t at = log.find("Ignoring 1 resource of the publisher's core that this subscriber does not mirror");
       at != std::string::npos; at = log.find("Ignoring 1 resource", at + 1))
    ++warnings;
  EXPECT_GE(warnings, 1u) << log;
  EXPECT_LE(warnings, static_cast<std::size_t>(seconds) + 1) << log;
  EXPECT_TRUE(contains(log, ": '/robot/q/later'")) << log;
}

// A publisher at the subscriber's endpoint that sends 100 MB frames: ZeroMQ
// drops its connection before the frame takes the subscriber's memory, the
// subscriber warns and goes on, and a sound message afterwards is applied.
TEST_F(RelayProgramsTest, AnOversizedFrameIsRefusedWithoutTheSubscribersMemoryGrowing)
{
  zmq::context_t context(1);
  zmq::socket_t hostile(context, zmq::socket_type::pub);
  hostile.set(zmq::sockopt::linger, 0);
  hostile.bind(endpoint);
  auto send = [&](const std::string& payload) {
    hostile.send(zmq::buffer(std::string("QLXR")), zmq::send_flags::sndmore);
    hostile.send(zmq::buffer(payload), zmq::send_flags::none);
  };
  // Sends a sound message of the first resource until it is applied.
  auto applied = [&](char fill) {
    QlxRelayMsgs::QlxRelayMsg msg;
    auto* entry = msg.add_shm_files();
    entry->set_name(kMirrored[0].name);
    entry->set_data(std::string(static_cast<std::size_t>(kMirrored[0].size), fill));
    const std::string payload = msg.SerializeAsString();
    return test_support::eventually(
        [&] {
          send(payload);
          return bytesIn(clientB, kMirrored[0].name) == entry->data();
        },
        20);
  };

  ChildProcess subscriber = startSubscriber();
  ASSERT_TRUE(test_support::eventually([&] { return contains(readFile(subscriberLog()), "subscribing"); }, 20))
      << readFile(subscriberLog());
  ASSERT_TRUE(applied('\x21')) << readFile(subscriberLog());

  ASSERT_TRUE(test_support::resetPeakResident(subscriber.pid()));
  const long before = test_support::peakResidentKiB(subscriber.pid());
  const std::string oversized(100u << 20, '\x7f');
  for (int i = 0; i < 3; ++i)
  {
    send(oversized);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(subscriber.running()) << readFile(subscriberLog());
  const long peak = test_support::peakResidentKiB(subscriber.pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(peak, before + 16 * 1024) << "peak resident KiB before the frames " << before << ", after " << peak;
  EXPECT_TRUE(test_support::eventually([&] { return contains(readFile(subscriberLog()), "was dropped"); }, 10))
      << readFile(subscriberLog());

  ASSERT_TRUE(applied('\x22')) << readFile(subscriberLog());
  subscriber.signal(SIGTERM);
  ASSERT_TRUE(subscriber.wait(10));
  EXPECT_EQ(exitCode(subscriber.status()), 0);
  EXPECT_TRUE(contains(readFile(subscriberLog()), "bytes this subscriber takes")) << readFile(subscriberLog());
}

}  // namespace
