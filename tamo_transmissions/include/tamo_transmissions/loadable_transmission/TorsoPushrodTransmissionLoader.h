#ifndef TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_TORSO_PUSHROD_TRANSMISSION_LOADER_H
#define TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_TORSO_PUSHROD_TRANSMISSION_LOADER_H

#include <map>
#include <string>
#include <vector>

#include <transmission_interface/transmission_info.h>
#include <transmission_interface/transmission_loader.h>

namespace robot_transmission_interface
{
/**
 * Builds a TorsoPushrodTransmission from a transmission element with two
 * joints (roles "roll", "pitch") and two actuators (roles "left", "right").
 * The actuators' api names choose the force path: a Renishaw (encoder) api
 * maps forces along the actuator axes, a Futek (load-cell) api along the rods.
 * Descriptions that do not fit give an empty pointer after an error on the
 * logger "parser"; an api name that is neither throws std::runtime_error.
 */
class TorsoPushrodTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo& transmission_info) override;

  // Roles of both joints, and their optional reductions and offsets, in role
  // order (roll, pitch). False, logged, when a role or a number is bad.
  static bool getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                             std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                             std::map<std::string, unsigned int>& roleToJointIndex);

  // The same for the actuators (left, right).
  static bool getActuatorConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                std::vector<double>& actuatorReductions,
                                std::map<std::string, unsigned int>& roleToActuatorIndex);
};

}  // namespace robot_transmission_interface

#endif
