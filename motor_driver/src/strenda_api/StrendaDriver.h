#ifndef MOTOR_DRIVER_STRENDA_API_STRENDA_DRIVER_H
#define MOTOR_DRIVER_STRENDA_API_STRENDA_DRIVER_H

// What the three driver API classes share: the subscription over a class's
// resource table and the operations on the subscribed fields, written once
// as Driver<Api>. Each class's source defines its table and, from the list
// of operations, its overrides, which forward here.

#include <strenda_api/detail/StrendaApiOperations.h>

#include <quillex/QLXClient.h>
#include <regmap_loader/Register.h>
#include <robot_variables/BigEndian.h>
#include <robot_variables/FieldCheck.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace strenda_api
{
namespace detail
{
// The element type and size a resource must have; every one big-endian.
enum class Kind
{
  Unsigned16,    // "uint16", 2 bytes
  Signed16,      // "int16", 2 bytes
  Float32,       // "float32", 4 bytes
  RegisterWord,  // "uint16" or "int16", 2 bytes; module and type attributes
  ModeWord       // a 16- or 32-bit integer, written 0 or 1 in its own width
};

// One row of a class's resource table: the suffix after the node path, and
// the class's handle member that holds it.
template <class Api>
struct ResourceRow
{
  using ValueHandle = std::shared_ptr<QLX::Resource> Api::*;
  using RegisterHandle = std::shared_ptr<QLX::QLX_utils::Register> Api::*;

  ResourceRow(const char* s, Kind k, ValueHandle v) : suffix(s), kind(k), value(v) {}
  ResourceRow(const char* s, RegisterHandle r) : suffix(s), kind(Kind::RegisterWord), reg(r) {}

  const char* suffix;
  Kind kind;
  ValueHandle value = nullptr;
  RegisterHandle reg = nullptr;
};

template <class Api>
struct DriverTable
{
  std::vector<ResourceRow<Api>> rows;  // subscription order
  unsigned int controlCommutation;     // CommutationSel of the three control modes
};

// The 32 bound field readers, in binding order.
namespace R
{
enum Reader : std::size_t
{
  CtrlReg1_MotComSource,
  CtrlReg1_MotorEnable,
  CtrlReg2_ClearFault,
  CtrlReg2_ControlMode,
  CtrlReg2_DisableFaults,
  StatReg1_BrakeRelease,
  StatReg1_BridgeEnable,
  StatReg1_ClearEncoder,
  StatReg1_CommutationSel,
  StatReg1_DriveModFault,
  StatReg1_EstopOK,
  StatReg1_MotComSource,
  StatReg1_MotorEnable,
  StatReg1_MotorPowerDetected,
  StatReg1_ProcAlive,
  StatReg1_ProcReset,
  StatReg2_Aps1TolFault,
  StatReg2_Aps2TolFault,
  StatReg2_ApsFault,
  StatReg2_BootloaderMode,
  StatReg2_CalibrationMode,
  StatReg2_ChecksumFault,
  StatReg2_CommFault,
  StatReg2_EncDriftFault,
  StatReg2_JerkFault,
  StatReg2_JointFault,
  StatReg2_LimitFault,
  StatReg2_OverTempFault,
  StatReg2_RotorInitDone,
  StatReg2_SpringDefFault,
  StatReg2_TorqueLimitFault,
  StatReg2_VelocityFault,
  Count
};
}  // namespace R

// The 16 bound field writers, in binding order.
namespace W
{
enum Writer : std::size_t
{
  CtrlReg1_BrakeRelease,
  CtrlReg1_BridgeEnable,
  CtrlReg1_ClearEncoder,
  CtrlReg1_CommutationSel,
  CtrlReg1_EstopReset,
  CtrlReg1_MotComSource,
  CtrlReg1_MotorEnable,
  CtrlReg1_ProcReset,
  CtrlReg2_BootloaderMode,
  CtrlReg2_CalibrationMode,
  CtrlReg2_ClearFault,
  CtrlReg2_ControlMode,
  CtrlReg2_DisableFaults,
  CtrlReg2_StreamMode,
  CtrlReg2_StreamModeReset,
  StatReg1_ProcReset,
  Count
};
}  // namespace W

using Readers = std::array<std::function<unsigned int()>, R::Count>;
using Writers = std::array<std::function<void(unsigned int)>, W::Count>;

enum class Composite
{
  Park,
  ClearFault,
  PositionMode,
  TorqueMode,
  ImpedanceMode,
  DeltaHysteresis,
  SpaceVector
};

// The shared code that needs no class (StrendaDriver.cpp).

// Attaches the resource `name` as a field of the kind; a register word as a
// QLX::QLX_utils::Register.
std::shared_ptr<QLX::Resource> attach(const QLX::QLXClient& client, const std::string& name, Kind kind);
// Binds the 48 accessors on the four register words.
void bind(QLX::QLX_utils::Register& ctrlReg1, QLX::QLX_utils::Register& ctrlReg2, QLX::QLX_utils::Register& statReg1,
          QLX::QLX_utils::Register& statReg2, Readers& readers, Writers& writers);
// The composite command's writes, in order; an empty writer throws
// std::bad_function_call where it stands.
void command(const Writers& writers, Composite composite, unsigned int controlCommutation);
// QLX::QLXException "no <what> resource subscribed for node:<node>".
[[noreturn]] void missing(const char* what, const std::string& node);

template <class Api>
struct Driver
{
  static_assert(std::tuple_size<decltype(Api::readers_)>::value == R::Count, "one reader per binding");
  static_assert(std::tuple_size<decltype(Api::writers_)>::value == W::Count, "one writer per binding");

  // Each class's source defines its own.
  static const DriverTable<Api>& table();
  // The linear classes' table, in ascending byte order of the suffixes; they
  // differ only in the resource of the measured effort.
  static DriverTable<Api> linearTable(const char* effortSuffix)
  {
    using A = Api;
    DriverTable<A> table = { {
                                 { "/BridgeTemp_C", Kind::Unsigned16, &A::bridgeTemp_ },
                                 { "/CtrlReg1", &A::ctrlReg1_ },
                                 { "/CtrlReg2", &A::ctrlReg2_ },
                                 { "/EncPosOffsetMode", Kind::ModeWord, &A::encoderOffsetMode_ },
                                 { "/IncEnc_Pos_m", Kind::Float32, &A::encoderPosition_ },
                                 { "/JointAPS_Angle_Rad", Kind::Float32, &A::position_ },
                                 { "/JointForce_Des_N", Kind::Float32, &A::effortCommand_ },
                                 { effortSuffix, Kind::Float32, &A::effort_ },
                                 { "/Linear_Vel_mps", Kind::Float32, &A::velocity_ },
                                 { "/LogicCardTemp_C", Kind::Signed16, &A::logicCardTemp_ },
                                 { "/MotorTemp_C", Kind::Unsigned16, &A::motorTemp_ },
                                 { "/Position_Des_m", Kind::Float32, &A::positionCommand_ },
                                 { "/Proc_HeartBeat", Kind::Unsigned16, &A::heartbeat_ },
                                 { "/StatReg1", &A::statReg1_ },
                                 { "/StatReg2", &A::statReg2_ },
                                 { "/Velocity_Des_mps", Kind::Float32, &A::velocityCommand_ },
                             },
                             3 };
    std::sort(table.rows.begin(), table.rows.end(),
              [](const ResourceRow<A>& x, const ResourceRow<A>& y) { return std::strcmp(x.suffix, y.suffix) < 0; });
    return table;
  }

  // Builds every handle anew and binds the accessors on the new register
  // words. Nothing of an earlier subscription survives a failed one: the
  // handles that were not found are null, the bindings not yet made empty.
  static void subscribe(Api& a, const std::string& node, QLX::QLXClient* client)
  {
    a.client_ = client;
    a.node_ = node;
    // The bindings go first: they point into the register words they were bound on.
    a.readers_ = {};
    a.writers_ = {};
    const auto& rows = table().rows;
    std::vector<std::shared_ptr<QLX::Resource>> found(rows.size());
    const auto install = [&] {
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].reg)
          a.*rows[i].reg = std::static_pointer_cast<QLX::QLX_utils::Register>(found[i]);
        else
          a.*rows[i].value = found[i];
    };
    if (!client)
    {
      install();
      throw QLX::QLXException("Subscribe to " + node + ": QLXClient is nullptr!");
    }
    try
    {
      robot_variable_qlx::attachAll(
          node, rows.size(), [&rows](std::size_t i) { return rows[i].suffix + 1; },
          [&](std::size_t i) { found[i] = attach(*client, node + rows[i].suffix, rows[i].kind); });
    }
    catch (...)
    {
      install();
      throw;
    }
    install();
    bind(*a.ctrlReg1_, *a.ctrlReg2_, *a.statReg1_, *a.statReg2_, a.readers_, a.writers_);
  }

  // The operations of StrendaApiBase.
  static void clearBootloaderMode(Api& a) { a.writers_[W::CtrlReg2_BootloaderMode](0); }
  static void clearFault(Api& a) { run(a, Composite::ClearFault); }
  static void clearProcReset(Api& a) { a.writers_[W::StatReg1_ProcReset](0); }
  static void deltaHysteresis(Api& a) { run(a, Composite::DeltaHysteresis); }
  static void disableFaults(Api& a) { a.writers_[W::CtrlReg2_DisableFaults](1); }
  static void disableMotor(Api& a) { a.writers_[W::CtrlReg1_MotorEnable](0); }
  static void enableFaults(Api& a) { a.writers_[W::CtrlReg2_DisableFaults](0); }
  static void enableMotor(Api& a) { a.writers_[W::CtrlReg1_MotorEnable](1); }
  static void enterCalMode(Api& a) { a.writers_[W::CtrlReg2_CalibrationMode](1); }
  static void exitCalMode(Api& a) { a.writers_[W::CtrlReg2_CalibrationMode](0); }
  static void getAps1TolFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_Aps1TolFault](); }
  static void getAps2TolFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_Aps2TolFault](); }
  static void getApsFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_ApsFault](); }
  static void getBootloaderMode(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_BootloaderMode](); }
  static void getBrakeRelease(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_BrakeRelease](); }
  static void getBridgeEnable(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_BridgeEnable](); }
  static void getBridgeTemp_C(Api& a, unsigned short& v) { load(a, a.bridgeTemp_, "bridge temperature", v); }
  static void getCalibrationMode(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_CalibrationMode](); }
  static void getChecksumFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_ChecksumFault](); }
  static void getClearEncoder(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_ClearEncoder](); }
  static void getClearFaultCmd(Api& a, unsigned int& v) { v = a.readers_[R::CtrlReg2_ClearFault](); }
  static void getCommFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_CommFault](); }
  static void getCommutationSel(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_CommutationSel](); }
  static void getControlModeCmd(Api& a, unsigned int& v) { v = a.readers_[R::CtrlReg2_ControlMode](); }
  static void getDisableFaults(Api& a, unsigned int& v) { v = a.readers_[R::CtrlReg2_DisableFaults](); }
  static void getDriveModFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_DriveModFault](); }
  static void getEffort(Api& a, float& v) { load(a, a.effort_, "effort", v); }
  static void getEffortCommand(Api& a, float& v) { load(a, a.effortCommand_, "effort command", v); }
  static void getEncDriftFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_EncDriftFault](); }
  static void getEstopOK(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_EstopOK](); }
  static void getJerkFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_JerkFault](); }
  static void getJointFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_JointFault](); }
  static void getLimitFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_LimitFault](); }
  static void getLogicCardTemp_C(Api& a, short& v) { load(a, a.logicCardTemp_, "logic card temperature", v); }
  static void getMotComSource(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_MotComSource](); }
  static void getMotComSourceCmd(Api& a, unsigned int& v) { v = a.readers_[R::CtrlReg1_MotComSource](); }
  static void getMotorEnable(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_MotorEnable](); }
  static void getMotorEnableCmd(Api& a, unsigned int& v) { v = a.readers_[R::CtrlReg1_MotorEnable](); }
  static void getMotorPowerDetected(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_MotorPowerDetected](); }
  static void getMotorTemp_C(Api& a, unsigned short& v) { load(a, a.motorTemp_, "motor temperature", v); }
  static void getOverTempFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_OverTempFault](); }
  static void getPosition(Api& a, float& v) { load(a, a.position_, "position", v); }
  static void getPositionCommand(Api& a, float& v) { load(a, a.positionCommand_, "position command", v); }
  static void getProcAlive(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_ProcAlive](); }
  static void getProcHeartbeat(Api& a, unsigned short& v) { load(a, a.heartbeat_, "heart beat", v); }
  static void getProcReset(Api& a, unsigned int& v) { v = a.readers_[R::StatReg1_ProcReset](); }
  static void getRotorInitDone(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_RotorInitDone](); }
  static void getSpringDefFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_SpringDefFault](); }
  static void getTorqueLimitFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_TorqueLimitFault](); }
  static void getVelocity(Api& a, float& v) { load(a, a.velocity_, "velocity", v); }
  static void getVelocityCommand(Api& a, float& v) { load(a, a.velocityCommand_, "velocity command", v); }
  static void getVelocityFault(Api& a, unsigned int& v) { v = a.readers_[R::StatReg2_VelocityFault](); }
  static void impedanceMode(Api& a) { run(a, Composite::ImpedanceMode); }
  static void park(Api& a) { run(a, Composite::Park); }
  static void positionMode(Api& a) { run(a, Composite::PositionMode); }
  static void setBootloaderMode(Api& a) { a.writers_[W::CtrlReg2_BootloaderMode](1); }
  static void setEffortCommand(Api& a, float& v) { store(a, a.effortCommand_, "effort command", v); }
  static void setPositionCommand(Api& a, float& v) { store(a, a.positionCommand_, "position command", v); }
  static void setProcReset(Api& a) { a.writers_[W::StatReg1_ProcReset](1); }
  static void setVelocityCommand(Api& a, float& v) { store(a, a.velocityCommand_, "velocity command", v); }
  static void spaceVector(Api& a) { run(a, Composite::SpaceVector); }
  static void torqueMode(Api& a) { run(a, Composite::TorqueMode); }
  static void zeroEffortCommand(Api& a) { store(a, a.effortCommand_, "effort command", 0.0f); }

  // The linear classes' own operations.
  static void encoderPosNormalMode(Api& a) { storeModeWord(a, 0); }
  static void encoderPosOffsetMode(Api& a) { storeModeWord(a, 1); }
  static void getEncoderPosition(Api& a, float& v) { load(a, a.encoderPosition_, "encoder position", v); }

