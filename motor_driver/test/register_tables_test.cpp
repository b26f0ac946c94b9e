// The two register-table libraries, opened with dlopen as the loader opens
// them: every accessor by its plain name, each field's bits, certificates,
// clear, field-name lists, and the MotCom word.
#include "register_test_support.h"

#include <quillex/QLXClient.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using motor_driver_test::Library;
using motor_driver_test::setWord;
using motor_driver_test::word;
using QLX::Resource;

using Getter = unsigned int (*)(Resource*);
using Setter = void (*)(Resource*, unsigned int);
using Clear = void (*)(Resource*);
using FieldNames = std::vector<std::string> (*)();
using Certificate = std::uint16_t (*)(std::uint16_t);
using MotComGet = int (*)(const std::uint16_t*);
using MotComSet = void (*)(std::uint16_t*, int);

// One bit field: the register it belongs to, its name, its lowest bit and its width in bits.
struct Field
{
  const char* reg;
  const char* name;
  unsigned low;
  unsigned width;
};

// Every field of every register, in field-name-list order.
// clang-format off
const std::vector<Field> kFields = {
  { "StatReg1", "MotorEnable", 0, 1 },      { "StatReg1", "BrakeRelease", 1, 1 },
  { "StatReg1", "ProcReset", 2, 1 },        { "StatReg1", "CourseMode", 3, 1 },
  { "StatReg1", "BridgeEnable", 4, 1 },     { "StatReg1", "ClearEncoder", 5, 1 },
  { "StatReg1", "MotComSource", 6, 1 },     { "StatReg1", "CommutationSel", 7, 2 },
  { "StatReg1", "EstopOK", 9, 1 },          { "StatReg1", "EstopReset", 10, 1 },
  { "StatReg1", "CurrentLimit", 11, 1 },    { "StatReg1", "MotorPowerDetected", 13, 1 },
  { "StatReg1", "DriveModFault", 14, 1 },   { "StatReg1", "ProcAlive", 15, 1 },
  { "StatReg2", "OverTempFault", 0, 1 },    { "StatReg2", "SpringDefFault", 1, 1 },
  { "StatReg2", "ApsFault", 2, 1 },         { "StatReg2", "LimitFault", 3, 1 },
  { "StatReg2", "TorqueLimitFault", 4, 1 }, { "StatReg2", "EncDriftFault", 5, 1 },
  { "StatReg2", "JerkFault", 6, 1 },        { "StatReg2", "JointFault", 7, 1 },
  { "StatReg2", "ChecksumFault", 8, 1 },    { "StatReg2", "CommFault", 9, 1 },
  { "StatReg2", "VelocityFault", 10, 1 },   { "StatReg2", "BootloaderMode", 11, 1 },
  { "StatReg2", "Aps1TolFault", 12, 1 },    { "StatReg2", "Aps2TolFault", 13, 1 },
  { "StatReg2", "RotorInitDone", 14, 1 },   { "StatReg2", "CalibrationMode", 15, 1 },
  { "StatReg3", "InitAPS2toAPS1", 0, 1 },   { "StatReg3", "EnableBiasCompAPS1", 1, 1 },
  { "StatReg3", "EnableBiasCompAPS2", 2, 1 }, { "StatReg3", "BlendAngleSensors", 3, 1 },
  { "StatReg3", "EnableFFPosCom", 5, 1 },   { "StatReg3", "UseErrorDot", 6, 1 },
  { "StatReg3", "UseJointPos", 7, 1 },      { "CtrlReg1", "Mode", 0, 8 },
  { "CtrlReg1", "MotorEnable", 0, 1 },      { "CtrlReg1", "BrakeRelease", 1, 1 },
  { "CtrlReg1", "ProcReset", 2, 1 },        { "CtrlReg1", "CourseMode", 3, 1 },
  { "CtrlReg1", "BridgeEnable", 4, 1 },     { "CtrlReg1", "ClearEncoder", 5, 1 },
  { "CtrlReg1", "MotComSource", 6, 1 },     { "CtrlReg1", "CommutationSel", 7, 2 },
  { "CtrlReg1", "EstopReset", 10, 1 },      { "CtrlReg2", "DisableFaults", 0, 1 },
  { "CtrlReg2", "ControlMode", 1, 3 },      { "CtrlReg2", "SlidingDB", 5, 1 },
  { "CtrlReg2", "ClearFault", 6, 1 },       { "CtrlReg2", "CalibrationMode", 7, 1 },
  { "CtrlReg2", "StreamMode", 8, 1 },       { "CtrlReg2", "StreamModeReset", 9, 1 },
  { "CtrlReg2", "BootloaderMode", 10, 1 },  { "CtrlReg3", "InitAPS2toAPS1", 0, 1 },
  { "CtrlReg3", "EnableBiasCompAPS1", 1, 1 }, { "CtrlReg3", "EnableBiasCompAPS2", 2, 1 },
  { "CtrlReg3", "BlendAngleSensors", 3, 1 }, { "CtrlReg3", "EnableFFPosCom", 5, 1 },
  { "CtrlReg3", "UseErrorDot", 6, 1 },      { "CtrlReg3", "UseJointPos", 7, 1 },
  { "fabricCtrlReg", "FaultedBit", 0, 1 },  { "fabricCtrlReg", "EnableCoarse", 1, 2 },
  { "fabricCtrlReg", "SetBrake", 4, 1 },    { "BrakePWM", "DutyCycle", 0, 8 },
};
// clang-format on

