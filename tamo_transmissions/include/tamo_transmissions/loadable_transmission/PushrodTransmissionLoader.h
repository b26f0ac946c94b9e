#ifndef TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_PUSHROD_TRANSMISSION_LOADER_H
#define TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_PUSHROD_TRANSMISSION_LOADER_H

#include <map>
#include <string>
#include <vector>

#include <transmission_interface/transmission_info.h>
#include <transmission_interface/transmission_loader.h>

namespace robot_transmission_interface
{
class AnklePushrodTransmission;
class TorsoPushrodTransmission;
class WristPushrodTransmission;

/**
 * \brief Builds a Built pushrod transmission from a transmission element
 * with two joints and two actuators, each pair with the two roles of its
 * linkage. Descriptions that do not fit give an empty pointer after an error
 * on the logger "parser"; reductions and offsets are checked, not applied.
 */
template <class Built>
class PushrodTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  TransmissionPtr load(const transmission_interface::TransmissionInfo& transmission_info) override;

  // Roles of both joints, and their optional reductions and offsets, in role
  // order. False, logged, when a role or a number is bad.
  static bool getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                             std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                             std::map<std::string, unsigned int>& roleToJointIndex);

  // The same for the actuators.
  static bool getActuatorConfig(const transmission_interface::TransmissionInfo& transmission_info,
                                std::vector<double>& actuatorReductions,
                                std::map<std::string, unsigned int>& roleToActuatorIndex);
};

extern template class PushrodTransmissionLoader<AnklePushrodTransmission>;
extern template class PushrodTransmissionLoader<TorsoPushrodTransmission>;
extern template class PushrodTransmissionLoader<WristPushrodTransmission>;

}  // namespace robot_transmission_interface

#endif
