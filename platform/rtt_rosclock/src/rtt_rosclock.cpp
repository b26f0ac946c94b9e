/*
 * Reads CLOCK_REALTIME or CLOCK_MONOTONIC with clock_gettime and converts the reading to
 * ros::Time.
 */
#include <rtt_rosclock/rtt_rosclock.h>

#include <time.h>

namespace rtt_rosclock
{
namespace
{
ros::Time read(clockid_t clock)
{
  timespec ts;
  clock_gettime(clock, &ts);
  // Seconds and nanoseconds are each narrowed to the 32-bit fields ros::Time takes.
  return ros::Time(static_cast<uint32_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec));
}
}  // namespace

ros::Time host_now() { return read(CLOCK_REALTIME); }

ros::Time rtt_now() { return read(CLOCK_MONOTONIC); }
}  // namespace rtt_rosclock
