/*
 * Loads the Talvex forearm transmission as a pluginlib TransmissionLoader plugin. load first
 * requires one actuator and four joints. It then takes the robot side from the transmission's name
 * and checks the joints' roles, reductions and offsets through the shared talvex_loader helpers.
 * Finally it builds a TalvexForearmTransmission from the side and the role-to-joint map. Any
 * failed step returns an empty TransmissionPtr, after the helper that failed has logged its
 * reason.
 */
#include <tamo_transmissions/loadable_transmission/TalvexForearmTransmissionLoader.h>

#include <pluginlib/class_list_macros.hpp>

#include <tamo_transmissions/RobotSide.h>
#include <tamo_transmissions/TalvexForearmTransmission.h>

#include "PushrodLoaderSupport.h"
#include "TalvexLoaderSupport.h"

namespace robot_transmission_interface
{
namespace
{
// These four roles set the order in which jointConfig fills the reductions and offsets. Each of
// the transmission's four joints must name a different one of them.
const std::string kRoles[4] = { "wristRoll", "wristPitch", "thumbRoll", "thumbPitch1" };
}  // namespace

bool TalvexForearmTransmissionLoader::getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                                     std::vector<double>& jointReductions,
                                                     std::vector<double>& jointOffsets,
                                                     std::map<std::string, unsigned int>& roleToJointIndex)
{
  return talvex_loader::jointConfig(transmission_info, kRoles, jointReductions, jointOffsets, roleToJointIndex);
}

TalvexForearmTransmissionLoader::TransmissionPtr
TalvexForearmTransmissionLoader::load(const transmission_interface::TransmissionInfo& transmission_info)
{
  if (!talvex_loader::hasOneActuatorAndFourJoints(transmission_info))
  {
    return TransmissionPtr();
  }
  RobotSide::Side side;
  // The side is parsed from the transmission's name, not from its joints or actuators. A name that
  // sideFromName cannot read fails the load.
  if (!pushrod_loader::sideFromName(transmission_info.name_, side))
  {
    return TransmissionPtr();
  }
  // Reductions and offsets are checked, not applied.
  std::vector<double> jointReductions, jointOffsets;
  std::map<std::string, unsigned int> roleToJointIndex;
  // Fills roleToJointIndex with each role's position in transmission_info.joints_. For example,
  // thumbRoll maps to 2 when the third joint has that role.
  if (!getJointConfig(transmission_info, jointReductions, jointOffsets, roleToJointIndex))
  {
    return TransmissionPtr();
  }
  return TransmissionPtr(new TalvexForearmTransmission(side, roleToJointIndex));
}

}  // namespace robot_transmission_interface

// Registers the class so pluginlib can create it by name as a
// transmission_interface::TransmissionLoader.
PLUGINLIB_EXPORT_CLASS(robot_transmission_interface::TalvexForearmTransmissionLoader,
                       transmission_interface::TransmissionLoader)
