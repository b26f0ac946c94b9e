// The relay endpoints' construction, destruction and loops against real cores
// and real ZeroMQ sockets on loopback.
#include "../src/program_support.h"

#include <qlx_relay/QlxRelayPublisher.h>
#include <qlx_relay/QlxRelaySubscriber.h>
#include <qlxrelay/relay.h>

#include <test_support/free_port.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <utility>
#include <vector>

namespace
{
using qlx_utils::QlxRelayException;
using qlx_utils::QlxRelayPublisher;
using qlx_utils::QlxRelaySubscriber;
using test_support::QlxCore;

std::string loopback(int port) { return "tcp://127.0.0.1:" + std::to_string(port); }

// A URI where no core answers.
std::string deadCoreUri() { return "http://127.0.0.1:" + std::to_string(test_support::freePort()); }

// Returns what() of the exception that make() throws, or "(nothing thrown)", so that an EXPECT_EQ
// shows a missing throw in its message.
template <class F>
std::string thrownText(F make)
{
  try
  {
    make();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "(nothing thrown)";
}

// A dead core is refused before any socket binds. The local core is checked first: a subscriber
// with a live remote core but a dead local one gets the local text, and a dead remote core gets
// the "Remote" text.
TEST(RelayEndpointConstruction, RefusesAStoppedCoreBeforeAnySocketExists)
{
  QlxCore remote(QlxCore::Options::unexported());
  const int port = test_support::freePort();
  EXPECT_EQ(thrownText([&] { QlxRelayPublisher(deadCoreUri(), loopback(port), "QLXR"); }), "QLXCore is not running!");
  // The failed publisher left nothing listening on the port.
  EXPECT_FALSE(test_support::portAnswers(port));
  EXPECT_EQ(thrownText([&] { QlxRelaySubscriber(remote.uri(), loopback(port), deadCoreUri(), "QLXR"); }),
            "QLXCore is not running!");
  // Besides its text, the refusal has the type QLX::QLXException.
  EXPECT_THROW(QlxRelayPublisher(deadCoreUri(), loopback(port), "QLXR"), QLX::QLXException);

  QlxCore local(QlxCore::Options::unexported());
  EXPECT_EQ(thrownText([&] { QlxRelaySubscriber(deadCoreUri(), loopback(port), local.uri(), "QLXR"); }),
            "Remote QLXCore is not running!");
}

// The second bind on the same endpoint fails with the system's text for EADDRINUSE after the
// prefix, and a long ipc path fails at connect with ENAMETOOLONG's text.
TEST(RelayEndpointConstruction, RefusesABusyPortWithTheSystemsText)
{
  QlxCore core(QlxCore::Options::unexported());
  const std::string endpoint = loopback(test_support::freePort());
  QlxRelayPublisher first(core.uri(), endpoint, "QLXR");
  try
  {
    QlxRelayPublisher second(core.uri(), endpoint, "QLXR");
    ADD_FAILURE() << "second bind succeeded";
  }
  catch (const QlxRelayException& e)
  {
    EXPECT_STREQ(e.what(), "Error encountered binding qlx relay publisher socket: Address already in use");
  }
  // A socket path longer than a socket address holds.
  const std::string longPath = "ipc:///tmp/" + std::string(150, 'x');
  // endpointProblem accepts this ipc path, so the failure comes from ZeroMQ's connect.
  EXPECT_EQ(thrownText([&] { QlxRelaySubscriber(core.uri(), longPath, core.uri(), "QLXR"); }),
            "Error encountered connecting qlx relay subscriber socket: File name too long");
}

// The endpoints the relays take: tcp with an IPv4 address or a host name that
// resolves (to bind, also * and interface names), and ipc paths. Endpoints
// that ZeroMQ would read as others (a port taken modulo 65536, up to its
// first other character, or chosen by ZeroMQ; a source address before ';'),
// that reach no one or that would fail later with a bare system text are
// refused, saying why, before any socket binds or connects.
TEST(RelayEndpointConstruction, TakesOnlyTheEndpointsThatWorkAndSaysWhyOthersAreRefused)
{
  using qlxrelay::EndpointUse;
  // The fragment shared by the refusals of every scheme other than tcp and ipc.
  const std::string forms = "they take tcp://ADDRESS:PORT";
  // Each expectation is a fragment that the problem text must contain; an empty one means the
  // endpoint must be accepted with an empty problem.
  struct Case
  {
    std::string endpoint;
    std::string toBind;     // part of the problem, empty: accepted
    std::string toConnect;  // the same to connect
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "tcp://127.0.0.1:99999", "the port '99999' of 'tcp://127.0.0.1:99999' is not a number from 1 to 65535",
                               "the port '99999' of 'tcp://127.0.0.1:99999' is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:65536",      "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:4294986436", "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:0",          "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:*",          "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:-1",         "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:+19140",     "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:019140",     "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:19140abc",   "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1: 19140",     "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1:1.5",        "is not a number from 1 to 65535", "is not a number from 1 to 65535" },
    { "tcp://127.0.0.1",            "has no port",                     "has no port" },
    { "tcp://127.0.0.1:19140;127.0.0.2:1", "the address '127.0.0.1:19140;127.0.0.2' of",
                                           "the address '127.0.0.1:19140;127.0.0.2' of" },
    { "tcp://127.1:19140",          "the address '127.1'",             "the address '127.1'" },
    { "tcp://0x7f.1:19140",         "the address '0x7f.1'",            "the address '0x7f.1'" },
    { "tcp://256.0.0.1:19140",      "the address '256.0.0.1'",         "the address '256.0.0.1'" },
    { "tcp://:19140",               "the address ''",                  "the address ''" },
    { "tcp://[::1]:19140",          "is an IPv6 address",              "is an IPv6 address" },
    { "tcp://no-such-host.invalid:19140",
          "the host name 'no-such-host.invalid' of 'tcp://no-such-host.invalid:19140' does not resolve to an IPv4 "
          "address and names no interface",
          "the host name 'no-such-host.invalid' of 'tcp://no-such-host.invalid:19140' does not resolve to an IPv4 "
          "address" },
    { "tcp://*:19140",              "",                                "names no publisher" },
    { "tcp://lo:19140",             "",                                "'lo' of 'tcp://lo:19140' does not resolve" },
    { "tcp://localhost:19140",      "",                                "" },
    { "tcp://127.0.0.1:1",          "",                                "" },
    { "tcp://10.20.30.40:65535",    "",                                "" },
    { "ipc:///tmp/relay.sock",      "",                                "" },
    { "ipc://*",                    "names no socket path",            "names no socket path" },
    { "ipc://",                     "names no socket path",            "names no socket path" },
    { "inproc://relay",             forms,                             forms },
    { "pgm://127.0.0.1;239.192.1.1:5555", forms,                       forms },
    { "epgm://lo;239.192.1.1:5555", forms,                             forms },
    { "ws://127.0.0.1:19140",       forms,                             forms },
    { "tcpx://nowhere",             forms,                             forms },
    { "",                           forms,                             forms },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.endpoint);
    for (const auto use : { EndpointUse::Bind, EndpointUse::Connect })
    {
      const std::string& wanted = use == EndpointUse::Bind ? c.toBind : c.toConnect;
      const std::string problem = qlxrelay::endpointProblem(c.endpoint, use);
      if (wanted.empty())
        EXPECT_EQ(problem, "") << (use == EndpointUse::Bind ? "bind" : "connect");
      else
        EXPECT_NE(problem.find(wanted), std::string::npos) << problem;
    }
  }

