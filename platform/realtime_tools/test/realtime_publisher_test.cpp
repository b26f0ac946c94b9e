// RealtimePublisher against a real ROS master, with real subscribers in this
// process.
#include <test_support/eventually.h>
#include <test_support/received.h>
#include <realtime_tools/realtime_publisher.h>

#include <test_support/allocation_counter.h>
#include <test_support/spinning_node_test.h>
#include <test_support/threads.h>

#include <ros/ros.h>
#include <std_msgs/Float64.h>
#include <std_msgs/Int32.h>
#include <std_msgs/Int32MultiArray.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using realtime_tools::RealtimePublisher;
using test_support::AllocationCounter;
using namespace std::chrono_literals;

namespace
{
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
  return test_support::eventually(done, std::chrono::duration<double>(timeout).count());
}

using test_support::Received;

class RealtimePublisherTest : public test_support::SpinningNodeTest
{
protected:
  RealtimePublisherTest() : SpinningNodeTest("realtime_publisher_test") {}
};

using test_support::threadCount;
}  // namespace

// Every sample that the real-time side got to fill reaches the subscriber,
// once, in order and whole: trylock never lets it overwrite a sample that is
// still waiting, and the publishing thread copies under the lock.
TEST_F(RealtimePublisherTest, EveryAcceptedSampleArrivesOnceInOrderAndWhole)
{
  Received<std_msgs::Int32MultiArray> received(*nh_, "rt_samples");
  RealtimePublisher<std_msgs::Int32MultiArray> pub(*nh_, "rt_samples", 1000);
  ASSERT_TRUE(waitFor([&] { return received.connected(); }));
  pub.lock();
  pub.msg_.data.assign(100000, 0);
  pub.unlock();

  const int samples = 200;
  int accepted = 0;
  long refused = 0;
  while (accepted < samples)
  {
    if (pub.trylock())
    {
      ++accepted;
      for (auto& v : pub.msg_.data)
        v = accepted;
      pub.unlockAndPublish();
    }
    else
    {
      ++refused;
      std::this_thread::yield();
    }
  }
  ASSERT_TRUE(waitFor([&] { return received.count() >= size_t(samples); })) << received.count();
  std::this_thread::sleep_for(50ms);  // nothing more may arrive
  auto got = received.messages();
  ASSERT_EQ(size_t(samples), got.size()) << "refused " << refused;
  for (int i = 0; i < samples; ++i)
  {
    ASSERT_EQ(100000u, got[i].data.size());
    for (int v : got[i].data)
      ASSERT_EQ(i + 1, v) << "message " << i;
  }
}

// With no publishing thread (default construction, no init) nothing takes
// the sample, which shows the turn on its own.
TEST_F(RealtimePublisherTest, TrylockSucceedsOnlyOnceTheSampleWasTaken)
{
  RealtimePublisher<std_msgs::Float64> pub;

  // unlock() releases without handing over: the sample stays free.
  ASSERT_TRUE(pub.trylock());
  pub.msg_.data = 0.5;
  pub.unlock();
  ASSERT_TRUE(pub.trylock());
  pub.msg_.data = 1.5;
  pub.unlockAndPublish();

  // Handed over and not taken: refused, again and again.
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(pub.trylock());

  // lock() takes the lock regardless; unlock() leaves the sample waiting.
  pub.lock();
  EXPECT_EQ(1.5, pub.msg_.data);
  pub.unlock();
  EXPECT_FALSE(pub.trylock());

  // Starting the thread sends the waiting sample and frees the turn. Latched,
  // so the subscriber gets it whenever it connects.
  Received<std_msgs::Float64> received(*nh_, "rt_turn");
  pub.init(*nh_, "rt_turn", 1, true);
  ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
  EXPECT_EQ(1.5, received.messages().at(0).data);
  ASSERT_TRUE(waitFor([&] { return pub.trylock(); }));
  pub.msg_.data = 2.5;
  pub.unlockAndPublish();
  ASSERT_TRUE(waitFor([&] { return received.count() == 2; }));
  EXPECT_EQ(2.5, received.messages().at(1).data);
}

