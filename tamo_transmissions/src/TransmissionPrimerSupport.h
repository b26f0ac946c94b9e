// What the transmission primer's sources share: its log stream, its stop, and
// the lock held while a limb is written.
#ifndef TAMO_TRANSMISSIONS_TRANSMISSION_PRIMER_SUPPORT_H
#define TAMO_TRANSMISSIONS_TRANSMISSION_PRIMER_SUPPORT_H

#include <mutex>
#include <string>

#include <ros/console.h>

#include <transmission_interface/transmission_info.h>

#define PRIMER_LOG(level, args) ROS_LOG_STREAM(::ros::console::levels::level, "ros.tamo_transmissions", args)

namespace robot_transmission_interface
{
namespace primer
{
// Logs the message as an error and throws TransmissionPrimerStop with it.
[[noreturn]] void stop(const std::string& message);

// Held while a limb is written; once TransmissionPrimer::stopWriting was
// called, waits for the end of the process instead.
std::unique_lock<std::mutex> lockForWriting();

// A transmission of one of the pushrod loaders, whose actuators the primer is
// there to seed.
bool isPushrodTransmission(const transmission_interface::TransmissionInfo& transmission);

}  // namespace primer
}  // namespace robot_transmission_interface

#endif