  // A host name is bound as its address: ZeroMQ takes interface names only.
  std::string target;
  EXPECT_EQ(qlxrelay::endpointProblem("tcp://localhost:19140", EndpointUse::Bind, &target), "");
  EXPECT_EQ(target, "tcp://127.0.0.1:19140");
  EXPECT_EQ(qlxrelay::endpointProblem("tcp://localhost:19140", EndpointUse::Connect, &target), "");
  EXPECT_EQ(target, "tcp://localhost:19140");

  QlxCore core(QlxCore::Options::unexported());
  // The constructors refuse with exactly endpointProblem's text after their own prefixes, for a
  // bind and for a connect alike.
  for (const std::string endpoint : { "tcp://127.0.0.1:99999", "tcp://127.0.0.1:0", "ipc://*", "inproc://relay" })
  {
    SCOPED_TRACE(endpoint);
    EXPECT_EQ(thrownText([&] { QlxRelayPublisher(core.uri(), endpoint, "QLXR"); }),
              "Error encountered binding qlx relay publisher socket: " +
                  qlxrelay::endpointProblem(endpoint, EndpointUse::Bind));
    EXPECT_EQ(thrownText([&] { QlxRelaySubscriber(core.uri(), endpoint, core.uri(), "QLXR"); }),
              "Error encountered connecting qlx relay subscriber socket: " +
                  qlxrelay::endpointProblem(endpoint, EndpointUse::Connect));
  }
  // ZeroMQ binds what it is given.
  EXPECT_EQ(qlxrelay::boundEndpointProblem("tcp://*:19140", "tcp://0.0.0.0:19140"), "");
  // boundEndpointProblem compares the requested endpoint with the one that ZeroMQ reports bound;
  // equal ones pass.
  EXPECT_EQ(qlxrelay::boundEndpointProblem("ipc:///tmp/a", "ipc:///tmp/a"), "");
  // A port of 99999 that ZeroMQ bound as another port is reported with both endpoints.
  EXPECT_EQ(qlxrelay::boundEndpointProblem("tcp://127.0.0.1:99999", "tcp://127.0.0.1:34463"),
            "ZeroMQ listens on 'tcp://127.0.0.1:34463', not on 'tcp://127.0.0.1:99999'");
  // An ipc wildcard that ZeroMQ bound as a generated path is reported as a problem.
  EXPECT_NE(qlxrelay::boundEndpointProblem("ipc://*", "ipc://tmpX/socket"), "");
}

