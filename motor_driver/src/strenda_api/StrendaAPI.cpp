/*
 * Gives the rotary driver class its resource table and defines its members. The specialized
 * Driver<StrendaAPI>::table returns a 14-row table built once. The macro at the end generates the
 * class's constructors, Subscribe and operation overrides, all forwarding to Driver<StrendaAPI>,
 * which reads its rows and control commutation 2 from here.
 */
#include <strenda_api/StrendaAPI.h>

#include "StrendaDriver.h"

namespace strenda_api
{
namespace detail
{
// In subscription order; the control modes write CommutationSel 2.
template <>
const DriverTable<StrendaAPI>& Driver<StrendaAPI>::table()
{
  using A = StrendaAPI;
  // Rows that name only a handle use the ResourceRow constructor that sets Kind::RegisterWord and
  // fills reg; the others fill value. This table is never sorted, so the rows must stay in the
  // written byte order.
  static const DriverTable<A> table = { {
                                            { "/BridgeTemp_C", Kind::Unsigned16, &A::bridgeTemp_ },
                                            { "/CtrlReg1", &A::ctrlReg1_ },
                                            { "/CtrlReg2", &A::ctrlReg2_ },
                                            { "/JointAPS_Angle_Rad", Kind::Float32, &A::position_ },
                                            { "/JointAPS_Vel_Radps", Kind::Float32, &A::velocity_ },
                                            { "/JointTorque_Des_Nm", Kind::Float32, &A::effortCommand_ },
                                            { "/JointTorque_Meas_Nm", Kind::Float32, &A::effort_ },
                                            { "/LogicCardTemp_C", Kind::Signed16, &A::logicCardTemp_ },
                                            { "/MotorTemp_C", Kind::Unsigned16, &A::motorTemp_ },
                                            { "/Position_Des_Rad", Kind::Float32, &A::positionCommand_ },
                                            { "/Proc_HeartBeat", Kind::Unsigned16, &A::heartbeat_ },
                                            { "/StatReg1", &A::statReg1_ },
                                            { "/StatReg2", &A::statReg2_ },
                                            { "/Velocity_Des_Radps", Kind::Float32, &A::velocityCommand_ },
                                        },
                                        2 };
  return table;
}
}  // namespace detail

STRENDA_API_DEFINE_DRIVER_CLASS(StrendaAPI)

}  // namespace strenda_api
