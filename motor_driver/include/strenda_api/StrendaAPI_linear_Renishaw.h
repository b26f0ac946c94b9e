#ifndef STRENDA_API_STRENDA_API_LINEAR_RENISHAW_H
#define STRENDA_API_STRENDA_API_LINEAR_RENISHAW_H

#include <strenda_api/StrendaApiBase.h>
#include <strenda_api/detail/StrendaApiOperations.h>

#include <quillex/QLXClient.h>
#include <regmap_loader/Register.h>

#include <array>
#include <functional>
#include <memory>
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
  StrendaAPI_linear_Renishaw(const StrendaAPI_linear_Renishaw&) = delete;
  StrendaAPI_linear_Renishaw& operator=(const StrendaAPI_linear_Renishaw&) = delete;

  void Subscribe(const std::string& node, QLX::QLXClient* client) override;
  // The 63 operations of StrendaApiBase, on this driver's fields.
  STRENDA_API_OVERRIDES

  /** \brief Writes 0 into "EncPosOffsetMode", in the resource's own width (2 or 4 bytes). */
  void encoderPosNormalMode();
  /** \brief Writes 1 into "EncPosOffsetMode", in the resource's own width (2 or 4 bytes). */
  void encoderPosOffsetMode();
  /** \brief The encoder position in m, from "IncEnc_Pos_m". */
  void getEncoderPosition(float& value);
  /** \brief The node path of the last Subscribe. */
  std::string getNodePath() const;

private:
  friend struct detail::Driver<StrendaAPI_linear_Renishaw>;

  std::string node_;
  QLX::QLXClient* client_ = nullptr;  // lent; used by Subscribe alone
  // The bound register fields, in binding order.
  std::array<std::function<unsigned int()>, 32> readers_;
  std::array<std::function<void(unsigned int)>, 16> writers_;
  // One handle per resource, in subscription order.
  std::shared_ptr<QLX::Resource> bridgeTemp_;
  std::shared_ptr<QLX::QLX_utils::Register> ctrlReg1_;
  std::shared_ptr<QLX::QLX_utils::Register> ctrlReg2_;
  std::shared_ptr<QLX::Resource> encoderOffsetMode_;
  std::shared_ptr<QLX::Resource> encoderPosition_;
  std::shared_ptr<QLX::Resource> position_;
  std::shared_ptr<QLX::Resource> effortCommand_;
  std::shared_ptr<QLX::Resource> effort_;
  std::shared_ptr<QLX::Resource> velocity_;
  std::shared_ptr<QLX::Resource> logicCardTemp_;
  std::shared_ptr<QLX::Resource> motorTemp_;
  std::shared_ptr<QLX::Resource> positionCommand_;
  std::shared_ptr<QLX::Resource> heartbeat_;
  std::shared_ptr<QLX::QLX_utils::Register> statReg1_;
  std::shared_ptr<QLX::QLX_utils::Register> statReg2_;
  std::shared_ptr<QLX::Resource> velocityCommand_;
};

}  // namespace strenda_api

#endif