// Each publisher is a temporary, destroyed at the end of its statement; the next one must bind the
// same endpoint, which throws if the port is still held.
TEST(RelayEndpointConstruction, ADestroyedPublisherFreesItsPortAtOnce)
{
  QlxCore core(QlxCore::Options::unexported());
  const std::string endpoint = loopback(test_support::freePort());
  for (int i = 0; i < 3; ++i)
    QlxRelayPublisher(core.uri(), endpoint, "QLXR");
}

// The remote resource is 8 bytes of float64 and the local one 4 bytes of float32, so mirroring
// fails inside updateSharedMemoryData.
TEST(RelayEndpointConstruction, ASubscriberRefusesALocalResourceOfAnotherShapeNamingIt)
{
  QlxCore remote(QlxCore::Options::unexported()), local(QlxCore::Options::unexported());
  QLX::QLXClient(remote.uri()).createResource("/joint/angle", "float64", 0, 8, "big", "");
  QLX::QLXClient(local.uri()).createResource("/joint/angle", "float32", 0, 4, "big", "");
  test_support::LogCapture log;
  try
  {
    QlxRelaySubscriber(remote.uri(), loopback(test_support::freePort()), local.uri(), "QLXR");
    ADD_FAILURE() << "constructed";
  }
  catch (const QlxRelayException& e)
  {
    EXPECT_STREQ(e.what(), "QLX relay subscriber failed to updateSharedMemoryData!");
    // cause() carries the RelayError text, which names the resource and its local shape.
    EXPECT_NE(e.cause().find("'/joint/angle' exists locally as 4 bytes of float32"), std::string::npos) << e.cause();
  }
  // Reporting it is the catcher's: a program being stopped says nothing.
  EXPECT_TRUE(log.records().empty());
}

// Reaches the maps that the destructor works from.
class ProbedPublisher : public QlxRelayPublisher
{
public:
  using QlxRelayPublisher::QlxRelayPublisher;
  // Returns a copy, so the addresses stay readable after the publisher is destroyed.
  std::map<std::string, void*> mapped() const { return mappedFiles_; }
  // Erasing the size leaves the destructor unable to unmap that object.
  void forgetSize(const std::string& object) { fileSizes_.erase(object); }
};

// msync fails on an address that is not mapped, so success means the page is still mapped.
bool isMapped(void* address) { return ::msync(address, 1, MS_ASYNC) == 0; }

