#ifndef STRENDA_API_STRENDA_API_H
#define STRENDA_API_STRENDA_API_H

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
 * \brief API of one rotary Strenda joint motor driver.
 *
 * Subscribes 14 resources under the node path: the registers CtrlReg1,
 * CtrlReg2, StatReg1, StatReg2 (16-bit words, bound by name through the
 * register loader) and the values
 * | resource              | content                 | operations                           |
 * |-----------------------|-------------------------|--------------------------------------|
 * | JointAPS_Angle_Rad    | float, rad              | getPosition                          |
 * | JointAPS_Vel_Radps    | float, rad/s            | getVelocity                          |
 * | JointTorque_Meas_Nm   | float, N·m              | getEffort                            |
 * | JointTorque_Des_Nm    | float, N·m              | get/setEffortCommand, zeroEffortCommand |
 * | Position_Des_Rad      | float, rad              | get/setPositionCommand               |
 * | Velocity_Des_Radps    | float, rad/s            | get/setVelocityCommand               |
 * | BridgeTemp_C, MotorTemp_C | uint16, °C          | getBridgeTemp_C, getMotorTemp_C      |
 * | LogicCardTemp_C       | int16, °C               | getLogicCardTemp_C                   |
 * | Proc_HeartBeat        | uint16                  | getProcHeartbeat                     |
 * Each must have exactly that element type and size (registers: a 16-bit
 * integer) and byte order "big", or Subscribe reports it like a missing one.
 * The control modes write CommutationSel 2.
 */
class StrendaAPI : public StrendaApiBase
{
public:
  /** \brief An unsubscribed API. */
  StrendaAPI();
  /** \brief Subscribe(node, client) at once; its exception leaves the constructor. */
  StrendaAPI(const std::string& node, QLX::QLXClient* client);
  ~StrendaAPI() override;
  StrendaAPI(const StrendaAPI&) = delete;
  StrendaAPI& operator=(const StrendaAPI&) = delete;

  void Subscribe(const std::string& node, QLX::QLXClient* client) override;
  // The 63 operations of StrendaApiBase, on this driver's fields.
  STRENDA_API_OVERRIDES

  /** \brief The node path of the last Subscribe. */
  std::string getNodePath() const;

private:
  friend struct detail::Driver<StrendaAPI>;

  std::string node_;
  QLX::QLXClient* client_ = nullptr;  // lent; used by Subscribe alone
  // The bound register fields, in binding order.
  std::array<std::function<unsigned int()>, 32> readers_;
  std::array<std::function<void(unsigned int)>, 16> writers_;
  // One handle per resource, in subscription order.
  std::shared_ptr<QLX::Resource> bridgeTemp_;
  std::shared_ptr<QLX::QLX_utils::Register> ctrlReg1_;
  std::shared_ptr<QLX::QLX_utils::Register> ctrlReg2_;
  std::shared_ptr<QLX::Resource> position_;
  std::shared_ptr<QLX::Resource> velocity_;
  std::shared_ptr<QLX::Resource> effortCommand_;
  std::shared_ptr<QLX::Resource> effort_;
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
