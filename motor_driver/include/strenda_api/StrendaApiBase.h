#ifndef STRENDA_API_STRENDA_API_BASE_H
#define STRENDA_API_STRENDA_API_BASE_H

#include <strenda_api/detail/StrendaDriver.h>

#include <string>

namespace QLX
{
class QLXClient;
}

namespace strenda_api
{
/**
 * \brief The Strenda joint motor driver APIs: the rotary StrendaAPI and the
 * linear StrendaAPI_linear_Renishaw (encoder) and StrendaAPI_linear_futek
 * (load cell), which differ only in their resource tables.
 *
 * Subscribe binds an object to one driver's node path; every operation then
 * reads or writes that driver's fields in shared memory at the moment it is
 * called. The operations, in slot order after the destructor and Subscribe
 * (alphabetical), are of four kinds:
 * - commands: write fixed values into control-register fields; a composite
 *   command writes the fields of one column of the driver's command table
 *   (StrendaDriver.cpp), one register word write each;
 * - field readers `get...(unsigned int&)`: a status-register field, or a
 *   control-register field for the ones ending in Cmd and getDisableFaults;
 * - value readers and writers: temperatures in °C and the heart beat as
 *   16-bit integers, angles, velocities, efforts and their set points as
 *   32-bit floats, all big-endian in shared memory;
 * - zeroEffortCommand, which writes 0 into the effort set point.
 *
 * A field reader or command whose accessor is not bound throws
 * std::bad_function_call; a value operation without its resource throws
 * QLX::QLXException.
 */
class StrendaApiBase
{
public:
  virtual ~StrendaApiBase();
  StrendaApiBase(const StrendaApiBase&) = delete;
  StrendaApiBase& operator=(const StrendaApiBase&) = delete;

  /**
   * \brief Binds the object to the driver at node on client. Every resource
   * of the table must exist with its element type, size and byte order "big".
   * \throws QLX::QLXException "missing subscriber data for node:" + node after
   * writing "exception subscribing to <field> : <reason>" to stderr for each
   * resource that is missing or does not fit; the register loader's
   * QLX::QLXException; QLX::QLXException for a null client.
   */
  virtual void Subscribe(const std::string& node, QLX::QLXClient* client);

