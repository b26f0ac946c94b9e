/*
 * Builds a TalvexFingerTransmission from its parsed description: the counts are checked, the four
 * joints' roles are read against TalvexFingerTransmission::roles, and the resulting role map is
 * handed to the transmission; a failed step returns an empty pointer.
 */
#include <tamo_transmissions/loadable_transmission/TalvexFingerTransmissionLoader.h>

#include <pluginlib/class_list_macros.hpp>

#include <tamo_transmissions/TalvexFingerTransmission.h>

#include "TalvexLoaderSupport.h"

namespace robot_transmission_interface
{
bool TalvexFingerTransmissionLoader::getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                                    std::vector<double>& jointReductions,
                                                    std::vector<double>& jointOffsets,
                                                    std::map<std::string, unsigned int>& roleToJointIndex)
{
  // The role names come from the transmission class, so the loader and the conversions share one
  // order.
  return talvex_loader::jointConfig(transmission_info, TalvexFingerTransmission::roles, jointReductions, jointOffsets,
                                    roleToJointIndex);
}

TalvexFingerTransmissionLoader::TransmissionPtr
TalvexFingerTransmissionLoader::load(const transmission_interface::TransmissionInfo& transmission_info)
{
  if (!talvex_loader::hasOneActuatorAndFourJoints(transmission_info))
  {
    return TransmissionPtr();
  }
  // Reductions and offsets are checked, not applied.
  std::vector<double> jointReductions, jointOffsets;
  std::map<std::string, unsigned int> roleToJointIndex;
  if (!getJointConfig(transmission_info, jointReductions, jointOffsets, roleToJointIndex))
  {
    return TransmissionPtr();
  }
  // The constructor takes the map by value, so the transmission keeps its own copy.
  return TransmissionPtr(new TalvexFingerTransmission(roleToJointIndex));
}

}  // namespace robot_transmission_interface

PLUGINLIB_EXPORT_CLASS(robot_transmission_interface::TalvexFingerTransmissionLoader,
                       transmission_interface::TransmissionLoader)
