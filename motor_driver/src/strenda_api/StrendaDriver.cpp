#include <strenda_api/detail/StrendaDriver.h>

#include <regmap_loader/Register.h>

#include <cstdint>
#include <cstring>
#include <iostream>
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
  { Role::CtrlReg1, "MotComSource" },       { Role::CtrlReg1, "MotorEnable" },
  { Role::CtrlReg2, "ClearFault" },         { Role::CtrlReg2, "ControlMode" },
  { Role::CtrlReg2, "DisableFaults" },      { Role::StatReg1, "BrakeRelease" },
  { Role::StatReg1, "BridgeEnable" },       { Role::StatReg1, "ClearEncoder" },
  { Role::StatReg1, "CommutationSel" },     { Role::StatReg1, "DriveModFault" },
  { Role::StatReg1, "EstopOK" },            { Role::StatReg1, "MotComSource" },
  { Role::StatReg1, "MotorEnable" },        { Role::StatReg1, "MotorPowerDetected" },
  { Role::StatReg1, "ProcAlive" },          { Role::StatReg1, "ProcReset" },
  { Role::StatReg2, "Aps1TolFault" },       { Role::StatReg2, "Aps2TolFault" },
  { Role::StatReg2, "ApsFault" },           { Role::StatReg2, "BootloaderMode" },
  { Role::StatReg2, "CalibrationMode" },    { Role::StatReg2, "ChecksumFault" },
  { Role::StatReg2, "CommFault" },          { Role::StatReg2, "EncDriftFault" },
  { Role::StatReg2, "JerkFault" },          { Role::StatReg2, "JointFault" },
  { Role::StatReg2, "LimitFault" },         { Role::StatReg2, "OverTempFault" },
  { Role::StatReg2, "RotorInitDone" },      { Role::StatReg2, "SpringDefFault" },
  { Role::StatReg2, "TorqueLimitFault" },   { Role::StatReg2, "VelocityFault" },
};

const Binding kWriterBindings[W::Count] = {
  { Role::CtrlReg1, "BrakeRelease" },   { Role::CtrlReg1, "BridgeEnable" },    { Role::CtrlReg1, "ClearEncoder" },
  { Role::CtrlReg1, "CommutationSel" }, { Role::CtrlReg1, "EstopReset" },      { Role::CtrlReg1, "MotComSource" },
  { Role::CtrlReg1, "MotorEnable" },    { Role::CtrlReg1, "ProcReset" },       { Role::CtrlReg2, "BootloaderMode" },
  { Role::CtrlReg2, "CalibrationMode" }, { Role::CtrlReg2, "ClearFault" },     { Role::CtrlReg2, "ControlMode" },
  { Role::CtrlReg2, "DisableFaults" },  { Role::CtrlReg2, "StreamMode" },      { Role::CtrlReg2, "StreamModeReset" },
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
  return { { W::CtrlReg1_MotorEnable, 1 },      { W::CtrlReg1_BrakeRelease, 1 },     { W::CtrlReg1_ProcReset, 0 },
           { W::CtrlReg1_BridgeEnable, 1 },     { W::CtrlReg1_ClearEncoder, 0 },     { W::CtrlReg1_MotComSource, 1 },
           { W::CtrlReg1_CommutationSel, kControl }, { W::CtrlReg1_EstopReset, 0 },
           { W::CtrlReg2_ControlMode, controlModeValue }, { W::CtrlReg2_ClearFault, 0 },
           { W::CtrlReg2_CalibrationMode, 0 },  { W::CtrlReg2_StreamMode, 0 },       { W::CtrlReg2_StreamModeReset, 0 },
           { W::CtrlReg2_BootloaderMode, 0 } };
}

const std::vector<Step>& steps(Composite composite)
{
  static const std::vector<Step> park = {
    { W::CtrlReg1_MotorEnable, 0 },     { W::CtrlReg1_BrakeRelease, 0 }, { W::CtrlReg1_ProcReset, 0 },
    { W::CtrlReg1_BridgeEnable, 1 },    { W::CtrlReg1_ClearEncoder, 0 }, { W::CtrlReg1_EstopReset, 0 },
    { W::CtrlReg2_ControlMode, 0 },     { W::CtrlReg2_ClearFault, 0 },   { W::CtrlReg2_CalibrationMode, 0 },
    { W::CtrlReg2_StreamMode, 0 },      { W::CtrlReg2_StreamModeReset, 0 }, { W::CtrlReg2_BootloaderMode, 0 }
  };
  static const std::vector<Step> clearFault = {
    { W::CtrlReg1_MotorEnable, 0 },     { W::CtrlReg1_BrakeRelease, 0 }, { W::CtrlReg1_ProcReset, 0 },
    { W::CtrlReg1_BridgeEnable, 1 },    { W::CtrlReg1_ClearEncoder, 0 }, { W::CtrlReg1_MotComSource, 0 },
    { W::CtrlReg1_EstopReset, 1 },      { W::CtrlReg2_ControlMode, 0 },  { W::CtrlReg2_ClearFault, 1 },
    { W::CtrlReg2_CalibrationMode, 0 }, { W::CtrlReg2_StreamMode, 0 },   { W::CtrlReg2_StreamModeReset, 0 },
    { W::CtrlReg2_BootloaderMode, 0 }
  };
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
    case Composite::Park:
      return park;
    case Composite::ClearFault:
      return clearFault;
    case Composite::PositionMode:
      return positionMode;
    case Composite::TorqueMode:
      return torqueMode;
    case Composite::ImpedanceMode:
      return impedanceMode;
    case Composite::DeltaHysteresis:
      return deltaHysteresis;
    case Composite::SpaceVector:
      break;
  }
  return spaceVector;
}

