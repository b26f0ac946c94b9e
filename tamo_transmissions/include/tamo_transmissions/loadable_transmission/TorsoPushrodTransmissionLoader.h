#ifndef TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_TORSO_PUSHROD_TRANSMISSION_LOADER_H
#define TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_TORSO_PUSHROD_TRANSMISSION_LOADER_H

#include <tamo_transmissions/loadable_transmission/PushrodTransmissionLoader.h>

namespace robot_transmission_interface
{
/**
 * Builds a TorsoPushrodTransmission: joint roles "roll", "pitch", actuator
 * roles "left", "right"; the force path from the actuators' api names, as
 * the ankle's loader chooses it.
 */
class TorsoPushrodTransmissionLoader : public PushrodTransmissionLoader<TorsoPushrodTransmission>
{
};

}  // namespace robot_transmission_interface

#endif
