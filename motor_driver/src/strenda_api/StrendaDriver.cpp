#include <strenda_api/detail/StrendaDriver.h>

#include <regmap_loader/Register.h>
#include <robot_variables/FieldCheck.h>

#include <cstdint>
#include <utility>

namespace strenda_api
{
namespace detail
{
namespace
{
struct Binding
{
  Role reg;
  const char* field;
};

const Binding kReaderBindings[R::Count] = {
  { Role::CtrlReg1, "MotComSource" },     { Role::CtrlReg1, "MotorEnable" },
  { Role::CtrlReg2, "ClearFault" },       { Role::CtrlReg2, "ControlMode" },
  { Role::CtrlReg2, "DisableFaults" },    { Role::StatReg1, "BrakeRelease" },
  { Role::StatReg1, "BridgeEnable" },     { Role::StatReg1, "ClearEncoder" },
  { Role::StatReg1, "CommutationSel" },   { Role::StatReg1, "DriveModFault" },
  { Role::StatReg1, "EstopOK" },          { Role::StatReg1, "MotComSource" },
  { Role::StatReg1, "MotorEnable" },      { Role::StatReg1, "MotorPowerDetected" },
  { Role::StatReg1, "ProcAlive" },        { Role::StatReg1, "ProcReset" },
  { Role::StatReg2, "Aps1TolFault" },     { Role::StatReg2, "Aps2TolFault" },
  { Role::StatReg2, "ApsFault" },         { Role::StatReg2, "BootloaderMode" },
  { Role::StatReg2, "CalibrationMode" },  { Role::StatReg2, "ChecksumFault" },
  { Role::StatReg2, "CommFault" },        { Role::StatReg2, "EncDriftFault" },
  { Role::StatReg2, "JerkFault" },        { Role::StatReg2, "JointFault" },
  { Role::StatReg2, "LimitFault" },       { Role::StatReg2, "OverTempFault" },
  { Role::StatReg2, "RotorInitDone" },    { Role::StatReg2, "SpringDefFault" },
  { Role::StatReg2, "TorqueLimitFault" }, { Role::StatReg2, "VelocityFault" },
};

const Binding kWriterBindings[W::Count] = {
  { Role::CtrlReg1, "BrakeRelease" },    { Role::CtrlReg1, "BridgeEnable" }, { Role::CtrlReg1, "ClearEncoder" },
  { Role::CtrlReg1, "CommutationSel" },  { Role::CtrlReg1, "EstopReset" },   { Role::CtrlReg1, "MotComSource" },
  { Role::CtrlReg1, "MotorEnable" },     { Role::CtrlReg1, "ProcReset" },    { Role::CtrlReg2, "BootloaderMode" },
  { Role::CtrlReg2, "CalibrationMode" }, { Role::CtrlReg2, "ClearFault" },   { Role::CtrlReg2, "ControlMode" },
  { Role::CtrlReg2, "DisableFaults" },   { Role::CtrlReg2, "StreamMode" },   { Role::CtrlReg2, "StreamModeReset" },
  { Role::StatReg1, "ProcReset" },
};

// The composite commands' writes, in order; kControl stands for the table's
// CommutationSel of the control modes.
constexpr unsigned int kControl = 0xFFFF;
struct Step
{
  W::Writer writer;
  unsigned int value;
};

std::vector<Step> controlMode(unsigned int controlModeValue)
{
  return { { W::CtrlReg1_MotorEnable, 1 },
           { W::CtrlReg1_BrakeRelease, 1 },
           { W::CtrlReg1_ProcReset, 0 },
           { W::CtrlReg1_BridgeEnable, 1 },
           { W::CtrlReg1_ClearEncoder, 0 },
           { W::CtrlReg1_MotComSource, 1 },
           { W::CtrlReg1_CommutationSel, kControl },
           { W::CtrlReg1_EstopReset, 0 },
           { W::CtrlReg2_ControlMode, controlModeValue },
           { W::CtrlReg2_ClearFault, 0 },
           { W::CtrlReg2_CalibrationMode, 0 },
           { W::CtrlReg2_StreamMode, 0 },
           { W::CtrlReg2_StreamModeReset, 0 },
           { W::CtrlReg2_BootloaderMode, 0 } };
}

const std::vector<Step>& steps(Composite composite)
{
  static const std::vector<Step> park = { { W::CtrlReg1_MotorEnable, 0 },     { W::CtrlReg1_BrakeRelease, 0 },
                                          { W::CtrlReg1_ProcReset, 0 },       { W::CtrlReg1_BridgeEnable, 1 },
                                          { W::CtrlReg1_ClearEncoder, 0 },    { W::CtrlReg1_EstopReset, 0 },
                                          { W::CtrlReg2_ControlMode, 0 },     { W::CtrlReg2_ClearFault, 0 },
                                          { W::CtrlReg2_CalibrationMode, 0 }, { W::CtrlReg2_StreamMode, 0 },
                                          { W::CtrlReg2_StreamModeReset, 0 }, { W::CtrlReg2_BootloaderMode, 0 } };
  static const std::vector<Step> clearFault = { { W::CtrlReg1_MotorEnable, 0 },   { W::CtrlReg1_BrakeRelease, 0 },
                                                { W::CtrlReg1_ProcReset, 0 },     { W::CtrlReg1_BridgeEnable, 1 },
                                                { W::CtrlReg1_ClearEncoder, 0 },  { W::CtrlReg1_MotComSource, 0 },
                                                { W::CtrlReg1_EstopReset, 1 },    { W::CtrlReg2_ControlMode, 0 },
                                                { W::CtrlReg2_ClearFault, 1 },    { W::CtrlReg2_CalibrationMode, 0 },
                                                { W::CtrlReg2_StreamMode, 0 },    { W::CtrlReg2_StreamModeReset, 0 },
                                                { W::CtrlReg2_BootloaderMode, 0 } };
  static const std::vector<Step> positionMode = controlMode(2);
  static const std::vector<Step> torqueMode = controlMode(1);
  static const std::vector<Step> impedanceMode = controlMode(4);
  static const std::vector<Step> deltaHysteresis = { { W::CtrlReg1_BridgeEnable, 1 },
                                                     { W::CtrlReg1_MotComSource, 1 },
                                                     { W::CtrlReg1_CommutationSel, 3 } };
  static const std::vector<Step> spaceVector = { { W::CtrlReg1_BridgeEnable, 1 },
                                                 { W::CtrlReg1_MotComSource, 1 },
                                                 { W::CtrlReg1_CommutationSel, 2 } };
  switch (composite)
  {
    case Composite::Park: return park;
    case Composite::ClearFault: return clearFault;
    case Composite::PositionMode: return positionMode;
    case Composite::TorqueMode: return torqueMode;
    case Composite::ImpedanceMode: return impedanceMode;
    case Composite::DeltaHysteresis: return deltaHysteresis;
    case Composite::SpaceVector: break;
  }
  return spaceVector;
}

std::size_t index(Role role) { return static_cast<std::size_t>(role); }

// What a row's resource must be declared as.
const robot_variable_qlx::FieldShape& rowShape(Kind kind)
{
  using namespace robot_variable_qlx;
  static const FieldShape registerWord = { { { "uint16", 2 }, { "int16", 2 } },
                                           "a 16-bit register word (uint16 or int16 of 2 bytes)" };
  switch (kind)
  {
    case Kind::Unsigned16: return shapeOf<unsigned short>();
    case Kind::Signed16: return shapeOf<short>();
    case Kind::Float32: return shapeOf<float>();
    case Kind::RegisterWord: return registerWord;
    case Kind::ModeWord: break;
  }
  return integerWord();
}

const char* roleName(Role role)
{
  switch (role)
  {
    case Role::BridgeTemp: return "bridge temperature";
    case Role::EncoderOffsetMode: return "encoder offset mode";
    case Role::EncoderPosition: return "encoder position";
    case Role::Position: return "position";
    case Role::EffortCommand: return "effort command";
    case Role::Effort: return "effort";
    case Role::Velocity: return "velocity";
    case Role::LogicCardTemp: return "logic card temperature";
    case Role::MotorTemp: return "motor temperature";
    case Role::PositionCommand: return "position command";
    case Role::Heartbeat: return "heart beat";
    case Role::VelocityCommand: return "velocity command";
    default: return "register";
  }
}
}  // namespace

StrendaDriver::StrendaDriver(const DriverTable& table) : table_(table) {}

StrendaDriver::~StrendaDriver()
{
  for (auto& r : readers_)
    r = nullptr;
  for (auto& w : writers_)
    w = nullptr;
  for (auto row = table_.rows.rbegin(); row != table_.rows.rend(); ++row)
    handles_[index(row->role)].reset();
}

void StrendaDriver::subscribe(const std::string& node, QLX::QLXClient* client)
{
  client_ = client;
  node_ = node;

  Handles handles;
  Readers readers;
  Writers writers;
  if (!client)
  {
    install(handles, readers, writers);
    throw QLX::QLXException("Subscribe to " + node + ": QLXClient is nullptr!");
  }
  try
  {
    const auto& rows = table_.rows;
    robot_variable_qlx::attachAll(
        node, rows.size(), [&rows](std::size_t i) { return rows[i].suffix + 1; },
        [&](std::size_t i) {
          const QLX::Resource resource =
              robot_variable_qlx::attachField(*client, node + rows[i].suffix, rowShape(rows[i].kind));
          if (rows[i].kind == Kind::RegisterWord)
            handles[index(rows[i].role)] = std::make_shared<QLX::QLX_utils::Register>(resource);
          else
            handles[index(rows[i].role)] = std::make_shared<QLX::Resource>(resource);
        });
    bind(handles, readers, writers);
  }
  catch (...)
  {
    install(handles, readers, writers);
    throw;
  }
  install(handles, readers, writers);
}

void StrendaDriver::bind(const Handles& handles, Readers& readers, Writers& writers) const
{
  const auto getRegister = [&handles](Role role) {
    auto* reg = static_cast<QLX::QLX_utils::Register*>(handles[index(role)].get());
    return reg->getRegister(static_cast<QLX::Resource::PtrDir>(0));
  };
  for (std::size_t i = 0; i < R::Count; ++i)
    readers[i] = getRegister(kReaderBindings[i].reg)->loadGetter<unsigned int>(kReaderBindings[i].field);
  for (std::size_t i = 0; i < W::Count; ++i)
    writers[i] = getRegister(kWriterBindings[i].reg)->loadSetter<unsigned int>(kWriterBindings[i].field);
}

// Bindings first: the old callables point into the old register handles.
void StrendaDriver::install(Handles& handles, Readers& readers, Writers& writers)
{
  readers_.swap(readers);
  writers_.swap(writers);
  handles_.swap(handles);
  for (std::size_t i = 0; i < handles_.size(); ++i)
  {
    readViews_[i] = handles_[i] ? handles_[i]->getPtr(QLX::Resource::READ) : nullptr;
    writeViews_[i] = handles_[i] ? handles_[i]->getPtr(QLX::Resource::WRITE) : nullptr;
  }
}

void StrendaDriver::command(Composite composite) const
{
  for (const Step& step : steps(composite))
    writers_[step.writer](step.value == kControl ? table_.controlCommutation : step.value);
}

void StrendaDriver::missing(Role role) const
{
  throw QLX::QLXException(std::string("no ") + roleName(role) + " resource subscribed for node:" + node_);
}

void StrendaDriver::writeModeWord(Role role, unsigned int value) const
{
  void* at = writeView(role);  // throws when the role is not subscribed
  robot_variable_qlx::big_endian::storeWord(at, handles_[index(role)]->getInfo().size, value);
}

}  // namespace detail
}  // namespace strenda_api
