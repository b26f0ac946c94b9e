/*
 * Tests the toolkit's data ports and event ports. It covers the three read results, keeping the
 * last written value, refused connections and their log messages, fan-out with disconnect and a
 * destroyed input, and the lock-free data object under concurrent writers and readers. It also
 * checks how event ports trigger a component's update hook. Ports are built on the stack and
 * joined with connectTo. The event tests use Gate, whose update hook blocks until open() is
 * called, so they can see what happens to triggers that arrive while a run is still in progress.
 */
#include "probes.hpp"

#include <rtt/internal/DataObjectLockFree.hpp>
#include <test_support/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using rtt_test::eventually;

TEST(Ports, ReadReportsNoDataThenNewThenOld)
{
  RTT::OutputPort<int> out("out");
  RTT::InputPort<int> in("in");
  int v = -1;
  // The write reports NotConnected, yet the value is still kept as the last written one, because a
  // port built with the one-argument constructor keeps it.
  EXPECT_EQ(RTT::NotConnected, out.write(1));
  EXPECT_EQ(1, out.getLastWrittenValue()) << "kept although unconnected";

  ASSERT_TRUE(out.connectTo(&in));
  EXPECT_TRUE(out.connected());
  EXPECT_TRUE(in.connected());
  // Connecting alone delivers nothing: read reports NoData and leaves v untouched at -1.
  EXPECT_EQ(RTT::NoData, in.read(v));
  EXPECT_EQ(-1, v);
  EXPECT_EQ(RTT::WriteSuccess, out.write(5));
  // Two writes come before one read, and the connection holds only the newest sample, so the read
  // yields 6, not 5.
  out.write(6);
  EXPECT_EQ(RTT::NewData, in.read(v));
  EXPECT_EQ(6, v) << "a data connection holds the newest sample";
  v = 0;
  // A second read with no write in between still fills v, here from 0 back to 6, and reports
  // OldData.
  EXPECT_EQ(RTT::OldData, in.read(v));
  EXPECT_EQ(6, v);
  EXPECT_EQ(6, out.getLastWrittenValue());
}

TEST(Ports, OutputWithoutKeepingHasNoLastValue)
{
  // Passing false as the second argument turns off keeping the last written value.
  RTT::OutputPort<int> out("out", false);
  out.write(3);
  int v = 0;
  // The 3 was written while keeping was off, so nothing can be retrieved; turning keeping on
  // affects only later writes, like the 4.
  EXPECT_FALSE(out.getLastWrittenValue(v));
  out.keepLastWrittenValue(true);
  out.write(4);
  EXPECT_TRUE(out.getLastWrittenValue(v));
  EXPECT_EQ(4, v);
}

TEST(Ports, ConnectionsAreRefusedForWrongTypesAndDirections)
{
  RTT::OutputPort<int> outInt("outInt");
  RTT::OutputPort<double> outDouble("outDouble");
  RTT::InputPort<int> inInt("inInt");
  RTT::InputPort<double> inDouble("inDouble");
  // Each case is one refused connection: a label for SCOPED_TRACE, the port whose connectTo is
  // called, the target (which may be null), and a text the log must contain.
  struct Case
  {
    const char* name;
    RTT::base::PortInterface* a;
    RTT::base::PortInterface* b;
    const char* message;
  };
  const Case cases[] = {
    { "int output to double input", &outInt, &inDouble, "type mismatch" },
    { "double input to int output", &inDouble, &outInt, "type mismatch" },
    { "output to output", &outInt, &outDouble, "to output port" },
    { "input to input", &inInt, &inDouble, "to input port" },
    { "to nothing", &inInt, nullptr, "to no port" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh LogCapture per case means each message check sees only that case's output.
    test_support::LogCapture log;
    EXPECT_FALSE(c.a->connectTo(c.b));
    // A refused connect must leave the calling port unconnected.
    EXPECT_FALSE(c.a->connected());
    EXPECT_FALSE(log.matching(c.message).empty());
  }
  // Connecting also works from the input side.
  EXPECT_TRUE(inInt.connectTo(&outInt)) << "an input may connect to an output";
  // Connecting the same pair again from the output side still returns true; the NewData then
  // OldData reads below show a single write arriving once.
  EXPECT_TRUE(outInt.connectTo(&inInt)) << "connecting twice keeps one connection";
  outInt.write(1);
  int v = 0;
  EXPECT_EQ(RTT::NewData, inInt.read(v));
  EXPECT_EQ(RTT::OldData, inInt.read(v));
}

TEST(Ports, FanOutDisconnectAndDestroyedInput)
{
  RTT::OutputPort<std::string> out("out");
  RTT::InputPort<std::string> a("a");
  // The port sits on the heap so that it can be destroyed while it is still connected.
  auto b = std::make_unique<RTT::InputPort<std::string>>("b");
  ASSERT_TRUE(out.connectTo(&a));
  ASSERT_TRUE(out.connectTo(b.get()));
  out.write("one");
  std::string s;
  EXPECT_EQ(RTT::NewData, a.read(s));
  EXPECT_EQ("one", s);
  EXPECT_EQ(RTT::NewData, b->read(s));

  // After the disconnect, later writes reach only b, while a keeps what it last read.
  a.disconnect();
  EXPECT_FALSE(a.connected());
  out.write("two");
  // a still yields the sample it had before the disconnect, "one", as OldData.
  EXPECT_EQ(RTT::OldData, a.read(s));
  EXPECT_EQ("one", s);
  EXPECT_EQ(RTT::NewData, b->read(s));
  EXPECT_EQ("two", s);

  b.reset();  // destroyed while connected
  // a is already disconnected, so destroying b leaves out with no connection at all, and the next
  // write reports NotConnected.
  EXPECT_FALSE(out.connected());
  EXPECT_EQ(RTT::NotConnected, out.write("three"));
}

// A sample that is wrong when torn: second is always the negation of first.
struct Pair
{
  long first = 0;
  long second = 0;
  // The padding makes each copy larger, which widens the span during which a copy is in progress.
  char pad[48] = {};
};

TEST(Ports, ConcurrentWritersAndReadersNeverSeeATornSample)
{
  // The lock-free data object is used directly, without ports, by two writer threads and three
  // reader threads.
  RTT::internal::DataObjectLockFree<Pair> data;
  std::atomic<bool> done{ false };
  std::atomic<long> torn{ 0 };
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (long i = 1; i < 200000; ++i)
      {
        Pair p;
        // Writer w writes 2i+w; for example, writer 1 at i=3 writes first 7 and second -7, so the
        // two writers never write the same value.
        p.first = i * 2 + w;
        p.second = -p.first;
        data.Set(p);
      }
    });
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      Pair p;
      // Readers spin until both writers are done; a default Pair of 0 and 0 also passes the check,
      // so a Get before any Set is not counted as torn.
      while (!done.load())
      {
        data.Get(p);
        if (p.first != -p.second)
          ++torn;
      }
    });
  // The writers are threads 0 and 1; done is set only after both are joined, so the readers keep
  // reading through every write.
  threads[0].join();
  threads[1].join();
  done = true;
  for (size_t i = 2; i < threads.size(); ++i)
    threads[i].join();
  EXPECT_EQ(0, torn.load());
}

