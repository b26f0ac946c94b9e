#ifndef STRENDA_API_DETAIL_STRENDA_API_OPERATIONS_H
#define STRENDA_API_DETAIL_STRENDA_API_OPERATIONS_H

// The 63 driver operations, in the interface's slot order (alphabetical), as
// one list: COMMAND(X, name, call) for an operation without argument,
// ACCESS(X, name, type, call) for one taking `type& value`. `call` is what the
// driver classes do on their StrendaDriver; X is passed through.

#define STRENDA_API_OPERATIONS(COMMAND, ACCESS, X)                                                                   \
  COMMAND(X, clearBootloaderMode, write(W::CtrlReg2_BootloaderMode, 0))                                              \
  COMMAND(X, clearFault, command(Composite::ClearFault))                                                             \
  COMMAND(X, clearProcReset, write(W::StatReg1_ProcReset, 0))                                                        \
  COMMAND(X, deltaHysteresis, command(Composite::DeltaHysteresis))                                                   \
  COMMAND(X, disableFaults, write(W::CtrlReg2_DisableFaults, 1))                                                     \
  COMMAND(X, disableMotor, write(W::CtrlReg1_MotorEnable, 0))                                                        \
  COMMAND(X, enableFaults, write(W::CtrlReg2_DisableFaults, 0))                                                      \
  COMMAND(X, enableMotor, write(W::CtrlReg1_MotorEnable, 1))                                                         \
  COMMAND(X, enterCalMode, write(W::CtrlReg2_CalibrationMode, 1))                                                    \
  COMMAND(X, exitCalMode, write(W::CtrlReg2_CalibrationMode, 0))                                                     \
  ACCESS(X, getAps1TolFault, unsigned int, readField(R::StatReg2_Aps1TolFault, value))                               \
  ACCESS(X, getAps2TolFault, unsigned int, readField(R::StatReg2_Aps2TolFault, value))                               \
  ACCESS(X, getApsFault, unsigned int, readField(R::StatReg2_ApsFault, value))                                       \
  ACCESS(X, getBootloaderMode, unsigned int, readField(R::StatReg2_BootloaderMode, value))                           \
  ACCESS(X, getBrakeRelease, unsigned int, readField(R::StatReg1_BrakeRelease, value))                               \
  ACCESS(X, getBridgeEnable, unsigned int, readField(R::StatReg1_BridgeEnable, value))                               \
  ACCESS(X, getBridgeTemp_C, unsigned short, readValue(Role::BridgeTemp, value))                                     \
  ACCESS(X, getCalibrationMode, unsigned int, readField(R::StatReg2_CalibrationMode, value))                         \
  ACCESS(X, getChecksumFault, unsigned int, readField(R::StatReg2_ChecksumFault, value))                             \
  ACCESS(X, getClearEncoder, unsigned int, readField(R::StatReg1_ClearEncoder, value))                               \
  ACCESS(X, getClearFaultCmd, unsigned int, readField(R::CtrlReg2_ClearFault, value))                                \
  ACCESS(X, getCommFault, unsigned int, readField(R::StatReg2_CommFault, value))                                     \
  ACCESS(X, getCommutationSel, unsigned int, readField(R::StatReg1_CommutationSel, value))                           \
  ACCESS(X, getControlModeCmd, unsigned int, readField(R::CtrlReg2_ControlMode, value))                              \
  ACCESS(X, getDisableFaults, unsigned int, readField(R::CtrlReg2_DisableFaults, value))                             \
  ACCESS(X, getDriveModFault, unsigned int, readField(R::StatReg1_DriveModFault, value))                             \
  ACCESS(X, getEffort, float, readValue(Role::Effort, value))                                                        \
  ACCESS(X, getEffortCommand, float, readValue(Role::EffortCommand, value))                                          \
  ACCESS(X, getEncDriftFault, unsigned int, readField(R::StatReg2_EncDriftFault, value))                             \
  ACCESS(X, getEstopOK, unsigned int, readField(R::StatReg1_EstopOK, value))                                         \
  ACCESS(X, getJerkFault, unsigned int, readField(R::StatReg2_JerkFault, value))                                     \
  ACCESS(X, getJointFault, unsigned int, readField(R::StatReg2_JointFault, value))                                   \
  ACCESS(X, getLimitFault, unsigned int, readField(R::StatReg2_LimitFault, value))                                   \
  ACCESS(X, getLogicCardTemp_C, short, readValue(Role::LogicCardTemp, value))                                        \
  ACCESS(X, getMotComSource, unsigned int, readField(R::StatReg1_MotComSource, value))                               \
  ACCESS(X, getMotComSourceCmd, unsigned int, readField(R::CtrlReg1_MotComSource, value))                            \
  ACCESS(X, getMotorEnable, unsigned int, readField(R::StatReg1_MotorEnable, value))                                 \
  ACCESS(X, getMotorEnableCmd, unsigned int, readField(R::CtrlReg1_MotorEnable, value))                              \
  ACCESS(X, getMotorPowerDetected, unsigned int, readField(R::StatReg1_MotorPowerDetected, value))                   \
  ACCESS(X, getMotorTemp_C, unsigned short, readValue(Role::MotorTemp, value))                                       \
  ACCESS(X, getOverTempFault, unsigned int, readField(R::StatReg2_OverTempFault, value))                             \
  ACCESS(X, getPosition, float, readValue(Role::Position, value))                                                    \
  ACCESS(X, getPositionCommand, float, readValue(Role::PositionCommand, value))                                      \
  ACCESS(X, getProcAlive, unsigned int, readField(R::StatReg1_ProcAlive, value))                                     \
  ACCESS(X, getProcHeartbeat, unsigned short, readValue(Role::Heartbeat, value))                                     \
  ACCESS(X, getProcReset, unsigned int, readField(R::StatReg1_ProcReset, value))                                     \
  ACCESS(X, getRotorInitDone, unsigned int, readField(R::StatReg2_RotorInitDone, value))                             \
  ACCESS(X, getSpringDefFault, unsigned int, readField(R::StatReg2_SpringDefFault, value))                           \
  ACCESS(X, getTorqueLimitFault, unsigned int, readField(R::StatReg2_TorqueLimitFault, value))                       \
  ACCESS(X, getVelocity, float, readValue(Role::Velocity, value))                                                    \
  ACCESS(X, getVelocityCommand, float, readValue(Role::VelocityCommand, value))                                      \
  ACCESS(X, getVelocityFault, unsigned int, readField(R::StatReg2_VelocityFault, value))                             \
  COMMAND(X, impedanceMode, command(Composite::ImpedanceMode))                                                       \
  COMMAND(X, park, command(Composite::Park))                                                                         \
  COMMAND(X, positionMode, command(Composite::PositionMode))                                                         \
  COMMAND(X, setBootloaderMode, write(W::CtrlReg2_BootloaderMode, 1))                                                \
  ACCESS(X, setEffortCommand, float, writeValue(Role::EffortCommand, value))                                         \
  ACCESS(X, setPositionCommand, float, writeValue(Role::PositionCommand, value))                                     \
  COMMAND(X, setProcReset, write(W::StatReg1_ProcReset, 1))                                                          \
  ACCESS(X, setVelocityCommand, float, writeValue(Role::VelocityCommand, value))                                      \
  COMMAND(X, spaceVector, command(Composite::SpaceVector))                                                           \
  COMMAND(X, torqueMode, command(Composite::TorqueMode))                                                             \
  COMMAND(X, zeroEffortCommand, zeroValue(Role::EffortCommand))

