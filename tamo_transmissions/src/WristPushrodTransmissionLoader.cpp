/*
 * Builds a WristPushrodTransmission from a transmission description for pluginlib. load requires
 * two actuators and two joints, then actuator roles top and bottom, then a side taken from the
 * name's prefix, then joint roles roll and pitch. Any failed step returns an empty pointer, and
 * later steps are not tried. Reductions and offsets are gathered and checked by pushrod_loader but
 * are not passed to the transmission.
 */
#include <tamo_transmissions/loadable_transmission/WristPushrodTransmissionLoader.h>

#include <pluginlib/class_list_macros.hpp>
#include <ros/console.h>

#include <string>

#include <tamo_transmissions/RobotSide.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

#include "PushrodLoaderSupport.h"

namespace robot_transmission_interface
{
namespace
{
const pushrod_loader::RoleCell kJointRoles = { "roll", "pitch", "' or '" };
const pushrod_loader::RoleCell kActuatorRoles = { "top", "bottom", "' or '" };

// When text is shorter than the prefix, compare takes the whole text and differs, so "Lef" and the
// empty name both fail.
bool beginsWith(const std::string& text, const char* prefix)
{
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
}  // namespace

bool WristPushrodTransmissionLoader::getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                                    std::vector<double>& jointReductions,
                                                    std::vector<double>& jointOffsets,
                                                    std::map<std::string, unsigned int>& roleToJointIndex)
{
  return pushrod_loader::jointConfig(transmission_info, kJointRoles, jointReductions, jointOffsets, roleToJointIndex);
}

bool WristPushrodTransmissionLoader::getActuatorConfig(
    const transmission_interface::TransmissionInfo& transmission_info, std::vector<double>& actuatorReductions,
    std::map<std::string, unsigned int>& roleToActuatorIndex)
{
  return pushrod_loader::actuatorConfig(transmission_info, kActuatorRoles, actuatorReductions, roleToActuatorIndex);
}

WristPushrodTransmissionLoader::TransmissionPtr
WristPushrodTransmissionLoader::load(const transmission_interface::TransmissionInfo& transmission_info)
{
  if (!pushrod_loader::hasTwoActuatorsAndTwoJoints(transmission_info))
  {
    return TransmissionPtr();
  }
  // Reductions and offsets are checked, not applied.
  std::vector<double> actuatorReductions, jointReductions, jointOffsets;
  std::map<std::string, unsigned int> roleToActuatorIndex, roleToJointIndex;
  // Actuator roles are checked before the side and joint roles after it, so a description with
  // several faults reports the first in this order.
  if (!getActuatorConfig(transmission_info, actuatorReductions, roleToActuatorIndex))
  {
    return TransmissionPtr();
  }
  const std::string& name = transmission_info.name_;
  RobotSide::Side side;
  // Only the first letter's case varies. "LeftWrist" and "leftWrist" give LEFT, while "LEFT_wrist"
  // or "wristLeft" reach the error branch.
  if (beginsWith(name, "Left") || beginsWith(name, "left"))
  {
    side = RobotSide::LEFT;
  }
  else if (beginsWith(name, "Right") || beginsWith(name, "right"))
  {
    side = RobotSide::RIGHT;
  }
  else
  {
    ROS_ERROR_STREAM_NAMED("parser", "Cannot determine which side of robot is being referenced.");
    return TransmissionPtr();
  }
  if (!getJointConfig(transmission_info, jointReductions, jointOffsets, roleToJointIndex))
  {
    return TransmissionPtr();
  }
  // The role maps are passed as filled by the two config calls, and the new transmission is owned
  // by the returned pointer.
  return TransmissionPtr(new WristPushrodTransmission(side, roleToActuatorIndex, roleToJointIndex));
}

}  // namespace robot_transmission_interface

// Registers the loader with pluginlib as a transmission_interface::TransmissionLoader.
PLUGINLIB_EXPORT_CLASS(robot_transmission_interface::WristPushrodTransmissionLoader,
                       transmission_interface::TransmissionLoader)
