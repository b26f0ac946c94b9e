#ifndef STRENDA_API_STRENDA_API_BASE_H
#define STRENDA_API_STRENDA_API_BASE_H

#include <string>

namespace QLX
{
class QLXClient;
}

namespace strenda_api
{
/**
 * \brief The interface of the Strenda joint motor driver APIs, so that code
 * can hold any of them through one pointer: the rotary StrendaAPI and the
 * linear StrendaAPI_linear_Renishaw (encoder) and StrendaAPI_linear_futek
 * (load cell) implement it, and so may code of its own (a fake driver for
 * tests, say). It holds no data, and every operation is pure.
 *
 * In the driver classes, Subscribe binds an object to one driver's node
 * path; every operation then reads or writes that driver's fields in shared
 * memory at the moment it is called. The operations, in slot order after the
 * destructor and Subscribe (alphabetical), are of four kinds:
 * - commands: write fixed values into control-register fields; a composite
 *   command writes the fields of one column of the driver's command table,
 *   one register word write each, CtrlReg1 before CtrlReg2;
 * - field readers `get...(unsigned int&)`: a status-register field, or a
 *   control-register field for the ones ending in Cmd and getDisableFaults;
 * - value readers and writers: temperatures in °C and the heart beat as
 *   16-bit integers, angles, velocities, efforts and their set points as
 *   32-bit floats, all big-endian in shared memory;
 * - zeroEffortCommand, which writes 0 into the effort set point.
 *
 * There, a field reader or command whose accessor is not bound throws
 * std::bad_function_call, and a value operation without its resource throws
 * QLX::QLXException.
 */
class StrendaApiBase
{
public:
  /** \brief Pure, with an empty body: implementations are deleted through the interface. */
  virtual ~StrendaApiBase() = 0;

  /**
   * \brief Binds the object to the driver at node on client. In the driver
   * classes every resource of the class's table must exist with its element
   * type, size and byte order "big".
   * \throws QLX::QLXException "missing subscriber data for node:" + node after
   * writing "exception subscribing to <field> : <reason>" to stderr for each
   * resource that is missing or does not fit; the register loader's
   * QLX::QLXException; QLX::QLXException for a null client.
   */
  virtual void Subscribe(const std::string& node, QLX::QLXClient* client) = 0;

