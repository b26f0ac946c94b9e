/*
 * Checks each clock against its std::chrono counterpart to within half a second, and checks that
 * the RTT clock never decreases and advances across a sleep.
 */
#include <rtt_rosclock/rtt_rosclock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
// Seconds since each clock's epoch, for comparing with ros::Time::toSec().
double seconds(std::chrono::system_clock::time_point t)
{
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
double seconds(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
}  // namespace

// Each clock reads the same time base as its std::chrono counterpart.
TEST(RosClock, HostIsTheWallClockAndRttIsTheMonotonicClock)
{
  const double wall = seconds(std::chrono::system_clock::now());
  const double mono = seconds(std::chrono::steady_clock::now());
  EXPECT_NEAR(wall, rtt_rosclock::host_now().toSec(), 0.5);
  EXPECT_NEAR(mono, rtt_rosclock::rtt_now().toSec(), 0.5);
}

TEST(RosClock, RttClockNeverGoesBack)
{
  ros::Time last = rtt_rosclock::rtt_now();
  // Ten thousand back-to-back readings must never decrease; equal readings are allowed.
  for (int i = 0; i < 10000; ++i)
  {
    ros::Time now = rtt_rosclock::rtt_now();
    ASSERT_GE(now, last);
    last = now;
  }
  ros::Time a = rtt_rosclock::rtt_now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A 20 ms sleep must show at least 19 ms, a margin of 1 ms below the sleep.
  EXPECT_GE((rtt_rosclock::rtt_now() - a).toSec(), 0.019);
}