TEST_F(RealtimePublisherTest, TrylockNeverWaitsForAHeldLockAndLockDoes)
{
  RealtimePublisher<std_msgs::Float64> pub(*nh_, "rt_held", 1);
  std::promise<void> held, release;
  std::thread holder([&] {
    pub.lock();
    held.set_value();
    release.get_future().wait();
    pub.msg_.data = 7.0;
    pub.unlock();
  });
  held.get_future().wait();

  auto tried = std::async(std::launch::async, [&] { return pub.trylock(); });
  ASSERT_EQ(std::future_status::ready, tried.wait_for(10s)) << "trylock blocked on a held lock";
  EXPECT_FALSE(tried.get());

  auto locked = std::async(std::launch::async, [&] {
    pub.lock();
    double seen = pub.msg_.data;
    pub.unlock();
    return seen;
  });
  EXPECT_EQ(std::future_status::timeout, locked.wait_for(100ms)) << "lock() did not wait for the holder";
  release.set_value();
  ASSERT_EQ(std::future_status::ready, locked.wait_for(10s));
  EXPECT_EQ(7.0, locked.get());
  holder.join();

  EXPECT_TRUE(pub.trylock());
  pub.unlock();
}

TEST_F(RealtimePublisherTest, OneThreadPerPublisherJoinedAndUnadvertisedOnDestruction)
{
  Received<std_msgs::Float64> onA(*nh_, "rt_life_a");
  Received<std_msgs::Float64> onB(*nh_, "rt_life_b");
  const size_t base = threadCount();

  auto a = std::make_unique<RealtimePublisher<std_msgs::Float64>>(*nh_, "rt_life_a", 1);
  auto b = std::make_unique<RealtimePublisher<std_msgs::Float64>>(*nh_, "rt_life_b", 1);
  EXPECT_EQ(base + 2, threadCount());
  ASSERT_TRUE(waitFor([&] { return onA.connected() && onB.connected(); }));

  // a is idle; b is destroyed with a sample waiting (its thread may or may
  // not have taken it): neither destructor may hang.
  ASSERT_TRUE(b->trylock());
  b->unlockAndPublish();
  b.reset();
  EXPECT_TRUE(waitFor([&] { return threadCount() == base + 1; })) << threadCount();
  EXPECT_TRUE(waitFor([&] { return !onB.connected(); }));
  EXPECT_TRUE(onA.connected());

  a.reset();
  EXPECT_TRUE(waitFor([&] { return threadCount() == base; })) << threadCount();
  EXPECT_TRUE(waitFor([&] { return !onA.connected(); }));
}

// The real-time side's calls allocate nothing: copying, serialising and
// sending happen in the publishing thread.
TEST_F(RealtimePublisherTest, RealtimeSideAllocatesNothing)
{
  Received<std_msgs::Int32MultiArray> received(*nh_, "rt_alloc");
  RealtimePublisher<std_msgs::Int32MultiArray> pub(*nh_, "rt_alloc", 1);
  ASSERT_TRUE(waitFor([&] { return received.connected(); }));
  pub.lock();
  pub.msg_.data.assign(64, 0);
  pub.unlock();

  // The counter sees an allocation when there is one.
  AllocationCounter::reset();
  {
    AllocationCounter::Scope counting;
    AllocationCounter::allocateOnce();
  }
  ASSERT_EQ(1, AllocationCounter::allocations());

  int accepted = 0;
  AllocationCounter::reset();
  for (int cycle = 0; cycle < 2000 && accepted < 50; ++cycle)
  {
    {
      AllocationCounter::Scope counting;
      if (pub.trylock())
      {
        ++accepted;
        for (auto& v : pub.msg_.data)
          v = accepted;
        pub.unlockAndPublish();
      }
    }
    std::this_thread::sleep_for(200us);
  }
  EXPECT_EQ(0, AllocationCounter::allocations());
  ASSERT_GT(accepted, 0);
  EXPECT_TRUE(waitFor([&] { return received.count() > 0; }));
}