const std::vector<std::string> kStatusRegisters = { "StatReg1", "StatReg2", "StatReg3" };
// Registers whose writes carry a certificate in bits 12-15; the status registers leave those bits
// alone.
const std::vector<std::string> kControlRegisters = { "CtrlReg1", "CtrlReg2", "CtrlReg3", "fabricCtrlReg", "BrakePWM" };

// Matches "StatReg1" to "StatReg3" by their first four characters; fabricCtrlReg and BrakePWM
// count as control registers.
bool isStatus(const std::string& reg) { return reg.compare(0, 4, "Stat") == 0; }

// One register-table library (by its path) and a core with two register
// resources, so that read and write views can be told apart.
class RegisterTablesTest : public ::testing::TestWithParam<const char*>
{
protected:
  // Each parameter is a library path, so every test runs once against each table library.
  void SetUp() override
  {
    library_ = std::make_unique<Library>(GetParam());
    client_ = std::make_unique<QLX::QLXClient>(core_.uri());
    // Two separate two-byte words: GettersReadTheReadViewAndSettersWriteTheWriteView joins them
    // into one handle with different read and write bytes.
    reg_ = std::make_unique<Resource>(client_->createResource("/drv/Reg", "uint16", 0, 2, "big", ""));
    other_ = std::make_unique<Resource>(client_->createResource("/drv/Other", "uint16", 0, 2, "big", ""));
  }

  // Looks a symbol up by its exact name; ExportsEveryAccessorByItsPlainName expects
  // std::runtime_error when the symbol is missing.
  template <typename F>
  F fn(const std::string& symbol)
  {
    return library_->function<F>(symbol);
  }

  // The register's certificate in bits 12-15, as its certificate step puts it.
  unsigned pattern(const std::string& reg) { return fn<Certificate>(reg + "_applyCertificate")(0) >> 12; }

  // Members are destroyed in reverse order: the resources first, then the client, then the
  // library, and the core last.
  test_support::QlxCore core_;
  std::unique_ptr<Library> library_;
  std::unique_ptr<QLX::QLXClient> client_;
  std::unique_ptr<Resource> reg_, other_;
};

