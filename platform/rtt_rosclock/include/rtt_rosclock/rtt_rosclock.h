#ifndef RTT_ROSCLOCK_RTT_ROSCLOCK_H
#define RTT_ROSCLOCK_RTT_ROSCLOCK_H

#include <ros/time.h>

namespace rtt_rosclock
{
// The host's wall clock (CLOCK_REALTIME): seconds since the Unix epoch, the
// time base of ROS time stamps when no simulated clock runs.
ros::Time host_now();

// The RTT clock: the monotonic clock (CLOCK_MONOTONIC), which never jumps.
// Differences of two readings are intervals; the readings themselves count
// from an arbitrary start (the boot).
ros::Time rtt_now();
}  // namespace rtt_rosclock

#endif
