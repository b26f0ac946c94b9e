// Steps shared by the pushrod transmission loaders.
#ifndef TAMO_TRANSMISSIONS_PUSHROD_LOADER_SUPPORT_H
#define TAMO_TRANSMISSIONS_PUSHROD_LOADER_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include <tamo_transmissions/RobotSide.h>
#include <transmission_interface/transmission_info.h>

namespace robot_transmission_interface
{
namespace pushrod_loader
{
// The two roles that a transmission's joints (or actuators) take; role
// position 0 is the first. The joiner stands between the two in the
// invalid-role message.
struct RoleCell
{
  const char* first;
  const char* second;
  const char* joiner;
};

// Both joints' roles, reductions and offsets (see the loaders' getJointConfig).
bool jointConfig(const transmission_interface::TransmissionInfo& info, const RoleCell& roles,
                 std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                 std::map<std::string, unsigned int>& roleToJointIndex);

// Both actuators' roles and reductions (see the loaders' getActuatorConfig).
bool actuatorConfig(const transmission_interface::TransmissionInfo& info, const RoleCell& roles,
                    std::vector<double>& actuatorReductions, std::map<std::string, unsigned int>& roleToActuatorIndex);

// The two dimension checks, actuators first; false after the check's message.
bool hasTwoActuatorsAndTwoJoints(const transmission_interface::TransmissionInfo& info);

// The force path of one ankle or torso actuator from its api name: true for
// load cells (Futek), false for encoders (Renishaw). Logs the choice under
// category; throws std::runtime_error for neither, and the attribute reader's
// std::runtime_error for a missing api name. linkage is "ankle" or "torso".
bool usesLoadCells(const transmission_interface::ActuatorInfo& actuator, const std::string& category,
                   const std::string& linkage);

// The robot side from a wrist's or forearm's transmission name, which begins
// with "Left" or "left" (LEFT), or "Right" or "right" (RIGHT). False, logged,
// for a name that begins with neither.
bool sideFromName(const std::string& name, RobotSide::Side& side);

}  // namespace pushrod_loader
}  // namespace robot_transmission_interface

#endif
