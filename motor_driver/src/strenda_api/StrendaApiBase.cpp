/*
 * Implements StrendaApiBase as a thin forwarder: every operation passes to driver_, which is built
 * from the DriverTable given at construction. Single-field commands go through driver_.write with
 * a W writer index and a fixed value, and multi-field commands go through driver_.command with a
 * Composite. Register flags are read through readField with an R reader index. Typed values go
 * through readValue, writeValue or writeModeWord with a Role that the table maps to a resource.
 * Subscribe, called by the node constructor or later by the caller, ties driver_ to a node and a
 * client.
 */
#include <strenda_api/StrendaApiBase.h>

namespace strenda_api
{
using namespace detail;

// Only the table is stored here; no node is subscribed until Subscribe is called.
StrendaApiBase::StrendaApiBase(const DriverTable& table) : driver_(table) {}

// If Subscribe throws, the exception leaves the constructor and the object is never constructed.
StrendaApiBase::StrendaApiBase(const DriverTable& table, const std::string& node, QLX::QLXClient* client)
  : driver_(table)
{
  Subscribe(node, client);
}

StrendaApiBase::~StrendaApiBase() = default;

void StrendaApiBase::Subscribe(const std::string& node, QLX::QLXClient* client) { driver_.subscribe(node, client); }

std::string StrendaApiBase::getNodePath() const { return driver_.nodePath(); }

// clang-format off
void StrendaApiBase::clearBootloaderMode() { driver_.write(W::CtrlReg2_BootloaderMode, 0); }
// Unlike clearBootloaderMode, this runs a sequence of writes; the ClearFault step list also raises
// EstopReset and writes MotorEnable and MotComSource 0.
void StrendaApiBase::clearFault() { driver_.command(Composite::ClearFault); }
// This and setProcReset use the ProcReset writer bound on the StatReg1 word, not the CtrlReg1 one
// that the composite step lists set to 0.
void StrendaApiBase::clearProcReset() { driver_.write(W::StatReg1_ProcReset, 0); }
void StrendaApiBase::deltaHysteresis() { driver_.command(Composite::DeltaHysteresis); }
// DisableFaults is inverted: 1 disables faults, and enableFaults writes 0.
void StrendaApiBase::disableFaults() { driver_.write(W::CtrlReg2_DisableFaults, 1); }
// Writes only MotorEnable, whereas the mode commands also set the brake, bridge and control
// fields.
void StrendaApiBase::disableMotor() { driver_.write(W::CtrlReg1_MotorEnable, 0); }
void StrendaApiBase::enableFaults() { driver_.write(W::CtrlReg2_DisableFaults, 0); }
void StrendaApiBase::enableMotor() { driver_.write(W::CtrlReg1_MotorEnable, 1); }
void StrendaApiBase::enterCalMode() { driver_.write(W::CtrlReg2_CalibrationMode, 1); }
void StrendaApiBase::exitCalMode() { driver_.write(W::CtrlReg2_CalibrationMode, 0); }
// Each flag getter fills value with the unsigned int that the reader at its R index returns.
void StrendaApiBase::getAps1TolFault(unsigned int& value) { driver_.readField(R::StatReg2_Aps1TolFault, value); }
void StrendaApiBase::getAps2TolFault(unsigned int& value) { driver_.readField(R::StatReg2_Aps2TolFault, value); }
void StrendaApiBase::getApsFault(unsigned int& value) { driver_.readField(R::StatReg2_ApsFault, value); }
void StrendaApiBase::getBootloaderMode(unsigned int& value) { driver_.readField(R::StatReg2_BootloaderMode, value); }
void StrendaApiBase::getBrakeRelease(unsigned int& value) { driver_.readField(R::StatReg1_BrakeRelease, value); }
void StrendaApiBase::getBridgeEnable(unsigned int& value) { driver_.readField(R::StatReg1_BridgeEnable, value); }
// Typed values are read by Role rather than by register field; the table decides which resource a
// Role names.
void StrendaApiBase::getBridgeTemp_C(unsigned short& value) { driver_.readValue(Role::BridgeTemp, value); }
void StrendaApiBase::getCalibrationMode(unsigned int& value) { driver_.readField(R::StatReg2_CalibrationMode, value); }
void StrendaApiBase::getChecksumFault(unsigned int& value) { driver_.readField(R::StatReg2_ChecksumFault, value); }
void StrendaApiBase::getClearEncoder(unsigned int& value) { driver_.readField(R::StatReg1_ClearEncoder, value); }
// The Cmd getters read the commanded field in a CtrlReg word, while getMotComSource and
// getMotorEnable read the StatReg1 counterparts, so command and status can be compared.
void StrendaApiBase::getClearFaultCmd(unsigned int& value) { driver_.readField(R::CtrlReg2_ClearFault, value); }
void StrendaApiBase::getCommFault(unsigned int& value) { driver_.readField(R::StatReg2_CommFault, value); }
void StrendaApiBase::getCommutationSel(unsigned int& value) { driver_.readField(R::StatReg1_CommutationSel, value); }
void StrendaApiBase::getControlModeCmd(unsigned int& value) { driver_.readField(R::CtrlReg2_ControlMode, value); }
// Reads the commanded DisableFaults in CtrlReg2; no status reader is bound for this field.
void StrendaApiBase::getDisableFaults(unsigned int& value) { driver_.readField(R::CtrlReg2_DisableFaults, value); }
void StrendaApiBase::getDriveModFault(unsigned int& value) { driver_.readField(R::StatReg1_DriveModFault, value); }
// The resource read depends on the table: "/JointTorque_Meas_Nm" for the rotary class, and
// "/JointForce_Meas_N" or "/LoadCell_N" for the two linear ones.
void StrendaApiBase::getEffort(float& value) { driver_.readValue(Role::Effort, value); }
void StrendaApiBase::getEffortCommand(float& value) { driver_.readValue(Role::EffortCommand, value); }
void StrendaApiBase::getEncDriftFault(unsigned int& value) { driver_.readField(R::StatReg2_EncDriftFault, value); }
void StrendaApiBase::getEstopOK(unsigned int& value) { driver_.readField(R::StatReg1_EstopOK, value); }
void StrendaApiBase::getJerkFault(unsigned int& value) { driver_.readField(R::StatReg2_JerkFault, value); }
void StrendaApiBase::getJointFault(unsigned int& value) { driver_.readField(R::StatReg2_JointFault, value); }
void StrendaApiBase::getLimitFault(unsigned int& value) { driver_.readField(R::StatReg2_LimitFault, value); }
void StrendaApiBase::getLogicCardTemp_C(short& value) { driver_.readValue(Role::LogicCardTemp, value); }
void StrendaApiBase::getMotComSource(unsigned int& value) { driver_.readField(R::StatReg1_MotComSource, value); }
void StrendaApiBase::getMotComSourceCmd(unsigned int& value) { driver_.readField(R::CtrlReg1_MotComSource, value); }
void StrendaApiBase::getMotorEnable(unsigned int& value) { driver_.readField(R::StatReg1_MotorEnable, value); }
void StrendaApiBase::getMotorEnableCmd(unsigned int& value) { driver_.readField(R::CtrlReg1_MotorEnable, value); }
void StrendaApiBase::getMotorPowerDetected(unsigned int& value)
{
  driver_.readField(R::StatReg1_MotorPowerDetected, value);
}
void StrendaApiBase::getMotorTemp_C(unsigned short& value) { driver_.readValue(Role::MotorTemp, value); }
void StrendaApiBase::getOverTempFault(unsigned int& value) { driver_.readField(R::StatReg2_OverTempFault, value); }
void StrendaApiBase::getPosition(float& value) { driver_.readValue(Role::Position, value); }
void StrendaApiBase::getPositionCommand(float& value) { driver_.readValue(Role::PositionCommand, value); }
void StrendaApiBase::getProcAlive(unsigned int& value) { driver_.readField(R::StatReg1_ProcAlive, value); }
void StrendaApiBase::getProcHeartbeat(unsigned short& value) { driver_.readValue(Role::Heartbeat, value); }
void StrendaApiBase::getProcReset(unsigned int& value) { driver_.readField(R::StatReg1_ProcReset, value); }
void StrendaApiBase::getRotorInitDone(unsigned int& value) { driver_.readField(R::StatReg2_RotorInitDone, value); }
void StrendaApiBase::getSpringDefFault(unsigned int& value) { driver_.readField(R::StatReg2_SpringDefFault, value); }
void StrendaApiBase::getTorqueLimitFault(unsigned int& value)
{
  driver_.readField(R::StatReg2_TorqueLimitFault, value);
}
void StrendaApiBase::getVelocity(float& value) { driver_.readValue(Role::Velocity, value); }
void StrendaApiBase::getVelocityCommand(float& value) { driver_.readValue(Role::VelocityCommand, value); }
void StrendaApiBase::getVelocityFault(unsigned int& value) { driver_.readField(R::StatReg2_VelocityFault, value); }
// The three control modes share one step list and differ only in the ControlMode written: 4 here,
// 2 for positionMode and 1 for torqueMode.
void StrendaApiBase::impedanceMode() { driver_.command(Composite::ImpedanceMode); }
// Park writes MotorEnable, BrakeRelease and ControlMode 0 but leaves BridgeEnable at 1.
void StrendaApiBase::park() { driver_.command(Composite::Park); }
void StrendaApiBase::positionMode() { driver_.command(Composite::PositionMode); }
void StrendaApiBase::setBootloaderMode() { driver_.write(W::CtrlReg2_BootloaderMode, 1); }
void StrendaApiBase::setEffortCommand(float& value) { driver_.writeValue(Role::EffortCommand, value); }
void StrendaApiBase::setPositionCommand(float& value) { driver_.writeValue(Role::PositionCommand, value); }
void StrendaApiBase::setProcReset() { driver_.write(W::StatReg1_ProcReset, 1); }
void StrendaApiBase::setVelocityCommand(float& value) { driver_.writeValue(Role::VelocityCommand, value); }
// spaceVector and deltaHysteresis write only BridgeEnable, MotComSource and CommutationSel (2 and
// 3 respectively) and leave MotorEnable as it is.
void StrendaApiBase::spaceVector() { driver_.command(Composite::SpaceVector); }
void StrendaApiBase::torqueMode() { driver_.command(Composite::TorqueMode); }
// Writes 0.0f through the same Role that setEffortCommand uses, so the caller needs no float
// variable.
void StrendaApiBase::zeroEffortCommand() { driver_.writeValue(Role::EffortCommand, 0.0f); }

// Only the linear tables have a row with Role::EncoderOffsetMode; the mode word is written as 0 or
// 1 in the resource's own width.
void StrendaApiBase::encoderPosNormalMode() { driver_.writeModeWord(Role::EncoderOffsetMode, 0); }
void StrendaApiBase::encoderPosOffsetMode() { driver_.writeModeWord(Role::EncoderOffsetMode, 1); }
// The encoder position row, "/IncEnc_Pos_m", exists only in the linear tables.
void StrendaApiBase::getEncoderPosition(float& value) { driver_.readValue(Role::EncoderPosition, value); }
// clang-format on

}  // namespace strenda_api