namespace
{
// A publisher of std_msgs/Int32 values whose accepted samples count 1, 2, 3
// and so on, with a subscriber that keeps what arrives.
struct CountingPublisher
{
  CountingPublisher(ros::NodeHandle& nh, const std::string& topic)
    : received(nh, topic), publisher(std::make_unique<RealtimePublisher<std_msgs::Int32>>(nh, topic, 1000))
  {
  }
  // One cycle's offer; true when the sample was accepted.
  bool offer()
  {
    if (!publisher->trylock())
      return false;
    publisher->msg_.data = ++accepted;
    publisher->unlockAndPublish();
    return true;
  }
  // Every accepted sample arrived, once and in order, and nothing else did.
  void expectAllArrived()
  {
    SCOPED_TRACE(received.subscriber().getTopic());
    ASSERT_TRUE(waitFor([&] { return received.count() >= size_t(accepted); })) << received.count();
    std::this_thread::sleep_for(50ms);  // nothing more may arrive
    auto got = received.messages();
    ASSERT_EQ(size_t(accepted), got.size());
    for (int i = 0; i < accepted; ++i)
      ASSERT_EQ(i + 1, got[i].data) << "message " << i;
  }

  Received<std_msgs::Int32> received;
  std::unique_ptr<RealtimePublisher<std_msgs::Int32>> publisher;
  int accepted = 0;
};
}  // namespace

// Several publishers offered samples each cycle, as a control loop does: at a
// steady pace, after pauses long enough for the publishing threads to fall
// asleep, and while publishers stop one by one (the thread that polls for the
// others among them). Every accepted sample arrives exactly once, in order,
// with its own value.
TEST_F(RealtimePublisherTest, SamplesOfSeveralPublishersArriveAcrossPacesPausesAndStops)
{
  std::vector<std::unique_ptr<CountingPublisher>> pubs;
  for (const char* topic : { "rt_many_a", "rt_many_b", "rt_many_c" })
    pubs.push_back(std::make_unique<CountingPublisher>(*nh_, topic));
  ASSERT_TRUE(waitFor([&] {
    for (auto& p : pubs)
      if (!p->received.connected())
        return false;
    return true;
  }));

  auto cycles = [&](int n, std::chrono::microseconds period, size_t from) {
    for (int i = 0; i < n; ++i)
    {
      for (size_t k = from; k < pubs.size(); ++k)
        pubs[k]->offer();
      std::this_thread::sleep_for(period);
    }
  };

  // A steady loop at about 1 kHz, then one at about 200 Hz.
  cycles(300, 1000us, 0);
  cycles(60, 5000us, 0);
  // Pauses past the point where the publishing thread sleeps until woken.
  for (int i = 0; i < 3; ++i)
  {
    std::this_thread::sleep_for(80ms);
    cycles(1, 0us, 0);
    for (auto& p : pubs)
      ASSERT_TRUE(waitFor([&] { return p->received.count() == size_t(p->accepted); })) << "after a pause";
  }
  // Stopping publishers one by one while the others keep going.
  for (size_t stopped = 0; stopped + 1 < pubs.size(); ++stopped)
  {
    pubs[stopped]->expectAllArrived();
    pubs[stopped]->publisher.reset();
    cycles(100, 1000us, stopped + 1);
  }
  pubs.back()->expectAllArrived();
  for (auto& p : pubs)
    EXPECT_GT(p->accepted, 50);
}

// A sample handed over just as the publishing thread decides to sleep for
// want of samples is never left behind: pauses swept across that moment,
// each followed by one sample that must arrive before the next pause.
TEST_F(RealtimePublisherTest, SampleHandedOverAsThePublishingThreadFallsAsleepArrives)
{
  CountingPublisher pub(*nh_, "rt_sleep_race");
  ASSERT_TRUE(waitFor([&] { return pub.received.connected(); }));
  for (int pauseMs = 40; pauseMs <= 70; ++pauseMs)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    ASSERT_TRUE(pub.offer()) << "the previous sample still waits";
    ASSERT_TRUE(waitFor([&] { return pub.received.count() == size_t(pub.accepted); }))
        << "sample " << pub.accepted << " after a pause of " << pauseMs << " ms";
  }
  pub.expectAllArrived();
}