// Every field needs both a getter and a setter. Every register needs clear, getFieldNames and
// applyCertificate.
TEST_P(RegisterTablesTest, ExportsEveryAccessorByItsPlainName)
{
  std::set<std::string> registers;
  for (const Field& f : kFields)
  {
    EXPECT_NO_THROW(fn<Getter>(std::string(f.reg) + "_get" + f.name));
    EXPECT_NO_THROW(fn<Setter>(std::string(f.reg) + "_set" + f.name));
    registers.insert(f.reg);
  }
  // Three status registers and five control registers.
  EXPECT_EQ(8u, registers.size());
  for (const std::string& reg : registers)
  {
    EXPECT_NO_THROW(fn<Clear>(reg + "_clear"));
    EXPECT_NO_THROW(fn<FieldNames>(reg + "_getFieldNames"));
    EXPECT_NO_THROW(fn<Certificate>(reg + "_applyCertificate"));
  }
  EXPECT_NO_THROW(fn<MotComGet>("MotCom_getValue"));
  EXPECT_NO_THROW(fn<MotComSet>("MotCom_setValue"));
  // Names are letter for letter: no Coarse, no EStop.
  EXPECT_THROW(fn<Getter>("StatReg1_getCoarseMode"), std::runtime_error);
  EXPECT_THROW(fn<Getter>("FabricCtrlReg_getSetBrake"), std::runtime_error);
}

// On a status register, applyCertificate returns its input unchanged. On a control register it
// keeps bits 0-11 and puts the register's own pattern in bits 12-15.
TEST_P(RegisterTablesTest, CertificatesAreThreeDistinctPatternsOfTheControlRegisters)
{
  for (const std::string& reg : kStatusRegisters)
  {
    EXPECT_EQ(0x1234, fn<Certificate>(reg + "_applyCertificate")(0x1234)) << reg;
    EXPECT_EQ(0xFFFF, fn<Certificate>(reg + "_applyCertificate")(0xFFFF)) << reg;
  }
  for (const std::string& reg : kControlRegisters)
  {
    EXPECT_NE(0u, pattern(reg)) << reg;
    // For example, 0xFABC becomes (pattern << 12) | 0xABC: the old top nibble F is replaced.
    EXPECT_EQ((pattern(reg) << 12) | 0xABC, fn<Certificate>(reg + "_applyCertificate")(0xFABC)) << reg;
    EXPECT_EQ((pattern(reg) << 12) | 0x123, fn<Certificate>(reg + "_applyCertificate")(0x0123)) << reg;
  }
  // The patterns fall into three groups: {CtrlReg1, CtrlReg3}, {CtrlReg2, fabricCtrlReg} and
  // {BrakePWM}.
  EXPECT_EQ(pattern("CtrlReg1"), pattern("CtrlReg3"));
  EXPECT_EQ(pattern("CtrlReg2"), pattern("fabricCtrlReg"));
  EXPECT_NE(pattern("CtrlReg1"), pattern("CtrlReg2"));
  EXPECT_NE(pattern("CtrlReg1"), pattern("BrakePWM"));
  EXPECT_NE(pattern("CtrlReg2"), pattern("BrakePWM"));
}

