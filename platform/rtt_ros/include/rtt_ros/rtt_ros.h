#ifndef RTT_ROS_RTT_ROS_H
#define RTT_ROS_RTT_ROS_H

#include <string>

namespace rtt_ros
{
// Loads the OROCOS component libraries of a ROS package, so that its
// component types can be loaded by name. The package must be on the ROS
// package path; its libraries are looked up in lib/orocos/gnulinux/<package>/
// under every CMAKE_PREFIX_PATH entry and under the package's own directory
// (see README.md). False, with a report, when the package is not found or
// has no component library that loads.
bool import(const std::string& package);
}  // namespace rtt_ros

#endif
