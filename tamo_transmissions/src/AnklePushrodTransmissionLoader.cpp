/*
 * Turns a transmission element into an AnklePushrodTransmission for pluginlib. load first requires
 * two actuators and two joints, then reads the actuator roles and reductions, then the joint
 * roles, reductions and offsets, through the shared helpers with the ankle's role names. The
 * actuators' api names then choose between the load-cell and the actuator-axis force path, and the
 * transmission is built from the two role maps alone. Any failed step gives an empty pointer.
 */
#include <tamo_transmissions/loadable_transmission/AnklePushrodTransmissionLoader.h>

#include <pluginlib/class_list_macros.hpp>

#include <tamo_transmissions/AnklePushrodTransmission.h>

#include "PushrodLoaderSupport.h"

namespace robot_transmission_interface
{
namespace
{
const pushrod_loader::RoleCell kJointRoles = { "pitch", "roll", "' or '" };
const pushrod_loader::RoleCell kActuatorRoles = { "left", "right", "', or '" };
const char* const kCategory = "orvane.AnklePushrodTransmissionLoader.load";
}  // namespace

bool AnklePushrodTransmissionLoader::getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                                    std::vector<double>& jointReductions,
                                                    std::vector<double>& jointOffsets,
                                                    std::map<std::string, unsigned int>& roleToJointIndex)
{
  return pushrod_loader::jointConfig(transmission_info, kJointRoles, jointReductions, jointOffsets, roleToJointIndex);
}

bool AnklePushrodTransmissionLoader::getActuatorConfig(
    const transmission_interface::TransmissionInfo& transmission_info, std::vector<double>& actuatorReductions,
    std::map<std::string, unsigned int>& roleToActuatorIndex)
{
  return pushrod_loader::actuatorConfig(transmission_info, kActuatorRoles, actuatorReductions, roleToActuatorIndex);
}

AnklePushrodTransmissionLoader::TransmissionPtr
AnklePushrodTransmissionLoader::load(const transmission_interface::TransmissionInfo& transmission_info)
{
  if (!pushrod_loader::hasTwoActuatorsAndTwoJoints(transmission_info))
  {
    return TransmissionPtr();
  }
  // Reductions and offsets are checked, not applied.
  std::vector<double> actuatorReductions, jointReductions, jointOffsets;
  std::map<std::string, unsigned int> roleToActuatorIndex, roleToJointIndex;
  // Short-circuit: when the actuator configuration fails, the joint configuration is not read, so
  // only the actuator's error is logged.
  if (!getActuatorConfig(transmission_info, actuatorReductions, roleToActuatorIndex) ||
      !getJointConfig(transmission_info, jointReductions, jointOffsets, roleToJointIndex))
  {
    return TransmissionPtr();
  }
  // Each actuator decides anew: the last listed one wins.
  bool useFutek = false;
  // Every actuator is still passed to usesLoadCells; with a Futek api listed first and a Renishaw
  // api second, the result is the actuator-axis path.
  for (const transmission_interface::ActuatorInfo& actuator : transmission_info.actuators_)
  {
    useFutek = pushrod_loader::usesLoadCells(actuator, kCategory, "ankle");
  }
  // The reductions and offsets read above go no further; only the role maps reach the
  // transmission, and this constructor fixes useJacobian to true.
  return TransmissionPtr(new AnklePushrodTransmission(roleToActuatorIndex, roleToJointIndex, useFutek));
}

}  // namespace robot_transmission_interface

// Registers the class under the TransmissionLoader base so that pluginlib can create it by name.
PLUGINLIB_EXPORT_CLASS(robot_transmission_interface::AnklePushrodTransmissionLoader,
                       transmission_interface::TransmissionLoader)
