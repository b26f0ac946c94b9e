#ifndef STRENDA_API_STRENDA_API_LINEAR_RENISHAW_H
#define STRENDA_API_STRENDA_API_LINEAR_RENISHAW_H

#include <strenda_api/StrendaApiBase.h>
#include <strenda_api/detail/StrendaDriver.h>

#include <string>

namespace strenda_api
{
/**
 * \brief API of one linear Strenda driver, encoder variant: the measured force of the driver
 * ("JointForce_Meas_N").
 *
 * As StrendaAPI, with the linear fields: effort in N ("JointForce_Meas_N",
 * set points "JointForce_Des_N"), velocity in m/s ("Linear_Vel_mps",
 * "Velocity_Des_mps"), position set point in m ("Position_Des_m"); the
 * position state stays the joint angle in rad ("JointAPS_Angle_Rad").
 * Subscribes 16 resources: also "IncEnc_Pos_m" (float, m) and
 * "EncPosOffsetMode" (a 16- or 32-bit integer). The control modes write
 * CommutationSel 3.
 */
class StrendaAPI_linear_Renishaw : public StrendaApiBase
{
public:
  STRENDA_API_DRIVER_MEMBERS(StrendaAPI_linear_Renishaw)

  STRENDA_API_LINEAR_MEMBERS

private:
  detail::StrendaDriver driver_;
};

}  // namespace strenda_api

#endif
