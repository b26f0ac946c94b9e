// The relay programs end to end: a publisher beside core A, a subscriber
// beside core B, ZeroMQ on loopback between them.
#include <test_support/eventually.h>
#include <test_support/free_port.h>
#include <test_support/loopback_socket.h>
#include <test_support/process.h>
#include <test_support/process_memory.h>
#include <test_support/qlx_core.h>

#include <tamo_supervision/CoreClaim.h>

#include <quillex_utils_proto/QlxRelayMsgs.pb.h>

#include <zmq.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using test_support::ChildProcess;
using test_support::QlxCore;
using test_support::readFile;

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

// Writes a float64 into a resource, big-endian, as the system stores it.
void writeDouble(const QLX::QLXClient& client, const std::string& name, double value)
{
  unsigned char bytes[8];
  std::memcpy(bytes, &value, 8);
  QLX::Resource r = client.getResource(name);
  auto* to = static_cast<unsigned char*>(r.getPtr(QLX::Resource::WRITE));
  for (int i = 0; i < 8; ++i)
    to[i] = bytes[7 - i];
}

// Cores A and B, each with the resources above in A, and the programs' logs.
class RelaySetup
{
public:
  RelaySetup()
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
  // True once a value written in A reaches B (both programs run).
  bool relaying()
  {
    const std::string name = kMirrored[0].name;
    return test_support::eventually(
        [&] {
          writeDouble(clientA, name, 1.5);
          return clientB.listResources().size() == std::size(kMirrored) &&
                 bytesIn(clientB, name) == bytesIn(clientA, name);
        },
        20);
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

class RelayProgramsTest : public ::testing::Test, public RelaySetup
{
};

// Both programs started on the setup's cores.
struct RunningRelay : RelaySetup
{
  ChildProcess publisher = startPublisher();
  ChildProcess subscriber = startSubscriber();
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

// A loop's claim of core A stays A's: B neither lists it nor reads it as a
// claim of its own, and B's own claims stay free to take.
TEST_F(RelayProgramsTest, TheCoresClaimRecordsAreNotRelayed)
{
  tamo_supervision::CoreClaim loopOfA(clientA, "loop");
  ChildProcess publisher = startPublisher();
  ChildProcess subscriber = startSubscriber();
  ASSERT_TRUE(relaying()) << readFile(subscriberLog());
  for (const auto& info : clientB.listResources())
    EXPECT_FALSE(tamo_supervision::CoreClaim::isClaimRecord(info.name)) << info.name;
  EXPECT_NO_THROW(tamo_supervision::CoreClaim(clientB, "loop"));
  publisher.signal(SIGINT);
  subscriber.signal(SIGINT);
  ASSERT_TRUE(publisher.wait(10));
  ASSERT_TRUE(subscriber.wait(10));
  EXPECT_EQ(exitCode(publisher.status()), 0);
  EXPECT_EQ(exitCode(subscriber.status()), 0);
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

// An ordinary stop of the subscriber prints no warning, whichever of its
// threads takes the signal: here always its main thread, which waits in a
// receive that the signal cuts short.
TEST_F(RelayProgramsTest, AStopOfTheSubscriberInItsReceivePrintsNoWarning)
{
  for (const int sig : { SIGINT, SIGTERM, SIGINT, SIGTERM })
  {
    SCOPED_TRACE(strsignal(sig));
    std::remove(subscriberLog().c_str());
    ChildProcess subscriber = startSubscriber();
    ASSERT_TRUE(test_support::eventually([&] { return contains(readFile(subscriberLog()), "subscribing"); }, 20))
        << readFile(subscriberLog());
    // Well into its receive loop (a receive waits 100 ms at most).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_GT(subscriber.pid(), 0);
    ASSERT_EQ(0, ::syscall(SYS_tgkill, subscriber.pid(), subscriber.pid(), sig));
    ASSERT_TRUE(subscriber.wait(10));
    EXPECT_EQ(exitCode(subscriber.status()), 0);
    EXPECT_EQ(test_support::errorLines(readFile(subscriberLog())), std::vector<std::string>())
        << readFile(subscriberLog());
  }
}

// Whether a process catches SIGINT and SIGTERM (its handlers are in place).
bool catchesStopSignals(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
    {
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
      return (caught & wanted) == wanted;
    }
  return false;
}

// A stop signal as soon as a relay's code runs (its first step takes them)
// ends it with status 0 and no error line, before it has started anything.
TEST_F(RelayProgramsTest, AStopSignalAtTheStartOfARelayEndsItWithStatusZero)
{
  for (const bool publisherSide : { true, false })
    for (const int sig : { SIGINT, SIGTERM })
    {
      SCOPED_TRACE(std::string(publisherSide ? "publisher, " : "subscriber, ") + strsignal(sig));
      const std::string log = publisherSide ? publisherLog() : subscriberLog();
      std::remove(log.c_str());
      ChildProcess relay = publisherSide ? startPublisher() : startSubscriber();
      ASSERT_TRUE(test_support::eventually([&] { return catchesStopSignals(relay.pid()) || !relay.running(); }, 10));
      relay.signal(sig);
      ASSERT_TRUE(relay.wait(10));
      EXPECT_EQ(exitCode(relay.status()), 0) << readFile(log);
      EXPECT_EQ(test_support::errorLines(readFile(log)), std::vector<std::string>()) << readFile(log);
    }
}

// A machine that only relays needs neither ROS nor the robot interface.
TEST(RelayProgramsLibraries, NoRosLibraryAndNotTheRobotInterface)
{
  const char* const kLeftOut[] = {
    "libroscpp",  "librosconsole", "libclass_loader", "libroslib",  "librospack",
    "librostime", "libcpp_common", "libxmlrpcpp",     "liblog4cxx", "libtamo_robot_interface",
  };
  for (const char* program : { QLXRELAY_PUBLISHER, QLXRELAY_SUBSCRIBER })
  {
    SCOPED_TRACE(program);
    auto result = test_support::run({ "ldd", program }, 30);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // What it names, so that an empty listing passes nothing.
    EXPECT_TRUE(contains(result.out, "libquillex.so")) << result.out;
    EXPECT_FALSE(contains(result.out, "not found")) << result.out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
    {
      std::istringstream fields(line);
      std::string library;
      fields >> library;
      for (const char* leftOut : kLeftOut)
        EXPECT_NE(library.rfind(leftOut, 0), 0u) << line;
    }
  }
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

// Lines of a program's output that report an error.
std::vector<std::string> errorLines(const std::string& log)
{
  std::vector<std::string> out;
  std::stringstream lines(log);
  std::string line;
  while (std::getline(lines, line))
    for (const char* priority : { "FATAL ", "ALERT ", "CRIT ", "ERROR " })
      if (line.rfind(priority, 0) == 0)
        out.push_back(line);
  return out;
}

// A core lost under a running relay (killed, or killed and started again on
// its port and prefix): the program beside it stops using the core's memory,
// names the cause and exits with status 2, rather than send or write values
// that no one else sees. The subscriber outlives a lost publisher and says
// that its connection was dropped.
TEST(RelayProgramsCoreLoss, ALostCoreEndsTheRelayBesideItWithStatusTwo)
{
  enum Side
  {
    Publisher,
    Subscriber
  };
  struct Case
  {
    const char* what;
    Side side;
    bool restart;
    std::string cause;  // empty: its silence or its removed objects, whichever is noticed first
  };
  const Case cases[] = {
    { "A killed, started again, its resources made again", Publisher, true, "" },
    { "A killed", Publisher, false, "does not answer. Stopping the relay publisher." },
    { "B killed", Subscriber, false, "does not answer. Stopping the relay subscriber." },
    { "B killed and started again", Subscriber, true, "" },
  };
  const std::string name = kMirrored[0].name;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    RunningRelay relay;
    ASSERT_TRUE(relay.relaying()) << readFile(relay.publisherLog()) << readFile(relay.subscriberLog());

    QlxCore& lost = c.side == Publisher ? relay.coreA : relay.coreB;
    lost.stop(SIGKILL);
    std::unique_ptr<QlxCore> again;
    if (c.restart)
    {
      again = std::make_unique<QlxCore>(QlxCore::Options{ false, lost.prefix(), "", lost.port() });
      if (c.side == Publisher)
      {
        for (const auto& m : kMirrored)
          relay.clientA.createResource(m.name, m.type, 0, m.size, "big", "");
        writeDouble(relay.clientA, name, 2.5);
      }
    }

    ChildProcess& beside = c.side == Publisher ? relay.publisher : relay.subscriber;
    ChildProcess& other = c.side == Publisher ? relay.subscriber : relay.publisher;
    const std::string besideLog = c.side == Publisher ? relay.publisherLog() : relay.subscriberLog();
    const std::string otherLog = c.side == Publisher ? relay.subscriberLog() : relay.publisherLog();
    ASSERT_TRUE(beside.wait(30)) << "runs on: " << readFile(besideLog);
    EXPECT_EQ(exitCode(beside.status()), 2);
    const std::string log = readFile(besideLog);
    EXPECT_TRUE(contains(log, "Shared memory is no longer served: ")) << log;
    EXPECT_TRUE(contains(log, c.cause)) << log;
    EXPECT_TRUE(contains(log, c.side == Publisher ? "Stopping the relay publisher." : "Stopping the relay subscriber."))
        << log;
    if (c.side == Publisher)
    {
      EXPECT_TRUE(test_support::eventually(
          [&] {
            return contains(readFile(otherLog),
                            "The connection to the relay publisher at " + relay.endpoint + " was dropped");
          },
          10))
          << readFile(otherLog);
    }

    ASSERT_TRUE(other.running()) << readFile(otherLog);
    other.signal(SIGINT);
    ASSERT_TRUE(other.wait(10));
    EXPECT_EQ(exitCode(other.status()), 0) << readFile(otherLog);
    if (!again)
      again = std::make_unique<QlxCore>(
          QlxCore::Options{ false, lost.prefix(), "", lost.port() });  // clears what the killed core left
  }
}

// The whole system stopped (roslaunch, Ctrl-C): a core may end a moment
// before the relay beside it is asked to stop. A relay asked within the core
// watch's grace ends with status 0 and no word of a lost core, whether it had
// noticed the loss already or not.
TEST(RelayProgramsCoreLoss, ACoreStoppedWithTheRelayBesideItIsNoFailure)
{
  struct Case
  {
    const char* what;
    bool publisher;
    int signal;
    std::chrono::milliseconds before;  // from the core's stop to the relay's
  };
  // Both map their core's resources: removed objects are noticed within a
  // watch period (200 ms).
  const Case cases[] = {
    { "publisher, at once", true, SIGINT, std::chrono::milliseconds(0) },
    { "publisher, once the loss was noticed", true, SIGTERM, std::chrono::milliseconds(500) },
    { "subscriber, at once", false, SIGTERM, std::chrono::milliseconds(0) },
    { "subscriber, once the loss was noticed", false, SIGINT, std::chrono::milliseconds(500) },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    RunningRelay relay;
    ASSERT_TRUE(relay.relaying()) << readFile(relay.publisherLog()) << readFile(relay.subscriberLog());

    (c.publisher ? relay.coreA : relay.coreB).stop(SIGINT);
    std::this_thread::sleep_for(c.before);
    ChildProcess& relayProgram = c.publisher ? relay.publisher : relay.subscriber;
    relayProgram.signal(c.signal);
    ASSERT_TRUE(relayProgram.wait(20));
    const std::string log = readFile(c.publisher ? relay.publisherLog() : relay.subscriberLog());
    EXPECT_EQ(exitCode(relayProgram.status()), 0) << log;
    EXPECT_EQ(errorLines(log), std::vector<std::string>()) << log;
    EXPECT_TRUE(contains(log, c.publisher ? "Publisher has sent " : "Subscriber has received ")) << log;
  }
}

// A core that holds calls: in front of a real core, it passes every call
// through but those of one method, which it holds unanswered until dropped
// (closed, as by a core that the same Ctrl-C stopped); with no method named,
// it holds every connection (a core that hangs).
class HoldingCore
{
public:
  explicit HoldingCore(std::string heldMethod = "", int corePort = 0)
    : heldMethod_(std::move(heldMethod)), corePort_(corePort)
  {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error(std::string("HoldingCore: ") + std::strerror(errno));
    uri_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~HoldingCore()
  {
    quit_ = true;
    thread_.join();
    drop();
    ::close(listener_);
  }
  HoldingCore(const HoldingCore&) = delete;
  HoldingCore& operator=(const HoldingCore&) = delete;

  const std::string& uri() const { return uri_; }

  // True once a call is held, within the time.
  bool holding(double seconds)
  {
    return test_support::eventually([&] { return heldCount_ > 0; }, seconds);
  }

  // Closes the held connections unanswered.
  void drop()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : held_)
      ::close(fd);
    held_.clear();
  }

private:
  void serve()
  {
    while (!quit_)
    {
      pollfd p{ listener_, POLLIN, 0 };
      if (::poll(&p, 1, 50) != 1)
        continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        continue;
      const std::string request = heldMethod_.empty() ? "" : readRequest(client);
      if (heldMethod_.empty() || contains(request, "<methodName>" + heldMethod_ + "</methodName>"))
      {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(client);
        ++heldCount_;
        continue;
      }
      test_support::LoopbackSocket core(corePort_);
      core.send(request);
      const std::string answer = core.receiveAll();
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  // The request's bytes, up to the end of its call.
  static std::string readRequest(int fd)
  {
    std::string request;
    char buffer[4096];
    while (!contains(request, "</methodCall>"))
    {
      pollfd p{ fd, POLLIN, 0 };
      if (::poll(&p, 1, 5000) != 1)
        break;
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0)
        break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
  }

  const std::string heldMethod_;
  const int corePort_;
  int listener_ = -1;
  std::string uri_;
  std::atomic<bool> quit_{ false };
  std::atomic<int> heldCount_{ 0 };
  std::mutex mutex_;
  std::vector<int> held_;
  std::thread thread_;
};

// A stop (Ctrl-C, SIGTERM) while a relay starts: the program ends with
// status 0 and no error line, whatever its start-up came to; a core stopped
// by the same Ctrl-C fails the call it was answering, and that is no error.
TEST(RelayProgramsStartUp, AStopWhileARelayStartsEndsItWithStatusZeroAndNoErrorLine)
{
  struct Case
  {
    const char* what;
    const char* program;
    bool localHeld;          // else the remote core's call (subscriber)
    const char* heldMethod;  // empty: the core does not answer at all
    int signal;
  };
  // clang-format off
  const Case cases[] = {
    { "publisher, its core hangs",                       QLXRELAY_PUBLISHER,  true,  "",                  SIGINT },
    { "publisher, its core hangs",                       QLXRELAY_PUBLISHER,  true,  "",                  SIGTERM },
    { "publisher, listing its core",                     QLXRELAY_PUBLISHER,  true,  "qlx.listResources", SIGINT },
    { "subscriber, its core hangs",                      QLXRELAY_SUBSCRIBER, true,  "",                  SIGINT },
    { "subscriber, the publisher's core hangs",          QLXRELAY_SUBSCRIBER, false, "",                  SIGTERM },
    { "subscriber, listing the publisher's core",        QLXRELAY_SUBSCRIBER, false, "qlx.listResources", SIGINT },
    { "subscriber, listing its core",                    QLXRELAY_SUBSCRIBER, true,  "qlx.listResources", SIGTERM },
  };
  // clang-format on
  QlxCore core(QlxCore::Options::unexported());
  QLX::QLXClient(core.uri()).createResource("/robot/q/float64", "float64", 0, 8, "big", "");
  test_support::TempDir logs("relay-start-up");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(c.signal));
    HoldingCore held(c.heldMethod, core.port());
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(test_support::freePort());
    std::vector<std::string> argv = { c.program, "--zmqUri", endpoint, "--localQlxUri",
                                      c.localHeld ? held.uri() : core.uri() };
    if (std::string(c.program) == QLXRELAY_SUBSCRIBER)
      argv.insert(argv.end(), { "--remoteQlxUri", c.localHeld ? core.uri() : held.uri() });
    const std::string logPath = logs.path() + "/" + std::to_string(&c - cases) + ".log";
    ChildProcess program(argv, logPath);
    ASSERT_TRUE(held.holding(20)) << readFile(logPath);
    program.signal(c.signal);
    held.drop();
    ASSERT_TRUE(program.wait(20)) << readFile(logPath);
    EXPECT_EQ(exitCode(program.status()), 0) << readFile(logPath);
    EXPECT_EQ(errorLines(readFile(logPath)), std::vector<std::string>()) << readFile(logPath);
  }
}

// A set-up step that fails when no stop was asked for is reported with its
// cause, and the status is 1.
TEST_F(RelayProgramsTest, AFailedSetUpStepIsReportedWithItsCause)
{
  clientB.createResource(kMirrored[0].name, "float32", 0, 4, "big", "");
  auto result = test_support::run(
      { QLXRELAY_SUBSCRIBER, "--remoteQlxUri", coreA.uri(), "--localQlxUri", coreB.uri(), "--zmqUri", endpoint }, 30);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "ERROR orvane.qlx_relay_subscriber.main: resource '" +
                                       std::string(kMirrored[0].name) + "' exists locally as 4 bytes of float32"))
      << result.err;
  EXPECT_TRUE(contains(result.err,
                       "FATAL orvane.qlx_relay_subscriber.main: QLX relay subscriber failed to "
                       "updateSharedMemoryData!"))
      << result.err;
}

// The endpoint forms: those the relays take carry a value from A to B; the
// others are refused at start-up with status 1 and a message that says why
// and which forms are taken.
TEST(RelayProgramsEndpoints, TheFormsTakenCarryAValueAndTheOthersAreRefusedSayingWhy)
{
  const std::string forms = "is not an endpoint the relays take; they take tcp://ADDRESS:PORT";
  struct Case
  {
    std::string publishOn;  // "{port}" and "{dir}" stand for a free port and a folder
    std::string subscribeTo;
    std::string publisherSays;  // empty: starts
    std::string subscriberSays;
  };
  // clang-format off
  const Case cases[] = {
    { "tcp://127.0.0.1:{port}",             "tcp://127.0.0.1:{port}",             "",    "" },
    { "tcp://localhost:{port}",             "tcp://localhost:{port}",             "",    "" },
    { "tcp://*:{port}",                     "tcp://localhost:{port}",             "",    "" },
    { "tcp://lo:{port}",                    "tcp://127.0.0.1:{port}",             "",    "" },
    { "ipc://{dir}/relay.sock",             "ipc://{dir}/relay.sock",             "",    "" },
    { "inproc://relay",                     "inproc://relay",                     forms, forms },
    { "pgm://127.0.0.1;239.192.1.1:{port}", "pgm://127.0.0.1;239.192.1.1:{port}", forms, forms },
    { "epgm://lo;239.192.1.1:{port}",       "epgm://lo;239.192.1.1:{port}",       forms, forms },
    { "tcp://[::1]:{port}",                 "tcp://[::1]:{port}",                 "is an IPv6 address",
                                                                                  "is an IPv6 address" },
    { "tcp://no-such-host.invalid:{port}",  "tcp://no-such-host.invalid:{port}",
      "does not resolve to an IPv4 address and names no interface",               "does not resolve to an IPv4 address" },
    { "tcp://127.0.0.1:{port}",             "tcp://*:{port}",                     "",    "names no publisher" },
    { "tcp://127.0.0.1:{port}",             "tcp://lo:{port}",                    "",    "'lo' of 'tcp://lo:{port}' does not resolve" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.publishOn + " / " + c.subscribeTo);
    RelaySetup relay;
    using Replacement = std::pair<std::string, std::string>;
    auto fill = [&](std::string text) {
      for (const Replacement& r :
           { Replacement{ "{port}", std::to_string(relay.port) }, Replacement{ "{dir}", relay.logs.path() } })
        for (std::size_t at = text.find(r.first); at != std::string::npos;
             at = text.find(r.first, at + r.second.size()))
          text.replace(at, r.first.size(), r.second);
      return text;
    };
    const std::string publishOn = fill(c.publishOn), subscribeTo = fill(c.subscribeTo);
    const std::vector<std::string> publisherArgv = { QLXRELAY_PUBLISHER, "--localQlxUri", relay.coreA.uri(), "--zmqUri",
                                                     publishOn };
    const std::vector<std::string> subscriberArgv = { QLXRELAY_SUBSCRIBER, "--remoteQlxUri",  relay.coreA.uri(),
                                                      "--localQlxUri",     relay.coreB.uri(), "--zmqUri",
                                                      subscribeTo };
    using Refusal = std::pair<std::vector<std::string>, std::string>;  // command line, what it says
    for (const Refusal& r : { Refusal{ publisherArgv, c.publisherSays }, Refusal{ subscriberArgv, c.subscriberSays } })
    {
      const std::string& says = r.second;
      if (says.empty())
        continue;
      auto result = test_support::run(r.first, 30);
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_TRUE(contains(result.err, "--zmqUri: ")) << result.err;
      EXPECT_TRUE(contains(result.err, fill(says))) << result.err;
    }
    if (!c.publisherSays.empty() || !c.subscriberSays.empty())
      continue;

    ChildProcess publisher(publisherArgv, relay.publisherLog());
    ChildProcess subscriber(subscriberArgv, relay.subscriberLog());
    EXPECT_TRUE(relay.relaying()) << readFile(relay.publisherLog()) << readFile(relay.subscriberLog());
    for (ChildProcess* program : { &publisher, &subscriber })
    {
      program->signal(SIGINT);
      ASSERT_TRUE(program->wait(10));
      EXPECT_EQ(exitCode(program->status()), 0) << readFile(relay.publisherLog()) << readFile(relay.subscriberLog());
    }
  }
}

}  // namespace