private:
  static void run(const Api& a, Composite composite) { command(a.writers_, composite, table().controlCommutation); }

  // A value field, big-endian, on the handle's read or write view.
  template <typename T>
  static void load(const Api& a, const std::shared_ptr<QLX::Resource>& handle, const char* what, T& value)
  {
    if (!handle)
      missing(what, a.node_);
    value = robot_variable_qlx::big_endian::load<T>(handle->getPtr(QLX::Resource::READ));
  }
  static void store(const Api& a, const std::shared_ptr<QLX::Resource>& handle, const char* what, float value)
  {
    if (!handle)
      missing(what, a.node_);
    robot_variable_qlx::big_endian::store<float>(handle->getPtr(QLX::Resource::WRITE), value);
  }
  // 0 or 1 in the resource's own width, big-endian.
  static void storeModeWord(const Api& a, unsigned int value)
  {
    const auto& handle = a.encoderOffsetMode_;
    if (!handle)
      missing("encoder offset mode", a.node_);
    robot_variable_qlx::big_endian::storeWord(handle->getPtr(QLX::Resource::WRITE), handle->getInfo().size, value);
  }
};

}  // namespace detail
}  // namespace strenda_api

// Inside namespace strenda_api, in a driver class's source: the class's
// constructors, destructor, Subscribe, getNodePath and its overrides of the
// 63 operations, each forwarding to Driver<CLASS>.
#define STRENDA_API_DEFINE_COMMAND(CLASS, name) \
  void CLASS::name() { detail::Driver<CLASS>::name(*this); }
