/*
 * Builds the three static resource tables the driver classes subscribe through: a rotary table
 * written directly in byte order of its suffixes, and two linear tables made by one helper that
 * differ only in the suffix of the measured-effort row. Each row pairs a suffix with the Role it
 * serves and the Kind of data behind it, and the number after the rows is the CommutationSel the
 * control modes write. Every accessor returns a reference to a function-local static that is built
 * once on its first call.
 */
#include "DriverTables.h"

#include <algorithm>
#include <cstring>

namespace strenda_api
{
namespace detail
{
// In subscription order; the control modes write CommutationSel 2.
const DriverTable& rotaryTable()
{
  // The rows are already in ascending strcmp order of their suffixes, so unlike the linear tables
  // this one is not sorted at run time; a new row must be placed by that order.
  static const DriverTable table = { {
                                         { "/BridgeTemp_C", Role::BridgeTemp, Kind::Unsigned16 },
                                         { "/CtrlReg1", Role::CtrlReg1, Kind::RegisterWord },
                                         { "/CtrlReg2", Role::CtrlReg2, Kind::RegisterWord },
                                         { "/JointAPS_Angle_Rad", Role::Position, Kind::Float32 },
                                         { "/JointAPS_Vel_Radps", Role::Velocity, Kind::Float32 },
                                         { "/JointTorque_Des_Nm", Role::EffortCommand, Kind::Float32 },
                                         { "/JointTorque_Meas_Nm", Role::Effort, Kind::Float32 },
                                         { "/LogicCardTemp_C", Role::LogicCardTemp, Kind::Signed16 },
                                         { "/MotorTemp_C", Role::MotorTemp, Kind::Unsigned16 },
                                         { "/Position_Des_Rad", Role::PositionCommand, Kind::Float32 },
                                         { "/Proc_HeartBeat", Role::Heartbeat, Kind::Unsigned16 },
                                         { "/StatReg1", Role::StatReg1, Kind::RegisterWord },
                                         { "/StatReg2", Role::StatReg2, Kind::RegisterWord },
                                         { "/Velocity_Des_Radps", Role::VelocityCommand, Kind::Float32 },
                                     },
                                     2 };
  return table;
}

namespace
{
DriverTable linearTable(const char* effortSuffix)
{
  // The trailing 3 sits where the rotary table puts its 2. Only the effort row can end up out of
  // place. Example: "/JointForce_Meas_N" stays between "/JointForce_Des_N" and "/Linear_Vel_mps".
  // "/LoadCell_N" moves after "/Linear_Vel_mps" because 'i' sorts before 'o', and ahead of
  // "/LogicCardTemp_C" because 'a' sorts before 'g'.
  DriverTable table = { {
                            { "/BridgeTemp_C", Role::BridgeTemp, Kind::Unsigned16 },
                            { "/CtrlReg1", Role::CtrlReg1, Kind::RegisterWord },
                            { "/CtrlReg2", Role::CtrlReg2, Kind::RegisterWord },
                            { "/EncPosOffsetMode", Role::EncoderOffsetMode, Kind::ModeWord },
                            { "/IncEnc_Pos_m", Role::EncoderPosition, Kind::Float32 },
                            { "/JointAPS_Angle_Rad", Role::Position, Kind::Float32 },
                            { "/JointForce_Des_N", Role::EffortCommand, Kind::Float32 },
                            { effortSuffix, Role::Effort, Kind::Float32 },
                            { "/Linear_Vel_mps", Role::Velocity, Kind::Float32 },
                            { "/LogicCardTemp_C", Role::LogicCardTemp, Kind::Signed16 },
                            { "/MotorTemp_C", Role::MotorTemp, Kind::Unsigned16 },
                            { "/Position_Des_m", Role::PositionCommand, Kind::Float32 },
                            { "/Proc_HeartBeat", Role::Heartbeat, Kind::Unsigned16 },
                            { "/StatReg1", Role::StatReg1, Kind::RegisterWord },
                            { "/StatReg2", Role::StatReg2, Kind::RegisterWord },
                            { "/Velocity_Des_mps", Role::VelocityCommand, Kind::Float32 },
                        },
                        3 };
  // Subscription runs in ascending byte order of the suffixes.
  std::sort(table.rows.begin(), table.rows.end(),
            [](const ResourceRow& a, const ResourceRow& b) { return std::strcmp(a.suffix, b.suffix) < 0; });
  return table;
}
}  // namespace

const DriverTable& linearEncoderTable()
{
  // The static keeps the table that linearTable returns by value, so the sort runs only on the
  // first call.
  static const DriverTable table = linearTable("/JointForce_Meas_N");
  return table;
}

const DriverTable& linearLoadCellTable()
{
  static const DriverTable table = linearTable("/LoadCell_N");
  return table;
}

}  // namespace detail
}  // namespace strenda_api