  /** \brief Writes 0 to CtrlReg2 BootloaderMode. */
  virtual void clearBootloaderMode();
  /** \brief Composite command: motor off, EstopReset 1 and ClearFault 1. */
  virtual void clearFault();
  /** \brief Writes 0 to StatReg1 ProcReset. */
  virtual void clearProcReset();
  /** \brief Composite command: delta-hysteresis commutation (CommutationSel 3). */
  virtual void deltaHysteresis();
  /** \brief Writes 1 to CtrlReg2 DisableFaults. */
  virtual void disableFaults();
  /** \brief Writes 0 to CtrlReg1 MotorEnable. */
  virtual void disableMotor();
  /** \brief Writes 0 to CtrlReg2 DisableFaults. */
  virtual void enableFaults();
  /** \brief Writes 1 to CtrlReg1 MotorEnable. */
  virtual void enableMotor();
  /** \brief Writes 1 to CtrlReg2 CalibrationMode. */
  virtual void enterCalMode();
  /** \brief Writes 0 to CtrlReg2 CalibrationMode. */
  virtual void exitCalMode();
  /** \brief StatReg2 Aps1TolFault. */
  virtual void getAps1TolFault(unsigned int& value);
  /** \brief StatReg2 Aps2TolFault. */
  virtual void getAps2TolFault(unsigned int& value);
  /** \brief StatReg2 ApsFault. */
  virtual void getApsFault(unsigned int& value);
  /** \brief StatReg2 BootloaderMode. */
  virtual void getBootloaderMode(unsigned int& value);
  /** \brief StatReg1 BrakeRelease. */
  virtual void getBrakeRelease(unsigned int& value);
  /** \brief StatReg1 BridgeEnable. */
  virtual void getBridgeEnable(unsigned int& value);
  /** \brief The bridge temperature in °C ("BridgeTemp_C", uint16). */
  virtual void getBridgeTemp_C(unsigned short& value);
  /** \brief StatReg2 CalibrationMode. */
  virtual void getCalibrationMode(unsigned int& value);
  /** \brief StatReg2 ChecksumFault. */
  virtual void getChecksumFault(unsigned int& value);
  /** \brief StatReg1 ClearEncoder. */
  virtual void getClearEncoder(unsigned int& value);
  /** \brief CtrlReg2 ClearFault, as commanded. */
  virtual void getClearFaultCmd(unsigned int& value);
  /** \brief StatReg2 CommFault. */
  virtual void getCommFault(unsigned int& value);
  /** \brief StatReg1 CommutationSel. */
  virtual void getCommutationSel(unsigned int& value);
  /** \brief CtrlReg2 ControlMode, as commanded. */
  virtual void getControlModeCmd(unsigned int& value);
  /** \brief CtrlReg2 DisableFaults (no status register has it). */
  virtual void getDisableFaults(unsigned int& value);
  /** \brief StatReg1 DriveModFault. */
  virtual void getDriveModFault(unsigned int& value);
  /** \brief The measured effort: N·m (rotary) or N (linear). */
  virtual void getEffort(float& value);
  /** \brief The effort set point: N·m (rotary) or N (linear). */
  virtual void getEffortCommand(float& value);
  /** \brief StatReg2 EncDriftFault. */
  virtual void getEncDriftFault(unsigned int& value);
  /** \brief StatReg1 EstopOK. */
  virtual void getEstopOK(unsigned int& value);
  /** \brief StatReg2 JerkFault. */
  virtual void getJerkFault(unsigned int& value);
  /** \brief StatReg2 JointFault. */
  virtual void getJointFault(unsigned int& value);
  /** \brief StatReg2 LimitFault. */
  virtual void getLimitFault(unsigned int& value);
  /** \brief The logic card temperature in °C ("LogicCardTemp_C", int16). */
  virtual void getLogicCardTemp_C(short& value);
  /** \brief StatReg1 MotComSource. */
  virtual void getMotComSource(unsigned int& value);
  /** \brief CtrlReg1 MotComSource, as commanded. */
  virtual void getMotComSourceCmd(unsigned int& value);
  /** \brief StatReg1 MotorEnable. */
  virtual void getMotorEnable(unsigned int& value);
  /** \brief CtrlReg1 MotorEnable, as commanded. */
  virtual void getMotorEnableCmd(unsigned int& value);
  /** \brief StatReg1 MotorPowerDetected. */
  virtual void getMotorPowerDetected(unsigned int& value);
  /** \brief The motor temperature in °C ("MotorTemp_C", uint16). */
  virtual void getMotorTemp_C(unsigned short& value);
  /** \brief StatReg2 OverTempFault. */
  virtual void getOverTempFault(unsigned int& value);
  /** \brief The joint angle in rad ("JointAPS_Angle_Rad"). */
  virtual void getPosition(float& value);
  /** \brief The position set point: rad (rotary) or m (linear). */
  virtual void getPositionCommand(float& value);
  /** \brief StatReg1 ProcAlive. */
  virtual void getProcAlive(unsigned int& value);
  /** \brief The processor heart beat ("Proc_HeartBeat", uint16). */
  virtual void getProcHeartbeat(unsigned short& value);
  /** \brief StatReg1 ProcReset. */
  virtual void getProcReset(unsigned int& value);
  /** \brief StatReg2 RotorInitDone. */
  virtual void getRotorInitDone(unsigned int& value);
  /** \brief StatReg2 SpringDefFault. */
  virtual void getSpringDefFault(unsigned int& value);
  /** \brief StatReg2 TorqueLimitFault. */
  virtual void getTorqueLimitFault(unsigned int& value);
  /** \brief The measured velocity: rad/s (rotary) or m/s (linear). */
  virtual void getVelocity(float& value);
  /** \brief The velocity set point: rad/s (rotary) or m/s (linear). */
  virtual void getVelocityCommand(float& value);
  /** \brief StatReg2 VelocityFault. */
  virtual void getVelocityFault(unsigned int& value);
  /** \brief Composite command: impedance control (ControlMode 4), motor on, brake released. */
  virtual void impedanceMode();
  /** \brief Composite command: motor off, brake applied, bridge on, ControlMode 0. */
  virtual void park();
  /** \brief Composite command: position control (ControlMode 2), motor on, brake released. */
  virtual void positionMode();
  /** \brief Writes 1 to CtrlReg2 BootloaderMode. */
  virtual void setBootloaderMode();
  /** \brief Writes the effort set point: N·m (rotary) or N (linear). */
  virtual void setEffortCommand(float& value);
  /** \brief Writes the position set point: rad (rotary) or m (linear). */
  virtual void setPositionCommand(float& value);
  /** \brief Writes 1 to StatReg1 ProcReset. */
  virtual void setProcReset();
  /** \brief Writes the velocity set point: rad/s (rotary) or m/s (linear). */
  virtual void setVelocityCommand(float& value);
  /** \brief Composite command: space-vector commutation (CommutationSel 2). */
  virtual void spaceVector();
  /** \brief Composite command: torque control (ControlMode 1), motor on, brake released. */
  virtual void torqueMode();
  /** \brief Writes 0 into the effort set point. */
  virtual void zeroEffortCommand();

  /** \brief The node path of the last Subscribe. */
  std::string getNodePath() const;

protected:
  /** \brief An unsubscribed API over one driver class's resource table. */
  explicit StrendaApiBase(const detail::DriverTable& table);
  /** \brief The same, then Subscribe(node, client); its exception leaves the constructor. */
  StrendaApiBase(const detail::DriverTable& table, const std::string& node, QLX::QLXClient* client);

  // The linear drivers' own operations; the linear classes make them public.

  /** \brief Writes 0 into "EncPosOffsetMode", in the resource's own width (2 or 4 bytes). */
  void encoderPosNormalMode();
  /** \brief Writes 1 into "EncPosOffsetMode", in the resource's own width (2 or 4 bytes). */
  void encoderPosOffsetMode();
  /** \brief The encoder position in m, from "IncEnc_Pos_m". */
  void getEncoderPosition(float& value);

private:
  detail::StrendaDriver driver_;
};

}  // namespace strenda_api

#endif
