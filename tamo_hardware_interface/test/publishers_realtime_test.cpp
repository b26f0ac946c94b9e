// What a publisher's cycle costs on the control path. This is the program's
// one source with the allocation and lock counters (they replace operator new
// and the POSIX lock functions).
#include "publisher_harness.h"

#include <test_support/allocation_counter.h>
#include <test_support/lock_counter.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using test_support::AllocationCounter;
using test_support::LockCounter;

namespace publishers_test
{
// On the control path a cycle costs one try of the sample's lock: no lock
// that may wait and no allocation, whether the cycle is accepted or
// dropped. Long names, since a short string is kept without allocating.
TEST_F(PublishersTest, PublishTriesOneLockAndAllocatesNothing)
{
  const std::vector<std::string> items = { "right_ankle_pitch_joint_sensor", "left_ankle_pitch_joint_sensor" };

  // The counters see what they count.
  AllocationCounter::reset();
  LockCounter::reset();
  {
    AllocationCounter::Scope allocations;
    LockCounter::Scope locks;
    std::mutex m;
    AllocationCounter::allocateOnce();
    m.lock();
    m.unlock();
    if (m.try_lock())
      m.unlock();
  }
  ASSERT_EQ(1, AllocationCounter::allocations());
  ASSERT_EQ(1, LockCounter::waitingLocks());
  ASSERT_EQ(1, LockCounter::tryLocks());

  for (Kind kind : kAllKinds)
  {
    SCOPED_TRACE(::testing::Message() << kind);
    auto h = connectedHarness(kind, items);
    h->setValues(1);
    h->setSample(items);

    // The list is built before, as the control cycle's lists are.
    const std::function<void(const ros::Time&)> cycle = h->prebuiltCycle(items);
    ASSERT_TRUE(cycle);

    AllocationCounter::reset();
    LockCounter::reset();
    const int cycles = 200;
    for (int i = 0; i < cycles; ++i)
    {
      const ros::Time t(400, i);
      {
        AllocationCounter::Scope allocations;
        LockCounter::Scope locks;
        cycle(t);
      }
      // Mostly accepted, with a few back-to-back cycles that meet a waiting
      // sample.
      if (i % 10 != 0)
        std::this_thread::sleep_for(200us);
    }
    EXPECT_EQ(0, AllocationCounter::allocations());
    EXPECT_EQ(0, LockCounter::waitingLocks());
    EXPECT_EQ(cycles, LockCounter::tryLocks());
    ASSERT_TRUE(h->waitReceived(1));
  }
}

}  // namespace publishers_test