// Each setter on a zero word sets exactly its field's bits (and a control
// register's certificate), also when handed a value wider than the field;
// each getter returns the field's maximum on an all-ones word and 0 on the
// word with every other bit set.
TEST_P(RegisterTablesTest, EachFieldHasItsBits)
{
  for (const Field& f : kFields)
  {
    SCOPED_TRACE(std::string(f.reg) + "." + f.name);
    // For example, CommutationSel (low 7, width 2) gives 3 << 7 = 0x0180.
    const std::uint16_t mask = static_cast<std::uint16_t>(((1u << f.width) - 1u) << f.low);
    // Status registers have no certificate, so 0 is added for them.
    const std::uint16_t certificate = isStatus(f.reg) ? 0 : static_cast<std::uint16_t>(pattern(f.reg) << 12);
    Getter get = fn<Getter>(std::string(f.reg) + "_get" + f.name);
    Setter set = fn<Setter>(std::string(f.reg) + "_set" + f.name);

    // The three values are the field's maximum, all ones, and the maximum with bit 16 set. For a
    // one-bit field these are 1, 0xFFFFFFFF and 0x10001. Each must leave exactly the mask set, so
    // bits above the field width are dropped.
    for (unsigned int value : { (1u << f.width) - 1u, 0xFFFFFFFFu, 0x10000u | ((1u << f.width) - 1u) })
    {
      setWord(*reg_, Resource::WRITE, 0);
      set(reg_.get(), value);
      EXPECT_EQ(mask | certificate, word(*reg_, Resource::WRITE)) << "value " << value;
    }
    // Writing 0 onto an all-ones word must clear only the field's bits.
    setWord(*reg_, Resource::WRITE, 0xFFFF);
    set(reg_.get(), 0);
    // A status setter keeps all 16 other bits. A control setter keeps bits 0-11 and replaces 12-15
    // with its certificate. For example, StatReg1.ProcAlive (bit 15) gives 0xFFFF & ~0x8000 =
    // 0x7FFF.
    const std::uint16_t others = isStatus(f.reg) ? 0xFFFF : 0x0FFF;
    EXPECT_EQ(static_cast<std::uint16_t>((others & ~mask) | certificate), word(*reg_, Resource::WRITE));

    // The getters work on the read view. With every bit but the field set, the getter must return
    // 0, so no neighbouring bit leaks into the result.
    setWord(*reg_, Resource::READ, 0xFFFF);
    EXPECT_EQ((1u << f.width) - 1u, get(reg_.get()));
    setWord(*reg_, Resource::READ, static_cast<std::uint16_t>(~mask));
    EXPECT_EQ(0u, get(reg_.get()));
  }
}

TEST_P(RegisterTablesTest, WordLayoutAndCertificateEdgeCases)
{
  // Bit 8 is the low bit of the first byte.
  static_cast<unsigned char*>(reg_->getPtr(Resource::WRITE))[0] = 0x01;
  // Byte 0 = 0x01 and byte 1 = 0x00 give word 0x0100, so the first byte holds the high half (bits
  // 8-15).
  static_cast<unsigned char*>(reg_->getPtr(Resource::WRITE))[1] = 0x00;
  EXPECT_EQ(1u, fn<Getter>("StatReg2_getChecksumFault")(reg_.get()));
  EXPECT_EQ(0u, fn<Getter>("StatReg2_getOverTempFault")(reg_.get()));

  setWord(*reg_, Resource::WRITE, 0);
  // 4 << 1 = 0x008 for bits 1-3, plus CtrlReg2's certificate.
  fn<Setter>("CtrlReg2_setControlMode")(reg_.get(), 4);
  EXPECT_EQ((pattern("CtrlReg2") << 12) | 0x008, word(*reg_, Resource::WRITE));

  // Mode replaces bits 0-7 only.
  setWord(*reg_, Resource::WRITE, 0x0500);
  // 0x0500 keeps bit 8 and bit 10, and Mode 0x5A fills bits 0-7, which gives 0x55A.
  fn<Setter>("CtrlReg1_setMode")(reg_.get(), 0x5A);
  EXPECT_EQ((pattern("CtrlReg1") << 12) | 0x55A, word(*reg_, Resource::WRITE));
  EXPECT_EQ(0x5Au, fn<Getter>("CtrlReg1_getMode")(reg_.get()));

  // A wrong certificate is replaced; a status register keeps bits 12-15.
  setWord(*reg_, Resource::WRITE, 0x3001);
  // The 3 in the top nibble is wrong for BrakePWM. Its setter replaces it, and DutyCycle 0x80
  // overwrites the old low byte 0x01.
  fn<Setter>("BrakePWM_setDutyCycle")(reg_.get(), 0x80);
  EXPECT_EQ((pattern("BrakePWM") << 12) | 0x080, word(*reg_, Resource::WRITE));
  setWord(*reg_, Resource::WRITE, 0x3001);
  // 0x3001 | 0x8000 = 0xB001: a status setter adds bit 15 and leaves 0x3 in bits 12-14.
  fn<Setter>("StatReg1_setProcAlive")(reg_.get(), 1);
  EXPECT_EQ(0xB001, word(*reg_, Resource::WRITE));

  // Reg3 accessors of one field touch the same bit; only certificates differ.
  setWord(*reg_, Resource::WRITE, 0);
  // StatReg3's setter sets bit 7 with no certificate. CtrlReg3's getter for the same field reads
  // that same bit back.
  fn<Setter>("StatReg3_setUseJointPos")(reg_.get(), 1);
  EXPECT_EQ(0x0080, word(*reg_, Resource::WRITE));
  EXPECT_EQ(1u, fn<Getter>("CtrlReg3_getUseJointPos")(reg_.get()));
}

