#ifndef TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_WRIST_PUSHROD_TRANSMISSION_LOADER_H
#define TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_WRIST_PUSHROD_TRANSMISSION_LOADER_H

#include <map>
#include <string>
#include <vector>

#include <transmission_interface/transmission_info.h>
#include <transmission_interface/transmission_loader.h>

namespace robot_transmission_interface
{
/**
 * Builds a WristPushrodTransmission from a transmission element with two
 * joints (roles "roll", "pitch") and two actuators (roles "top", "bottom").
 * The side comes from the transmission's name: it begins with "left"/"Left"
 * or "right"/"Right". Descriptions that do not fit give an empty pointer
 * after an error on the logger "parser".
 */
class WristPushrodTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo& transmission_info) override;

  // Roles of both joints, and their optional reductions and offsets, in role
  // order (roll, pitch). False, logged, when a role or a number is bad.
  static bool getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                             std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                             std::map<std::string, unsigned int>& roleToJointIndex);

  // The same for the actuators (top, bottom).
  static bool getActuatorConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                std::vector<double>& actuatorReductions,
                                std::map<std::string, unsigned int>& roleToActuatorIndex);
};

}  // namespace robot_transmission_interface

#endif