// The destructor unmaps /a and warns once, at priority 400, about /b, whose size was forgotten. /b
// stays mapped, so the test unmaps its 2 bytes itself.
TEST(RelayEndpointDestruction, UnmapsEveryFileWithItsSizeAndReportsOneWithoutASize)
{
  QlxCore core(QlxCore::Options::unexported());
  QLX::QLXClient client(core.uri());
  client.createResource("/a", "float64", 0, 8, "big", "");
  client.createResource("/b", "int16", 0, 2, "big", "");
  const std::string forgotten = client.getResourceInfo("/b").objectName;

  test_support::LogCapture log;
  auto publisher = std::make_unique<ProbedPublisher>(core.uri(), loopback(test_support::freePort()), "QLXR");
  const auto mapped = publisher->mapped();
  // One mapping for each of the two resources.
  ASSERT_EQ(mapped.size(), 2u);
  publisher->forgetSize(forgotten);
  publisher.reset();

  EXPECT_EQ(log.records(), (std::vector<test_support::LogRecord>{
                               { "orvane.QlxRelayInterface.Destructor", 400,
                                 "Shared memory file " + forgotten +
                                     " is not contained in the file map and will not be munmap'd." } }));
  for (const auto& m : mapped)
    EXPECT_EQ(isMapped(m.second), m.first == forgotten) << m.first;
  ::munmap(mapped.at(forgotten), 2);
}

// A remote core without resources leaves both endpoints with no files, so their destructors log
// nothing.
TEST(RelayEndpointDestruction, AnEndpointWithoutFilesIsDestroyedWithoutAWord)
{
  QlxCore remote(QlxCore::Options::unexported()), local(QlxCore::Options::unexported());
  test_support::LogCapture log;
  {
    const std::string endpoint = loopback(test_support::freePort());
    QlxRelayPublisher publisher(remote.uri(), endpoint, "QLXR");
    QlxRelaySubscriber subscriber(remote.uri(), endpoint, local.uri(), "QLXR");
  }
  EXPECT_TRUE(log.records().empty());
}

// A publisher whose cycles fail after a few, as a lost socket would.
class FailingPublisher : public QlxRelayPublisher
{
public:
  using QlxRelayPublisher::QlxRelayPublisher;
  void run() override
  {
    // The first three cycles send normally; the fourth throws.
    if (++cycles > 3)
      throw QlxRelayException("socket lost");
    QlxRelayPublisher::run();
  }
  int cycles = 0;
};

TEST(RelayLoops, ACycleThatFailsEndsTheLoopAsAFailureAndAStopRequestAsNone)
{
  QlxCore core(QlxCore::Options::unexported());
  test_support::LogCapture log;
  FailingPublisher publisher(core.uri(), loopback(test_support::freePort()), "QLXR");
  qlx_relay::CoreWatch watch(publisher.localClient(), nullptr);
  std::atomic<bool> stop{ false };
  const auto stopRequested = [&] { return stop.load(); };
  // A rate of 1000 gives a period of 1 ms. The loop returns true after the throwing cycle, which
  // is logged at priority 0 under the category.
  EXPECT_TRUE(qlx_relay::publishUntilStopped(publisher, 1000, watch, "test.category", stopRequested));
  // Three sends and the cycle that threw.
  EXPECT_EQ(publisher.cycles, 4);
  EXPECT_TRUE(log.contains("test.category", 0, "socket lost"));

  // A stop requested before the first cycle: no cycle, no failure.
  stop = true;
  // The same publisher, with the stop already requested: the loop runs no cycle and reports no
  // failure.
  EXPECT_FALSE(qlx_relay::publishUntilStopped(publisher, 1000, watch, "test.category", stopRequested));
  EXPECT_EQ(publisher.cycles, 4);
  const std::string endpoint = loopback(test_support::freePort());
  QlxRelaySubscriber subscriber(core.uri(), endpoint, core.uri(), "QLXR");
  // Also with the stop requested, the subscriber's loop returns false without a cycle.
  EXPECT_FALSE(qlx_relay::receiveUntilStopped(subscriber, watch, "test.category", stopRequested));
}

// An endpoint whose first cycle is cut short by a signal (ZeroMQ's EINTR):
// the stop signal, whose stop is requested at once, or another (a stopped
// relay continued), with a stop in its third cycle.
template <class Endpoint>
class Interrupted : public Endpoint
{
public:
  template <class... Args>
  Interrupted(int stopAt, std::atomic<bool>& stop, Args&&... args)
    : Endpoint(std::forward<Args>(args)...), stopAt_(stopAt), stop_(stop)
  {
  }
  void run() override
  {
    // The stop is set before the cycle runs or throws, so the loop ends after cycle stopAt_.
    if (++cycles == stopAt_)
      stop_ = true;
    if (cycles == 1)
    {
      // zmq::error_t's default constructor takes the current errno, so num() gives EINTR.
      errno = EINTR;
      throw zmq::error_t();
    }
    Endpoint::run();
  }
  int cycles = 0;

private:
  const int stopAt_;
  std::atomic<bool>& stop_;
};

