#include <strenda_api/StrendaAPI.h>

namespace strenda_api
{
namespace
{
using namespace detail;

// In subscription order; the control modes write CommutationSel 2.
const DriverTable& rotaryTable()
{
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
}  // namespace

StrendaAPI::StrendaAPI() : StrendaApiBase(rotaryTable())
{
}

StrendaAPI::StrendaAPI(const std::string& node, QLX::QLXClient* client) : StrendaApiBase(rotaryTable())
{
  Subscribe(node, client);
}

StrendaAPI::~StrendaAPI() = default;

}  // namespace strenda_api