  /** \brief Writes 0 to CtrlReg2 BootloaderMode. */
  virtual void clearBootloaderMode() = 0;
  /** \brief Composite command: motor off, EstopReset 1 and ClearFault 1. */
  virtual void clearFault() = 0;
  /** \brief Writes 0 to StatReg1 ProcReset. */
  virtual void clearProcReset() = 0;
  /** \brief Composite command: delta-hysteresis commutation (CommutationSel 3). */
  virtual void deltaHysteresis() = 0;
  /** \brief Writes 1 to CtrlReg2 DisableFaults. */
  virtual void disableFaults() = 0;
  /** \brief Writes 0 to CtrlReg1 MotorEnable. */
  virtual void disableMotor() = 0;
  /** \brief Writes 0 to CtrlReg2 DisableFaults. */
  virtual void enableFaults() = 0;
  /** \brief Writes 1 to CtrlReg1 MotorEnable. */
  virtual void enableMotor() = 0;
  /** \brief Writes 1 to CtrlReg2 CalibrationMode. */
  virtual void enterCalMode() = 0;
  /** \brief Writes 0 to CtrlReg2 CalibrationMode. */
  virtual void exitCalMode() = 0;
  /** \brief StatReg2 Aps1TolFault. */
  virtual void getAps1TolFault(unsigned int& value) = 0;
  /** \brief StatReg2 Aps2TolFault. */
  virtual void getAps2TolFault(unsigned int& value) = 0;
  /** \brief StatReg2 ApsFault. */
  virtual void getApsFault(unsigned int& value) = 0;
  /** \brief StatReg2 BootloaderMode. */
  virtual void getBootloaderMode(unsigned int& value) = 0;
  /** \brief StatReg1 BrakeRelease. */
  virtual void getBrakeRelease(unsigned int& value) = 0;
  /** \brief StatReg1 BridgeEnable. */
  virtual void getBridgeEnable(unsigned int& value) = 0;
  /** \brief The bridge temperature in °C ("BridgeTemp_C", uint16). */
  virtual void getBridgeTemp_C(unsigned short& value) = 0;
  /** \brief StatReg2 CalibrationMode. */
  virtual void getCalibrationMode(unsigned int& value) = 0;
  /** \brief StatReg2 ChecksumFault. */
  virtual void getChecksumFault(unsigned int& value) = 0;
  /** \brief StatReg1 ClearEncoder. */
  virtual void getClearEncoder(unsigned int& value) = 0;
  /** \brief CtrlReg2 ClearFault, as commanded. */
  virtual void getClearFaultCmd(unsigned int& value) = 0;
  /** \brief StatReg2 CommFault. */
  virtual void getCommFault(unsigned int& value) = 0;
  /** \brief StatReg1 CommutationSel. */
  virtual void getCommutationSel(unsigned int& value) = 0;
  /** \brief CtrlReg2 ControlMode, as commanded. */
  virtual void getControlModeCmd(unsigned int& value) = 0;
  /** \brief CtrlReg2 DisableFaults (no status register has it). */
  virtual void getDisableFaults(unsigned int& value) = 0;
  /** \brief StatReg1 DriveModFault. */
  virtual void getDriveModFault(unsigned int& value) = 0;
  /** \brief The measured effort: N·m (rotary) or N (linear). */
  virtual void getEffort(float& value) = 0;
  /** \brief The effort set point: N·m (rotary) or N (linear). */
  virtual void getEffortCommand(float& value) = 0;
  /** \brief StatReg2 EncDriftFault. */
  virtual void getEncDriftFault(unsigned int& value) = 0;
  /** \brief StatReg1 EstopOK. */
  virtual void getEstopOK(unsigned int& value) = 0;
  /** \brief StatReg2 JerkFault. */
  virtual void getJerkFault(unsigned int& value) = 0;
  /** \brief StatReg2 JointFault. */
  virtual void getJointFault(unsigned int& value) = 0;
  /** \brief StatReg2 LimitFault. */
  virtual void getLimitFault(unsigned int& value) = 0;
  /** \brief The logic card temperature in °C ("LogicCardTemp_C", int16). */
  virtual void getLogicCardTemp_C(short& value) = 0;
  /** \brief StatReg1 MotComSource. */
  virtual void getMotComSource(unsigned int& value) = 0;
  /** \brief CtrlReg1 MotComSource, as commanded. */
  virtual void getMotComSourceCmd(unsigned int& value) = 0;
  /** \brief StatReg1 MotorEnable. */
  virtual void getMotorEnable(unsigned int& value) = 0;
  /** \brief CtrlReg1 MotorEnable, as commanded. */
  virtual void getMotorEnableCmd(unsigned int& value) = 0;
  /** \brief StatReg1 MotorPowerDetected. */
  virtual void getMotorPowerDetected(unsigned int& value) = 0;
  /** \brief The motor temperature in °C ("MotorTemp_C", uint16). */
  virtual void getMotorTemp_C(unsigned short& value) = 0;
  /** \brief StatReg2 OverTempFault. */
  virtual void getOverTempFault(unsigned int& value) = 0;
  /** \brief The joint angle in rad ("JointAPS_Angle_Rad"). */
  virtual void getPosition(float& value) = 0;
  /** \brief The position set point: rad (rotary) or m (linear). */
  virtual void getPositionCommand(float& value) = 0;
  /** \brief StatReg1 ProcAlive. */
  virtual void getProcAlive(unsigned int& value) = 0;
  /** \brief The processor heart beat ("Proc_HeartBeat", uint16). */
  virtual void getProcHeartbeat(unsigned short& value) = 0;
  /** \brief StatReg1 ProcReset. */
  virtual void getProcReset(unsigned int& value) = 0;
  /** \brief StatReg2 RotorInitDone. */
  virtual void getRotorInitDone(unsigned int& value) = 0;
  /** \brief StatReg2 SpringDefFault. */
  virtual void getSpringDefFault(unsigned int& value) = 0;
  /** \brief StatReg2 TorqueLimitFault. */
  virtual void getTorqueLimitFault(unsigned int& value) = 0;
  /** \brief The measured velocity: rad/s (rotary) or m/s (linear). */
  virtual void getVelocity(float& value) = 0;
  /** \brief The velocity set point: rad/s (rotary) or m/s (linear). */
  virtual void getVelocityCommand(float& value) = 0;
  /** \brief StatReg2 VelocityFault. */
  virtual void getVelocityFault(unsigned int& value) = 0;
  /** \brief Composite command: impedance control (ControlMode 4), motor on, brake released. */
  virtual void impedanceMode() = 0;
  /** \brief Composite command: motor off, brake applied, bridge on, ControlMode 0. */
  virtual void park() = 0;
  /** \brief Composite command: position control (ControlMode 2), motor on, brake released. */
  virtual void positionMode() = 0;
  /** \brief Writes 1 to CtrlReg2 BootloaderMode. */
  virtual void setBootloaderMode() = 0;
  /** \brief Writes the effort set point: N·m (rotary) or N (linear). */
  virtual void setEffortCommand(float& value) = 0;
  /** \brief Writes the position set point: rad (rotary) or m (linear). */
  virtual void setPositionCommand(float& value) = 0;
  /** \brief Writes 1 to StatReg1 ProcReset. */
  virtual void setProcReset() = 0;
  /** \brief Writes the velocity set point: rad/s (rotary) or m/s (linear). */
  virtual void setVelocityCommand(float& value) = 0;
  /** \brief Composite command: space-vector commutation (CommutationSel 2). */
  virtual void spaceVector() = 0;
  /** \brief Composite command: torque control (ControlMode 1), motor on, brake released. */
  virtual void torqueMode() = 0;
  /** \brief Writes 0 into the effort set point. */
  virtual void zeroEffortCommand() = 0;
};

inline StrendaApiBase::~StrendaApiBase() {}

}  // namespace strenda_api

#endif