// Declarations of the operations inside a class body; SPECIFIER is
// `= 0` for the interface and `override` for the driver classes.
#define STRENDA_API_DECLARE_COMMAND(SPECIFIER, NAME, CALL) virtual void NAME() SPECIFIER;
#define STRENDA_API_DECLARE_ACCESS(SPECIFIER, NAME, TYPE, CALL) virtual void NAME(TYPE& value) SPECIFIER;
#define STRENDA_API_DECLARE_OPERATIONS(SPECIFIER)                                                                    \
  STRENDA_API_OPERATIONS(STRENDA_API_DECLARE_COMMAND, STRENDA_API_DECLARE_ACCESS, SPECIFIER)

// The public members every driver class declares: constructors (the second
// subscribes at once), destructor, Subscribe, the 63 operations and
// getNodePath.
#define STRENDA_API_DRIVER_MEMBERS(CLASS)                                                                            \
  CLASS();                                                                                                           \
  CLASS(const std::string& node, QLX::QLXClient* client);                                                           \
  ~CLASS() override;                                                                                                 \
  CLASS(const CLASS&) = delete;                                                                                      \
  CLASS& operator=(const CLASS&) = delete;                                                                           \
  void Subscribe(const std::string& node, QLX::QLXClient* client) override;                                         \
  STRENDA_API_DECLARE_OPERATIONS(override)                                                                           \
  /** \brief The node path of the last Subscribe. */                                                                \
  std::string getNodePath() const;

// The linear classes' own members on "EncPosOffsetMode" and "IncEnc_Pos_m".
#define STRENDA_API_LINEAR_MEMBERS                                                                                   \
  /** \brief Writes 0 into "EncPosOffsetMode", in the resource's own width (2 or 4 bytes). */                        \
  void encoderPosNormalMode();                                                                                       \
  /** \brief Writes 1 into "EncPosOffsetMode", in the resource's own width (2 or 4 bytes). */                        \
  void encoderPosOffsetMode();                                                                                       \
  /** \brief The encoder position in m, from "IncEnc_Pos_m". */                                                      \
  void getEncoderPosition(float& value);

#endif
