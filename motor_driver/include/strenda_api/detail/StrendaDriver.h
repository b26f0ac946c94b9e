#ifndef STRENDA_API_DETAIL_STRENDA_DRIVER_H
#define STRENDA_API_DETAIL_STRENDA_DRIVER_H

// What the three driver API classes share: the subscription over a resource
// table and the operations on the subscribed fields. StrendaApiBase holds one
// StrendaDriver over its class's table and carries its operations out on it.

#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strenda_api
{
namespace detail
{
// What a driver resource is used for; the table gives each its suffix.
enum class Role
{
  BridgeTemp,
  CtrlReg1,
  CtrlReg2,
  EncoderOffsetMode,
  EncoderPosition,
  Position,
  EffortCommand,
  Effort,
  Velocity,
  LogicCardTemp,
  MotorTemp,
  PositionCommand,
  Heartbeat,
  StatReg1,
  StatReg2,
  VelocityCommand,
  Count
};

// The element type and size a resource must have; every one big-endian.
enum class Kind
{
  Unsigned16,    // "uint16", 2 bytes
  Signed16,      // "int16", 2 bytes
  Float32,       // "float32", 4 bytes
  RegisterWord,  // "uint16" or "int16", 2 bytes; module and type attributes
  ModeWord       // a 16- or 32-bit integer, written 0 or 1 in its own width
};

struct ResourceRow
{
  const char* suffix;
  Role role;
  Kind kind;
};

struct DriverTable
{
  std::vector<ResourceRow> rows;    // subscription order
  unsigned int controlCommutation;  // CommutationSel of the three control modes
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

/**
 * \brief One driver's subscription: node path, lent client, the resource
 * handles of the table's rows and the field accessors bound on its four
 * register words.
 *
 * subscribe is transactional: it builds handles and bindings aside and puts
 * them in place only together, so no binding ever refers to a register
 * handle that is gone. A failed subscribe leaves the handles it found and
 * the bindings it made before the failure, and nothing of an earlier
 * subscription.
 */
class StrendaDriver
{
public:
  explicit StrendaDriver(const DriverTable& table);
  ~StrendaDriver();
  StrendaDriver(const StrendaDriver&) = delete;
  StrendaDriver& operator=(const StrendaDriver&) = delete;

  /** \brief StrendaApiBase::Subscribe. */
  void subscribe(const std::string& node, QLX::QLXClient* client);
  std::string nodePath() const { return node_; }

  void readField(R::Reader reader, unsigned int& value) const { value = readers_[reader](); }
  void write(W::Writer writer, unsigned int value) const { writers_[writer](value); }
  void command(Composite composite) const;

  // The value fields, big-endian, on the views noted at install.
  template <typename T>
  void readValue(Role role, T& value) const
  {
    value = robot_variable_qlx::big_endian::load<T>(readView(role));
  }
  void writeValue(Role role, float value) const
  {
    robot_variable_qlx::big_endian::store<float>(writeView(role), value);
  }
  // 0 or 1 in the resource's own width, big-endian.
  void writeModeWord(Role role, unsigned int value) const;

private:
  using Handles = std::array<std::shared_ptr<QLX::Resource>, static_cast<std::size_t>(Role::Count)>;
  using Readers = std::array<std::function<unsigned int()>, R::Count>;
  using Writers = std::array<std::function<void(unsigned int)>, W::Count>;

  using Views = std::array<void*, static_cast<std::size_t>(Role::Count)>;

  [[noreturn]] void missing(Role role) const;
  const void* readView(Role role) const
  {
    const void* at = readViews_[static_cast<std::size_t>(role)];
    if (!at)
      missing(role);
    return at;
  }
  void* writeView(Role role) const
  {
    void* at = writeViews_[static_cast<std::size_t>(role)];
    if (!at)
      missing(role);
    return at;
  }
  void bind(const Handles& handles, Readers& readers, Writers& writers) const;
  void install(Handles& handles, Readers& readers, Writers& writers);

  const DriverTable& table_;
  std::string node_;
  QLX::QLXClient* client_ = nullptr;
  Readers readers_;
  Writers writers_;
  Handles handles_;
  // Each handle's read and write view, null where handles_ holds none.
  Views readViews_{};
  Views writeViews_{};
};

}  // namespace detail
}  // namespace strenda_api

#endif
