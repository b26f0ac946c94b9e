/*
 * Defines the one loader template behind the ankle, torso and wrist pushrod transmissions and
 * registers the three instantiations as ros_control transmission loader plugins. The Linkage
 * specialisations hold what differs per built type, and getJointConfig and getActuatorConfig pass
 * their role cells to the shared helpers. load chains the dimension check, the actuator roles, the
 * joint roles (after the side, for the wrist) and, for ankle and torso, the force-path choice,
 * then builds the transmission from the two role maps. A failed check returns an empty pointer,
 * while an unknown api name throws.
 */
#include <tamo_transmissions/loadable_transmission/AnklePushrodTransmissionLoader.h>
#include <tamo_transmissions/loadable_transmission/TorsoPushrodTransmissionLoader.h>
#include <tamo_transmissions/loadable_transmission/WristPushrodTransmissionLoader.h>

#include <pluginlib/class_list_macros.hpp>

#include <type_traits>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/RobotSide.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

#include "PushrodLoaderSupport.h"

namespace robot_transmission_interface
{
namespace
{
// What tells the three loaders apart: the roles (with the joiner of their
// invalid-role message) and, for the ankle and torso, where the force-path
// choice is logged and how the linkage is named in an invalid api message.
template <class Built>
struct Linkage;

template <>
struct Linkage<AnklePushrodTransmission>
{
  // The first name takes role position 0, which orders the reduction and offset vectors: pitch
  // here, roll for the torso and wrist. The joiner only shapes the invalid-role message.
  static constexpr pushrod_loader::RoleCell joints = { "pitch", "roll", "' or '" };
  static constexpr pushrod_loader::RoleCell actuators = { "left", "right", "', or '" };
  // category and name reach only usesLoadCells; the wrist specialisation has neither, which
  // compiles because the wrist's branch of load never names them.
  static constexpr const char* category = "orvane.AnklePushrodTransmissionLoader.load";
  static constexpr const char* name = "ankle";
};

template <>
struct Linkage<TorsoPushrodTransmission>
{
  static constexpr pushrod_loader::RoleCell joints = { "roll", "pitch", "' or '" };
  static constexpr pushrod_loader::RoleCell actuators = { "left", "right", "' or '" };
  static constexpr const char* category = "orvane.TorsoPushrodTransmissionLoader.load";
  static constexpr const char* name = "torso";
};

template <>
struct Linkage<WristPushrodTransmission>
{
  static constexpr pushrod_loader::RoleCell joints = { "roll", "pitch", "' or '" };
  static constexpr pushrod_loader::RoleCell actuators = { "top", "bottom", "' or '" };
};
}  // namespace

template <class Built>
bool PushrodTransmissionLoader<Built>::getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                                      std::vector<double>& jointReductions,
                                                      std::vector<double>& jointOffsets,
                                                      std::map<std::string, unsigned int>& roleToJointIndex)
{
  return pushrod_loader::jointConfig(transmission_info, Linkage<Built>::joints, jointReductions, jointOffsets,
                                     roleToJointIndex);
}

template <class Built>
bool PushrodTransmissionLoader<Built>::getActuatorConfig(
    const transmission_interface::TransmissionInfo& transmission_info, std::vector<double>& actuatorReductions,
    std::map<std::string, unsigned int>& roleToActuatorIndex)
{
  return pushrod_loader::actuatorConfig(transmission_info, Linkage<Built>::actuators, actuatorReductions,
                                        roleToActuatorIndex);
}

// The ankle and torso check the actuators, the joints, then the api names;
// the wrist the actuators, its side, then the joints.
template <class Built>
typename PushrodTransmissionLoader<Built>::TransmissionPtr
PushrodTransmissionLoader<Built>::load(const transmission_interface::TransmissionInfo& transmission_info)
{
  // The helpers called below repeat these checks for their own callers.
  if (!pushrod_loader::hasTwoActuatorsAndTwoJoints(transmission_info))
  {
    return TransmissionPtr();
  }
  // Reductions and offsets are checked, not applied.
  std::vector<double> actuatorReductions, jointReductions, jointOffsets;
  std::map<std::string, unsigned int> roleToActuatorIndex, roleToJointIndex;
  // Actuator roles are read before any joint data, so an actuator fault is reported first.
  if (!getActuatorConfig(transmission_info, actuatorReductions, roleToActuatorIndex))
  {
    return TransmissionPtr();
  }
  // if constexpr keeps the discarded branch from being instantiated, so the wrist needs no
  // category, name or three-argument constructor.
  if constexpr (std::is_same<Built, WristPushrodTransmission>::value)
  {
    RobotSide::Side side;
    // Short-circuits: a name with no side prefix stops load before the joint roles are read.
    if (!pushrod_loader::sideFromName(transmission_info.name_, side) ||
        !getJointConfig(transmission_info, jointReductions, jointOffsets, roleToJointIndex))
    {
      return TransmissionPtr();
    }
    return TransmissionPtr(new WristPushrodTransmission(side, roleToActuatorIndex, roleToJointIndex));
  }
  else
  {
    if (!getJointConfig(transmission_info, jointReductions, jointOffsets, roleToJointIndex))
    {
      return TransmissionPtr();
    }
    // Each actuator decides anew: the last listed one wins.
    bool useFutek = false;
    // Example: actuators listed Futek then Renishaw give useFutek false. A throw from any actuator
    // ends load with no transmission built.
    for (const transmission_interface::ActuatorInfo& actuator : transmission_info.actuators_)
    {
      useFutek = pushrod_loader::usesLoadCells(actuator, Linkage<Built>::category, Linkage<Built>::name);
    }
    return TransmissionPtr(new Built(roleToActuatorIndex, roleToJointIndex, useFutek));
  }
}

// The template's member definitions live in this file, so each built type's loader is instantiated
// here.
template class PushrodTransmissionLoader<AnklePushrodTransmission>;
template class PushrodTransmissionLoader<TorsoPushrodTransmission>;
template class PushrodTransmissionLoader<WristPushrodTransmission>;

}  // namespace robot_transmission_interface

PLUGINLIB_EXPORT_CLASS(robot_transmission_interface::AnklePushrodTransmissionLoader,
                       transmission_interface::TransmissionLoader)
PLUGINLIB_EXPORT_CLASS(robot_transmission_interface::TorsoPushrodTransmissionLoader,
                       transmission_interface::TransmissionLoader)
PLUGINLIB_EXPORT_CLASS(robot_transmission_interface::WristPushrodTransmissionLoader,
                       transmission_interface::TransmissionLoader)