// Clear leaves a status word at 0 and a control word at its certificate alone, even when the word
// starts at 0xFFFF.
TEST_P(RegisterTablesTest, ClearWritesTheCertificateOfZero)
{
  for (const std::string& reg : kStatusRegisters)
  {
    setWord(*reg_, Resource::WRITE, 0xFFFF);
    fn<Clear>(reg + "_clear")(reg_.get());
    EXPECT_EQ(0u, word(*reg_, Resource::WRITE)) << reg;
  }
  for (const std::string& reg : kControlRegisters)
  {
    setWord(*reg_, Resource::WRITE, 0xFFFF);
    fn<Clear>(reg + "_clear")(reg_.get());
    EXPECT_EQ(pattern(reg) << 12, word(*reg_, Resource::WRITE)) << reg;
  }
}

// The map sorts the registers by name, but each vector keeps the fields in kFields order, which is
// the order getFieldNames must return.
TEST_P(RegisterTablesTest, FieldNameListsInTableOrder)
{
  std::map<std::string, std::vector<std::string>> expected;
  for (const Field& f : kFields)
    expected[f.reg].push_back(f.name);
  // Fixed counts, so a field dropped from or added to kFields shows up even though the expected
  // lists are built from kFields.
  const std::map<std::string, std::size_t> counts = { { "StatReg1", 14 },     { "StatReg2", 16 }, { "StatReg3", 7 },
                                                      { "CtrlReg1", 10 },     { "CtrlReg2", 8 },  { "CtrlReg3", 7 },
                                                      { "fabricCtrlReg", 3 }, { "BrakePWM", 1 } };
  for (const auto& [reg, names] : expected)
  {
    EXPECT_EQ(names, fn<FieldNames>(reg + "_getFieldNames")()) << reg;
    EXPECT_EQ(counts.at(reg), names.size()) << reg;
  }
  // Mode comes first in CtrlReg1's list, even though it overlaps MotorEnable at bit 0.
  EXPECT_EQ("Mode", fn<FieldNames>("CtrlReg1_getFieldNames")().at(0));
}

