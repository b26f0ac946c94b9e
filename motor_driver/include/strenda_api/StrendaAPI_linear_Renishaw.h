#ifndef STRENDA_API_STRENDA_API_LINEAR_RENISHAW_H
#define STRENDA_API_STRENDA_API_LINEAR_RENISHAW_H

#include <strenda_api/StrendaApiBase.h>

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
  /** \brief An unsubscribed API. */
  StrendaAPI_linear_Renishaw();
  /** \brief Subscribe(node, client) at once; its exception leaves the constructor. */
  StrendaAPI_linear_Renishaw(const std::string& node, QLX::QLXClient* client);
  ~StrendaAPI_linear_Renishaw() override;

  using StrendaApiBase::encoderPosNormalMode;
  using StrendaApiBase::encoderPosOffsetMode;
  using StrendaApiBase::getEncoderPosition;
};

}  // namespace strenda_api

#endif
