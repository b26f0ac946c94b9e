#ifndef TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_ANKLE_PUSHROD_TRANSMISSION_LOADER_H
#define TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_ANKLE_PUSHROD_TRANSMISSION_LOADER_H

#include <tamo_transmissions/loadable_transmission/PushrodTransmissionLoader.h>

namespace robot_transmission_interface
{
/**
 * Builds an AnklePushrodTransmission: joint roles "pitch", "roll", actuator
 * roles "left", "right". The actuators' api names choose the force path: a
 * Renishaw (encoder) api maps forces along the actuator axes, a Futek
 * (load-cell) api along the rods; an api name that is neither throws
 * std::runtime_error.
 */
class AnklePushrodTransmissionLoader : public PushrodTransmissionLoader<AnklePushrodTransmission>
{
};

}  // namespace robot_transmission_interface

#endif