// Getters look at the read view only, setters and clear at the write view
// only, on a handle whose two views are different bytes.
TEST_P(RegisterTablesTest, GettersReadTheReadViewAndSettersWriteTheWriteView)
{
  // The read view is reg_ and the write view is other_, as the two setWord calls below mark.
  Resource split = Resource::withViews(*reg_, *other_);
  setWord(*reg_, Resource::WRITE, 0x0002);    // read view: BrakeRelease
  setWord(*other_, Resource::WRITE, 0x0001);  // write view: MotorEnable

  EXPECT_EQ(0u, fn<Getter>("StatReg1_getMotorEnable")(&split));
  EXPECT_EQ(1u, fn<Getter>("StatReg1_getBrakeRelease")(&split));

  // The setter builds on the write view's 0x0001, not the read view's 0x0002. ProcReset (bit 2)
  // then gives 0x0005 plus CtrlReg1's certificate.
  fn<Setter>("CtrlReg1_setProcReset")(&split, 1);
  EXPECT_EQ((pattern("CtrlReg1") << 12) | 0x0005, word(*other_, Resource::READ));
  // A status setter keeps bits 12-15, so CtrlReg1's certificate from the line above survives.
  // ClearEncoder (bit 5) turns 0x0005 into 0x0025.
  fn<Setter>("StatReg1_setClearEncoder")(&split, 1);
  EXPECT_EQ((pattern("CtrlReg1") << 12) | 0x0025, word(*other_, Resource::READ));
  EXPECT_EQ(0x0002, word(*reg_, Resource::READ));

  // Clear replaces the whole write view with CtrlReg2's certificate and leaves the read view as it
  // was.
  fn<Clear>("CtrlReg2_clear")(&split);
  EXPECT_EQ(pattern("CtrlReg2") << 12, word(*other_, Resource::READ));
  EXPECT_EQ(0x0002, word(*reg_, Resource::READ));
}

TEST_P(RegisterTablesTest, MotComWord)
{
  auto get = fn<MotComGet>("MotCom_getValue");
  auto set = fn<MotComSet>("MotCom_setValue");
  // After setValue, at least one of these bits must be set.
  const std::uint16_t marker = static_cast<std::uint16_t>(0x0E00);  // bits 9-11

  struct Case
  {
    int value;
    unsigned magnitude;
    bool negative;
    int readBack;
  };
  // The magnitude is kept in its low 8 bits and the sign sits apart from it. So 300 stores 44 (300
  // - 256), and -256, INT_MIN and INT_MAX store 0, 0 and 255. A negative sign with magnitude 0
  // reads back as 0.
  for (const Case& c : std::vector<Case>{ { 5, 5, false, 5 },
                                          { -5, 5, true, -5 },
                                          { 0, 0, false, 0 },
                                          { 255, 255, false, 255 },
                                          { -255, 255, true, -255 },
                                          { 300, 44, false, 44 },
                                          { -256, 0, true, 0 },
                                          { INT_MAX, 255, false, 255 },
                                          { INT_MIN, 0, true, 0 } })
  {
    SCOPED_TRACE(c.value);
    // The word starts at all ones, so the checks on bits 12-15 prove that setValue overwrites the
    // whole word.
    std::uint16_t w = 0xFFFF;
    set(&w, c.value);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
    // The bytes are read high byte first: the magnitude is in bits 0-7 and the sign is bit 8.
    const unsigned stored = (bytes[0] << 8) | bytes[1];
    EXPECT_EQ(c.magnitude, stored & 0xFF);
    EXPECT_EQ(c.negative, (stored & 0x100) != 0);
    EXPECT_NE(0u, stored & marker);
    EXPECT_EQ(0u, stored & 0xF000);
    EXPECT_EQ(c.readBack, get(&w));
  }
  // Bits 9-15 do not matter on read.
  std::uint16_t w;
  // 0x0107 has sign bit 8 set and magnitude 7, so it reads as -7.
  const unsigned char plain[2] = { 0x01, 0x07 };
  std::memcpy(&w, plain, 2);
  EXPECT_EQ(-7, get(&w));
  // 0xFE07 has bit 8 clear and bits 9-15 set; only bit 8 is taken as the sign, so it reads as 7.
  const unsigned char noisy[2] = { 0xFE, 0x07 };
  std::memcpy(&w, noisy, 2);
  EXPECT_EQ(7, get(&w));
}

INSTANTIATE_TEST_SUITE_P(BothModules, RegisterTablesTest,
                         ::testing::Values(STRENDA_REGISTERS_LIB, REGGEN_TEST_REGISTERS_LIB),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The parameters are file paths, which gtest does not accept as test
                           // names, so each instance is named from its index instead.
                           return std::string(info.index == 0 ? "strenda_registers" : "reggen_test_registers");
                         });

}  // namespace
