/*
 * Holds the driver code that needs no class. attach turns a named resource into a handle of the
 * shape its Kind demands, bind loads the 32 field readers and 16 field writers from the four
 * register words, and command plays a composite command's writes through those writers.
 * Driver<Api>::subscribe calls attach for each table row and then bind, so command needs writers
 * that bind has filled; an empty writer throws std::bad_function_call. The step lists are built on
 * first use and shared by every driver.
 */
#include "StrendaDriver.h"

#include <utility>

namespace strenda_api
{
namespace detail
{
namespace
{
// The four register words, in the order bind takes them.
enum Reg
{
  // Used as an index into bind's registers array, so the enumerators must keep this order.
  CtrlReg1,
  CtrlReg2,
  StatReg1,
  StatReg2
};

struct Binding
{
  Reg reg;
  const char* field;
};

// Entry i serves R enumerator i, so the two lists must keep the same order; an omitted initializer
// would be value-initialized to CtrlReg1 and a null field name.
const Binding kReaderBindings[R::Count] = {
  { CtrlReg1, "MotComSource" },     { CtrlReg1, "MotorEnable" },
  { CtrlReg2, "ClearFault" },       { CtrlReg2, "ControlMode" },
  { CtrlReg2, "DisableFaults" },    { StatReg1, "BrakeRelease" },
  { StatReg1, "BridgeEnable" },     { StatReg1, "ClearEncoder" },
  { StatReg1, "CommutationSel" },   { StatReg1, "DriveModFault" },
  { StatReg1, "EstopOK" },          { StatReg1, "MotComSource" },
  { StatReg1, "MotorEnable" },      { StatReg1, "MotorPowerDetected" },
  { StatReg1, "ProcAlive" },        { StatReg1, "ProcReset" },
  { StatReg2, "Aps1TolFault" },     { StatReg2, "Aps2TolFault" },
  { StatReg2, "ApsFault" },         { StatReg2, "BootloaderMode" },
  { StatReg2, "CalibrationMode" },  { StatReg2, "ChecksumFault" },
  { StatReg2, "CommFault" },        { StatReg2, "EncDriftFault" },
  { StatReg2, "JerkFault" },        { StatReg2, "JointFault" },
  { StatReg2, "LimitFault" },       { StatReg2, "OverTempFault" },
  { StatReg2, "RotorInitDone" },    { StatReg2, "SpringDefFault" },
  { StatReg2, "TorqueLimitFault" }, { StatReg2, "VelocityFault" },
};

// Same pairing with the W enumerators; the last writer is bound on the StatReg1 word.
const Binding kWriterBindings[W::Count] = {
  { CtrlReg1, "BrakeRelease" },    { CtrlReg1, "BridgeEnable" }, { CtrlReg1, "ClearEncoder" },
  { CtrlReg1, "CommutationSel" },  { CtrlReg1, "EstopReset" },   { CtrlReg1, "MotComSource" },
  { CtrlReg1, "MotorEnable" },     { CtrlReg1, "ProcReset" },    { CtrlReg2, "BootloaderMode" },
  { CtrlReg2, "CalibrationMode" }, { CtrlReg2, "ClearFault" },   { CtrlReg2, "ControlMode" },
  { CtrlReg2, "DisableFaults" },   { CtrlReg2, "StreamMode" },   { CtrlReg2, "StreamModeReset" },
  { StatReg1, "ProcReset" },
};
// The composite commands' writes, in order; kControl stands for the table's
// CommutationSel of the control modes.
constexpr unsigned int kControl = 0xFFFF;
struct Step
{
  W::Writer writer;
  // A value equal to kControl is replaced by the table's controlCommutation when the step runs.
  unsigned int value;
};

// The 14 writes shared by the three control modes; only ControlMode differs. Example:
// controlMode(2) on the rotary table writes CommutationSel 2 and ControlMode 2, and on a linear
// table it writes CommutationSel 3.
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

// The lists are function-local statics built on the first call, so the returned references stay
// valid for the life of the program.
const std::vector<Step>& steps(Composite composite)
{
  static const std::vector<Step> park = { { W::CtrlReg1_MotorEnable, 0 },     { W::CtrlReg1_BrakeRelease, 0 },
                                          { W::CtrlReg1_ProcReset, 0 },       { W::CtrlReg1_BridgeEnable, 1 },
                                          { W::CtrlReg1_ClearEncoder, 0 },    { W::CtrlReg1_EstopReset, 0 },
                                          { W::CtrlReg2_ControlMode, 0 },     { W::CtrlReg2_ClearFault, 0 },
                                          { W::CtrlReg2_CalibrationMode, 0 }, { W::CtrlReg2_StreamMode, 0 },
                                          { W::CtrlReg2_StreamModeReset, 0 }, { W::CtrlReg2_BootloaderMode, 0 } };
  // Like park, but this list writes MotComSource 0 and raises EstopReset and ClearFault to 1; a
  // later park or control mode writes both back to 0.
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
  // Only three CtrlReg1 writes with a fixed commutation, so the table's controlCommutation plays
  // no part.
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
    // SpaceVector, and any value outside the enumerators, falls through to the spaceVector return
    // below.
    case Composite::SpaceVector: break;
  }
  return spaceVector;
}

// What a row's resource must be declared as.
const robot_variable_qlx::FieldShape& rowShape(Kind kind)
{
  using namespace robot_variable_qlx;
  // A register word may be declared signed or unsigned, as long as it is 2 bytes.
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

}  // namespace

std::shared_ptr<QLX::Resource> attach(const QLX::QLXClient& client, const std::string& name, Kind kind)
{
  QLX::Resource resource = robot_variable_qlx::attachField(client, name, rowShape(kind));
  // A register row must come back as a Register, because subscribe casts those handles with
  // static_pointer_cast and bind calls getRegister on them.
  if (kind == Kind::RegisterWord)
    return std::make_shared<QLX::QLX_utils::Register>(resource);
  return std::make_shared<QLX::Resource>(std::move(resource));
}

void bind(QLX::QLX_utils::Register& ctrlReg1, QLX::QLX_utils::Register& ctrlReg2, QLX::QLX_utils::Register& statReg1,
          QLX::QLX_utils::Register& statReg2, Readers& readers, Writers& writers)
{
  QLX::QLX_utils::Register* const registers[] = { &ctrlReg1, &ctrlReg2, &statReg1, &statReg2 };
  const auto factory = [&registers](Reg reg) {
    // getRegister ignores its direction argument and makes a new CustomRegister from the word's
    // module and type attributes, which opens lib<module>.so or throws.
    return registers[reg]->getRegister(static_cast<QLX::Resource::PtrDir>(0));
  };
  // If a load throws, the entries before it stay bound and the rest keep the empty state that
  // subscribe gave them.
  for (std::size_t i = 0; i < R::Count; ++i)
    readers[i] = factory(kReaderBindings[i].reg)->loadGetter<unsigned int>(kReaderBindings[i].field);
  for (std::size_t i = 0; i < W::Count; ++i)
    writers[i] = factory(kWriterBindings[i].reg)->loadSetter<unsigned int>(kWriterBindings[i].field);
}

// Writes run in list order and stop at the first one that throws, leaving the earlier writes in
// place.
void command(const Writers& writers, Composite composite, unsigned int controlCommutation)
{
  for (const Step& step : steps(composite))
    writers[step.writer](step.value == kControl ? controlCommutation : step.value);
}

void missing(const char* what, const std::string& node)
{
  // Example: missing("effort", "/joint1") throws "no effort resource subscribed for node:/joint1".
  throw QLX::QLXException(std::string("no ") + what + " resource subscribed for node:" + node);
}

}  // namespace detail
}  // namespace strenda_api
