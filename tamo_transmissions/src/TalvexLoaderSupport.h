// Steps shared by the forearm and finger transmission loaders.
#ifndef TAMO_TRANSMISSIONS_TALVEX_LOADER_SUPPORT_H
#define TAMO_TRANSMISSIONS_TALVEX_LOADER_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include <transmission_interface/transmission_info.h>

namespace robot_transmission_interface
{
namespace talvex_loader
{
// The dimension checks: exactly one actuator, then exactly four joints; false
// after the failing check's message.
bool hasOneActuatorAndFourJoints(const transmission_interface::TransmissionInfo& info);

// The four joints' roles, which must be the four of roles (in actuator value
// order) and all differ, then their reductions and offsets in role order.
// roleToJointIndex gets each role's joint position. False after the message
// of the first failing check.
bool jointConfig(const transmission_interface::TransmissionInfo& info, const std::string (&roles)[4],
                 std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                 std::map<std::string, unsigned int>& roleToJointIndex);

}  // namespace talvex_loader
}  // namespace robot_transmission_interface

#endif