// With stopAt 1, the interrupted cycle itself requests the stop. With 3, cycles 2 and 3 run
// normally, and the loop goes on past the interruption until the stop.
TEST(RelayLoops, ACycleCutShortByASignalIsNoFailureAndNoWarning)
{
  struct Case
  {
    const char* what;
    int stopAt;
  };
  const Case cases[] = {
    { "by the stop signal", 1 },
    { "by another signal", 3 },
  };
  QlxCore core(QlxCore::Options::unexported());
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::LogCapture log;
    std::atomic<bool> stop{ false };
    const auto stopRequested = [&] { return stop.load(); };
    const std::string endpoint = loopback(test_support::freePort());
    Interrupted<QlxRelayPublisher> publisher(c.stopAt, stop, core.uri(), endpoint, "QLXR");
    qlx_relay::CoreWatch watch(publisher.localClient(), nullptr);
    EXPECT_FALSE(qlx_relay::publishUntilStopped(publisher, 1000, watch, "test.category", stopRequested));
    EXPECT_EQ(publisher.cycles, c.stopAt);

    // The stop is cleared so the subscriber's loop runs; it connects to the endpoint of the
    // publisher built above.
    stop = false;
    Interrupted<QlxRelaySubscriber> subscriber(c.stopAt, stop, core.uri(), endpoint, core.uri(), "QLXR");
    // The publisher no longer sends, so each subscriber cycle after the first waits out the
    // receive timeout.
    EXPECT_FALSE(qlx_relay::receiveUntilStopped(subscriber, watch, "test.category", stopRequested));
    EXPECT_EQ(subscriber.cycles, c.stopAt);
    // No log record may contain EINTR's system text: an interruption is no warning.
    EXPECT_EQ(log.matching(zmq_strerror(EINTR)), std::vector<test_support::LogRecord>());
  }
}

// A stop that comes after the loop looked at the flag, just before the rest of
// a long period is slept: the loop sees it within its look interval (50 ms),
// not at the end of the period.
class StoppingPublisher : public QlxRelayPublisher
{
public:
  StoppingPublisher(const std::string& core, const std::string& endpoint, std::atomic<bool>& stop)
    : QlxRelayPublisher(core, endpoint, "QLXR"), stop_(stop)
  {
  }
  void run() override
  {
    QlxRelayPublisher::run();
    // Set after the send, once the loop has looked at the flag; sleepOut sees it at its next look
    // instead of sleeping the whole second.
    stop_ = true;
  }

private:
  std::atomic<bool>& stop_;
};

TEST(RelayLoops, AStopJustBeforeALongSleepEndsTheLoopWithinALookInterval)
{
  QlxCore core(QlxCore::Options::unexported());
  std::atomic<bool> stop{ false };
  StoppingPublisher publisher(core.uri(), loopback(test_support::freePort()), stop);
  qlx_relay::CoreWatch watch(publisher.localClient(), nullptr);
  const auto start = qlx_relay::Clock::now();
  // kMinRate gives a one-second period.
  EXPECT_FALSE(qlx_relay::publishUntilStopped(publisher, qlx_relay::kMinRate, watch, "test.category",
                                              [&] { return stop.load(); }));
  // A period is a second; a look interval 50 ms. Generous for a loaded machine.
  EXPECT_LT(qlx_relay::secondsSince(start), 0.5);
  // Exactly one cycle ran before the stop.
  EXPECT_EQ(publisher.messageCount(), 1u);
}

TEST(RelayLoops, StatisticsNeverDivideByAZeroElapsedTime)
{
  // Zero elapsed time gives a rate of 0 whatever the count; 10 messages over 4 s give 2.5, printed
  // with six decimals.
  EXPECT_EQ(qlx_relay::fixed6(qlx_relay::messageRate(0, 0.0)), "0.000000");
  EXPECT_EQ(qlx_relay::fixed6(qlx_relay::messageRate(5, 0.0)), "0.000000");
  EXPECT_EQ(qlx_relay::fixed6(qlx_relay::messageRate(10, 4.0)), "2.500000");
}

}  // namespace
