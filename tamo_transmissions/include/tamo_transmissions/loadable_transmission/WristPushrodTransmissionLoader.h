#ifndef TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_WRIST_PUSHROD_TRANSMISSION_LOADER_H
#define TAMO_TRANSMISSIONS_LOADABLE_TRANSMISSION_WRIST_PUSHROD_TRANSMISSION_LOADER_H

#include <tamo_transmissions/loadable_transmission/PushrodTransmissionLoader.h>

namespace robot_transmission_interface
{
/**
 * Builds a WristPushrodTransmission: joint roles "roll", "pitch", actuator
 * roles "top", "bottom". The side comes from the transmission's name: it
 * begins with "left"/"Left" or "right"/"Right".
 */
class WristPushrodTransmissionLoader : public PushrodTransmissionLoader<WristPushrodTransmission>
{
};

}  // namespace robot_transmission_interface

#endif