#define STRENDA_API_DEFINE_ACCESS(CLASS, name, type) \
  void CLASS::name(type& value) { detail::Driver<CLASS>::name(*this, value); }
#define STRENDA_API_DEFINE_DRIVER_CLASS(CLASS)                                                      \
  CLASS::CLASS() = default;                                                                         \
  CLASS::CLASS(const std::string& node, QLX::QLXClient* client) { CLASS::Subscribe(node, client); } \
  CLASS::~CLASS() = default;                                                                        \
  void CLASS::Subscribe(const std::string& node, QLX::QLXClient* client)                            \
  {                                                                                                 \
    detail::Driver<CLASS>::subscribe(*this, node, client);                                          \
  }                                                                                                 \
  std::string CLASS::getNodePath() const { return node_; }                                          \
  STRENDA_API_OPERATIONS(STRENDA_API_DEFINE_COMMAND, STRENDA_API_DEFINE_ACCESS, CLASS)
// The same for a linear class's own operations.
#define STRENDA_API_DEFINE_LINEAR_OPERATIONS(CLASS)       \
  STRENDA_API_DEFINE_COMMAND(CLASS, encoderPosNormalMode) \
  STRENDA_API_DEFINE_COMMAND(CLASS, encoderPosOffsetMode) \
  STRENDA_API_DEFINE_ACCESS(CLASS, getEncoderPosition, float)

#endif