// A component whose update hook can be held until released.
class Gate : public RTT::TaskContext
{
public:
  // Registering trigger as an event port makes each new sample wake the component.
  Gate() : RTT::TaskContext("gate") { addEventPort("trigger", in_); }
  // open() comes before stop() so that an update hook still waiting on the condition variable is
  // released.
  ~Gate() override
  {
    open();
    stop();
  }
  RTT::InputPort<int> in_;
  // runs counts completed update hooks; inside is true from entry into the hook until that run
  // completes, which lets a test see a run being held.
  std::atomic<int> runs{ 0 };
  std::atomic<bool> inside{ false };

  // Once opened, the gate stays open, so every later run passes straight through.
  void open()
  {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

protected:
  void updateHook() override
  {
    inside = true;
    std::unique_lock<std::mutex> lock(m_);
    // The predicate covers spurious wakeups, and an open() that came before the wait.
    cv_.wait(lock, [&] { return open_; });
    ++runs;
    inside = false;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(EventPorts, TriggersWhileBusyCoalesceIntoOneMoreRun)
{
  Gate gate;
  RTT::OutputPort<int> out("out");
  ASSERT_TRUE(out.connectTo(&gate.in_));
  ASSERT_TRUE(gate.start());

  // For 20 ms nothing is written, and a non-periodic component must not run.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(gate.inside) << "a non-periodic component runs only when triggered";

  out.write(0);
  // The first run is now held inside the hook, and the 50 writes below all land while it is held.
  ASSERT_TRUE(eventually([&] { return gate.inside.load(); }));
  for (int i = 1; i <= 50; ++i)
    out.write(i);  // while the first run is held
  gate.open();
  // The 50 writes made while held lead to exactly one more run, two in total; the 50 ms sleep then
  // checks that no late run follows.
  ASSERT_TRUE(eventually([&] { return gate.runs.load() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(2, gate.runs.load());

  // A write after the component is idle again starts a third run.
  out.write(99);
  ASSERT_TRUE(eventually([&] { return gate.runs.load() == 3; }));
  EXPECT_TRUE(gate.stop());
}

TEST(EventPorts, PlainPortsDoNotTriggerAndStoppedComponentsIgnoreEvents)
{
  Gate gate;
  // The gate is opened at once, so runs never block and only their count matters.
  gate.open();
  RTT::InputPort<int> plain("plain");
  // This port is added with addPort rather than addEventPort, so data arriving on it does not run
  // the update hook.
  gate.addPort("plain", plain);
  RTT::OutputPort<int> a("a"), b("b");
  ASSERT_TRUE(a.connectTo(&plain));
  ASSERT_TRUE(b.connectTo(&gate.in_));

  b.write(1);  // stopped: ignored
  ASSERT_TRUE(gate.start());
  a.write(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // After 30 ms there have been no runs, neither from the write made while stopped nor from the
  // write on the plain port.
  EXPECT_EQ(0, gate.runs.load());
  b.write(2);
  EXPECT_TRUE(eventually([&] { return gate.runs.load() == 1; }));
  EXPECT_TRUE(gate.stop());
}