std::size_t index(Role role)
{
  return static_cast<std::size_t>(role);
}

bool is16Bit(const std::string& type)
{
  return type == "uint16" || type == "int16";
}

bool is32BitInteger(const std::string& type)
{
  return type == "uint32" || type == "int32";
}

// The resource's element type and size against what its row needs; a
// mismatch is reported like a missing resource.
void checkShape(const QLX::ResourceInfo& info, Kind kind)
{
  bool fits = false;
  const char* wanted = "";
  switch (kind)
  {
    case Kind::Unsigned16:
      fits = info.type == "uint16" && info.size == 2;
      wanted = "uint16 of 2 bytes";
      break;
    case Kind::Signed16:
      fits = info.type == "int16" && info.size == 2;
      wanted = "int16 of 2 bytes";
      break;
    case Kind::Float32:
      fits = info.type == "float32" && info.size == 4;
      wanted = "float32 of 4 bytes";
      break;
    case Kind::RegisterWord:
      fits = is16Bit(info.type) && info.size == 2;
      wanted = "a 16-bit register word (uint16 or int16 of 2 bytes)";
      break;
    case Kind::ModeWord:
      fits = (is16Bit(info.type) && info.size == 2) || (is32BitInteger(info.type) && info.size == 4);
      wanted = "a 16- or 32-bit integer of 2 or 4 bytes";
      break;
  }
  if (!fits || info.objectSize < info.size)
    throw QLX::QLXException("resource " + info.name + " is " + info.type + " of " + std::to_string(info.size) +
                            " bytes, not " + wanted);
}

std::uint16_t load16(const void* at)
{
  const auto* p = static_cast<const unsigned char*>(at);
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void store16(void* at, std::uint16_t v)
{
  auto* p = static_cast<unsigned char*>(at);
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

const char* roleName(Role role)
{
  switch (role)
  {
    case Role::BridgeTemp:
      return "bridge temperature";
    case Role::EncoderOffsetMode:
      return "encoder offset mode";
    case Role::EncoderPosition:
      return "encoder position";
    case Role::Position:
      return "position";
    case Role::EffortCommand:
      return "effort command";
    case Role::Effort:
      return "effort";
    case Role::Velocity:
      return "velocity";
    case Role::LogicCardTemp:
      return "logic card temperature";
    case Role::MotorTemp:
      return "motor temperature";
    case Role::PositionCommand:
      return "position command";
    case Role::Heartbeat:
      return "heart beat";
    case Role::VelocityCommand:
      return "velocity command";
    default:
      return "register";
  }
}
}  // namespace

StrendaDriver::StrendaDriver(const DriverTable& table) : table_(table)
{
}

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
    std::vector<std::string> failures;
    for (const ResourceRow& row : table_.rows)
    {
      try
      {
        QLX::Resource resource = client->getResource(node + row.suffix);
        checkShape(resource.getInfo(), row.kind);
        if (row.kind == Kind::RegisterWord)
          handles[index(row.role)] = std::make_shared<QLX::QLX_utils::Register>(resource);
        else
          handles[index(row.role)] = std::make_shared<QLX::Resource>(resource);
      }
      catch (const QLX::QLXException& e)
      {
        failures.push_back(std::string("exception subscribing to ") + (row.suffix + 1) + " : " + e.what());
      }
    }
    if (!failures.empty())
    {
      for (const std::string& text : failures)
        std::cerr << text << std::endl;
      throw QLX::QLXException("missing subscriber data for node:" + node);
    }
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

const QLX::Resource& StrendaDriver::handle(Role role) const
{
  const auto& h = handles_[index(role)];
  if (!h)
    missing(role);
  return *h;
}

void StrendaDriver::missing(Role role) const
{
  throw QLX::QLXException(std::string("no ") + roleName(role) + " resource subscribed for node:" + node_);
}

void StrendaDriver::readValue(Role role, unsigned short& value) const
{
  value = load16(handle(role).getPtr(QLX::Resource::READ));
}

void StrendaDriver::readValue(Role role, short& value) const
{
  value = static_cast<short>(load16(handle(role).getPtr(QLX::Resource::READ)));
}

void StrendaDriver::zeroValue(Role role) const
{
  store32(handle(role).getPtr(QLX::Resource::WRITE), 0);
}

void StrendaDriver::writeModeWord(Role role, unsigned int value) const
{
  const QLX::Resource& r = handle(role);
  if (r.getInfo().size == 4)
    store32(r.getPtr(QLX::Resource::WRITE), value);
  else
    store16(r.getPtr(QLX::Resource::WRITE), static_cast<std::uint16_t>(value));
}

}  // namespace detail
}  // namespace strenda_api
