/*
 * Checks that nextHeartBeat adds one to a signed 32-bit count and wraps from the largest value to
 * the smallest.
 */
#include <tamo_controller_manager_rtt/heart_beat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(HeartBeat, CountsUpAndWrapsFromTheLargestToTheSmallest)
{
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case
  {
    std::int32_t before;
    std::int32_t after;
  };
  // Each pair is a beat and the one after it; kMax to kMin is the wrap.
  const Case cases[] = { { 0, 1 }, { 41, 42 }, { kMax - 1, kMax }, { kMax, kMin }, { kMin, kMin + 1 }, { -1, 0 } };
  for (const auto& c : cases)
    EXPECT_EQ(c.after, tamo_controller_manager_rtt::nextHeartBeat(c.before)) << c.before;
}
