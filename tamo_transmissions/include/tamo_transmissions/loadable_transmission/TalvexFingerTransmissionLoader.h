#ifndef TAMO_TRANSMISSIONS_TALVEX_FINGER_TRANSMISSION_LOADER_H
#define TAMO_TRANSMISSIONS_TALVEX_FINGER_TRANSMISSION_LOADER_H

#include <map>
#include <string>
#include <vector>

#include <transmission_interface/transmission_info.h>
#include <transmission_interface/transmission_loader.h>

namespace robot_transmission_interface
{
/**
 * Builds a TalvexFingerTransmission from a transmission with one actuator and
 * four joints of roles "indexFingerPitch1", "middleFingerPitch1",
 * "pinkyPitch1" and "thumbPitch2". A description that does not fit gives an
 * empty pointer and an error on the logger "parser"; reductions and offsets
 * are checked, not applied.
 */
class TalvexFingerTransmissionLoader : public transmission_interface::TransmissionLoader
{
public:
  ~TalvexFingerTransmissionLoader() override {}

  TransmissionPtr load(const transmission_interface::TransmissionInfo& transmission_info) override;

  // The joints' roles, all different; reductions and offsets in role order.
  static bool getJointConfig(const transmission_interface::TransmissionInfo& transmission_info,
                             std::vector<double>& jointReductions, std::vector<double>& jointOffsets,
                             std::map<std::string, unsigned int>& roleToJointIndex);
};

}  // namespace robot_transmission_interface

#endif
