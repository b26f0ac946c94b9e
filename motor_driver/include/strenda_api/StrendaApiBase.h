#ifndef STRENDA_API_STRENDA_API_BASE_H
#define STRENDA_API_STRENDA_API_BASE_H

#include <strenda_api/detail/StrendaApiOperations.h>

#include <string>

namespace QLX
{
class QLXClient;
}

namespace strenda_api
{
/**
 * \brief The interface of the Strenda joint motor driver APIs: the rotary
 * StrendaAPI and the linear StrendaAPI_linear_Renishaw (encoder) and
 * StrendaAPI_linear_futek (load cell).
 *
 * Subscribe binds an object to one driver's node path; every operation then
 * reads or writes that driver's fields in shared memory at the moment it is
 * called. Operations, in slot order after the destructor and Subscribe
 * (alphabetical; see detail/StrendaApiOperations.h for the full list):
 * - commands without argument: the single-field pairs (enableMotor /
 *   disableMotor, disableFaults / enableFaults, enterCalMode / exitCalMode,
 *   setBootloaderMode / clearBootloaderMode, setProcReset / clearProcReset),
 *   the composite commands (park, clearFault, positionMode, torqueMode,
 *   impedanceMode, deltaHysteresis, spaceVector) and zeroEffortCommand;
 * - field readers `get...(unsigned int&)`: a status-register bit, or a
 *   control-register bit for the ones ending in Cmd and getDisableFaults;
 * - value readers and writers: temperatures in °C and the heart beat as
 *   16-bit integers, angles, velocities, efforts and their set points as
 *   32-bit floats, all big-endian in shared memory.
 *
 * A field reader or command whose accessor is not bound throws
 * std::bad_function_call; a value operation without its resource throws
 * QLX::QLXException.
 */
class StrendaApiBase
{
public:
  virtual ~StrendaApiBase() {}

  /** \brief Binds the object to the driver at node on client. */
  virtual void Subscribe(const std::string& node, QLX::QLXClient* client) = 0;

  STRENDA_API_DECLARE_OPERATIONS(= 0)
};

}  // namespace strenda_api

#endif
