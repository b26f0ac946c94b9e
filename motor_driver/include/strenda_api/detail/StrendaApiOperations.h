/*
 * Keeps the driver classes' override declarations in step with StrendaApiBase through a single
 * list. STRENDA_API_OPERATIONS hands each entry to a caller-chosen COMMAND or ACCESS macro, and
 * STRENDA_API_OVERRIDES picks the two declaring macros below, so one expansion in a class body
 * declares every override. Adding or renaming an operation means editing StrendaApiBase and this
 * list together. An entry whose name or type disagrees with the base fails to compile because of
 * override, and a dropped entry leaves the driver class abstract. Driver<Api> is only declared
 * here; each driver class names it friend so its definition can reach private members.
 */
#ifndef STRENDA_API_DETAIL_STRENDA_API_OPERATIONS_H
#define STRENDA_API_DETAIL_STRENDA_API_OPERATIONS_H

// The 63 driver operations of StrendaApiBase, in its slot order, as one list
// for the driver classes: COMMAND(X, name) stands for `void name()`,
// ACCESS(X, name, type) for `void name(type& value)`; X is passed through.
#define STRENDA_API_OPERATIONS(COMMAND, ACCESS, X) \
  COMMAND(X, clearBootloaderMode)                  \
  COMMAND(X, clearFault)                           \
  COMMAND(X, clearProcReset)                       \
  COMMAND(X, deltaHysteresis)                      \
  COMMAND(X, disableFaults)                        \
  COMMAND(X, disableMotor)                         \
  COMMAND(X, enableFaults)                         \
  COMMAND(X, enableMotor)                          \
  COMMAND(X, enterCalMode)                         \
  COMMAND(X, exitCalMode)                          \
  ACCESS(X, getAps1TolFault, unsigned int)         \
  ACCESS(X, getAps2TolFault, unsigned int)         \
  ACCESS(X, getApsFault, unsigned int)             \
  ACCESS(X, getBootloaderMode, unsigned int)       \
  ACCESS(X, getBrakeRelease, unsigned int)         \
  ACCESS(X, getBridgeEnable, unsigned int)         \
  ACCESS(X, getBridgeTemp_C, unsigned short)       \
  ACCESS(X, getCalibrationMode, unsigned int)      \
  ACCESS(X, getChecksumFault, unsigned int)        \
  ACCESS(X, getClearEncoder, unsigned int)         \
  ACCESS(X, getClearFaultCmd, unsigned int)        \
  ACCESS(X, getCommFault, unsigned int)            \
  ACCESS(X, getCommutationSel, unsigned int)       \
  ACCESS(X, getControlModeCmd, unsigned int)       \
  ACCESS(X, getDisableFaults, unsigned int)        \
  ACCESS(X, getDriveModFault, unsigned int)        \
  ACCESS(X, getEffort, float)                      \
  ACCESS(X, getEffortCommand, float)               \
  ACCESS(X, getEncDriftFault, unsigned int)        \
  ACCESS(X, getEstopOK, unsigned int)              \
  ACCESS(X, getJerkFault, unsigned int)            \
  ACCESS(X, getJointFault, unsigned int)           \
  ACCESS(X, getLimitFault, unsigned int)           \
  ACCESS(X, getLogicCardTemp_C, short)             \
  ACCESS(X, getMotComSource, unsigned int)         \
  ACCESS(X, getMotComSourceCmd, unsigned int)      \
  ACCESS(X, getMotorEnable, unsigned int)          \
  ACCESS(X, getMotorEnableCmd, unsigned int)       \
  ACCESS(X, getMotorPowerDetected, unsigned int)   \
  ACCESS(X, getMotorTemp_C, unsigned short)        \
  ACCESS(X, getOverTempFault, unsigned int)        \
  ACCESS(X, getPosition, float)                    \
  ACCESS(X, getPositionCommand, float)             \
  ACCESS(X, getProcAlive, unsigned int)            \
  ACCESS(X, getProcHeartbeat, unsigned short)      \
  ACCESS(X, getProcReset, unsigned int)            \
  ACCESS(X, getRotorInitDone, unsigned int)        \
  ACCESS(X, getSpringDefFault, unsigned int)       \
  ACCESS(X, getTorqueLimitFault, unsigned int)     \
  ACCESS(X, getVelocity, float)                    \
  ACCESS(X, getVelocityCommand, float)             \
  ACCESS(X, getVelocityFault, unsigned int)        \
  COMMAND(X, impedanceMode)                        \
  COMMAND(X, park)                                 \
  COMMAND(X, positionMode)                         \
  COMMAND(X, setBootloaderMode)                    \
  ACCESS(X, setEffortCommand, float)               \
  ACCESS(X, setPositionCommand, float)             \
  COMMAND(X, setProcReset)                         \
  ACCESS(X, setVelocityCommand, float)             \
  COMMAND(X, spaceVector)                          \
  COMMAND(X, torqueMode)                           \
  COMMAND(X, zeroEffortCommand)

// X is ignored. STRENDA_API_OVERRIDES passes it as an empty macro argument, which C++11 allows.
// Each entry ends in its own semicolon because the list has no separators between entries.
#define STRENDA_API_DECLARE_COMMAND(X, name) void name() override;
#define STRENDA_API_DECLARE_ACCESS(X, name, type) void name(type& value) override;
// Inside a driver class: its overrides of the 63 operations.
#define STRENDA_API_OVERRIDES STRENDA_API_OPERATIONS(STRENDA_API_DECLARE_COMMAND, STRENDA_API_DECLARE_ACCESS, )

namespace strenda_api
{
namespace detail
{
// Carries out the operations of the driver class Api on its members; the
// driver libraries' own code.
template <class Api>
struct Driver;
}  // namespace detail
}  // namespace strenda_api

#endif
