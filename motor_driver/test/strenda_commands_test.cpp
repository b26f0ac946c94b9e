// The driver APIs' register commands and the differences between the rotary
// and the two linear classes, against a real QLXCore.
#include <strenda_api/StrendaAPI.h>
#include <strenda_api/StrendaAPI_linear_Renishaw.h>
#include <strenda_api/StrendaAPI_linear_futek.h>

#include "driver_node_test.h"

#include <quillex/QLXClient.h>
#include <test_support/strenda_driver_node.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using motor_driver_test::Bytes;
using motor_driver_test::StderrCapture;
using strenda_api::StrendaAPI;
using strenda_api::StrendaAPI_linear_futek;
using strenda_api::StrendaAPI_linear_Renishaw;
using strenda_api::StrendaApiBase;
using test_support::StrendaNode;

// Adds nothing to DriverNodeTest; the separate name only groups these tests.
class DriverTest : public motor_driver_test::DriverNodeTest
{
};

// A symbol of the counting register module, which the driver API has opened.
template <typename F>
F countingModule(const char* symbol)
{
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so this never loads it.
  // The dlclose here drops only the reference this dlopen added, and the driver's own reference
  // keeps the returned function mapped.
  void* module = ::dlopen("libcounting_test_registers.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!module)
    throw std::runtime_error("the counting register module is not loaded");
  auto function = reinterpret_cast<F>(::dlsym(module, symbol));
  ::dlclose(module);
  return function;
}

// Word writes so far, as the counting register module counts them.
unsigned long wordWrites() { return countingModule<unsigned long (*)()>("counting_test_registers_wordWrites")(); }

// The word writes from the from-th on, as "<register>.<field>=<value>".
std::vector<std::string> writesSince(unsigned long from)
{
  auto write = countingModule<const char* (*)(unsigned long)>("counting_test_registers_write");
  std::vector<std::string> writes;
  // write(i) returns null past the last recorded write, which ends the loop. It is called twice
  // per entry: once to test, once to copy.
  for (unsigned long i = from; write(i) != nullptr; ++i)
    writes.push_back(write(i));
  return writes;
}

// A field's lowest bit and its width in bits within a 16-bit control word.
struct FieldAt
{
  unsigned low, width;
};
// Bit layout of CtrlReg1 as the tests expect it. CommutationSel takes bits 7-8, and bits 3, 9 and
// 11 belong to no field.
const std::map<std::string, FieldAt> kCtrl1 = { { "MotorEnable", { 0, 1 } },    { "BrakeRelease", { 1, 1 } },
                                                { "ProcReset", { 2, 1 } },      { "BridgeEnable", { 4, 1 } },
                                                { "ClearEncoder", { 5, 1 } },   { "MotComSource", { 6, 1 } },
                                                { "CommutationSel", { 7, 2 } }, { "EstopReset", { 10, 1 } } };
// Bit layout of CtrlReg2. ControlMode takes bits 1-3, and bits 4, 5 and 11 belong to no field.
const std::map<std::string, FieldAt> kCtrl2 = { { "DisableFaults", { 0, 1 } },  { "ControlMode", { 1, 3 } },
                                                { "ClearFault", { 6, 1 } },     { "CalibrationMode", { 7, 1 } },
                                                { "StreamMode", { 8, 1 } },     { "StreamModeReset", { 9, 1 } },
                                                { "BootloaderMode", { 10, 1 } } };

// Expected word after the fields are written: each field's bits are cleared and its value is ORed
// in. Example: start 0x0FFF with CommutationSel=2 gives mask 0x0180, 0x0FFF & ~0x0180 = 0x0E7F,
// then | 0x0100 = 0x0F7F.
std::uint16_t withFields(std::uint16_t start, const std::map<std::string, FieldAt>& layout,
                         const std::map<std::string, unsigned>& fields)
{
  unsigned w = start;
  for (const auto& [name, value] : fields)
  {
    const FieldAt at = layout.at(name);
    const unsigned mask = ((1u << at.width) - 1u) << at.low;
    w = (w & ~mask) | (value << at.low);
  }
  return static_cast<std::uint16_t>(w);
}

struct CommandCase
{
  const char* name;
  std::function<void(StrendaApiBase&)> run;
  std::map<std::string, unsigned> ctrl1, ctrl2;  // fields written (rotary values)
  // The word writes the command makes. In each row it equals the number of fields listed, one
  // write per field: park 6+6=12, clearFault 7+6=13, the control modes 8+6=14.
  unsigned long writes;
};

// CtrlReg2 fields every control mode writes. DisableFaults is not among them, so the modes keep
// its bit.
std::map<std::string, unsigned> controlModeCtrl2(unsigned mode)
{
  return { { "ControlMode", mode }, { "ClearFault", 0 },      { "CalibrationMode", 0 },
           { "StreamMode", 0 },     { "StreamModeReset", 0 }, { "BootloaderMode", 0 } };
}
// CtrlReg1 fields the control modes write. CommutationSel 2 is the rotary value; the linear
// classes write 3.
const std::map<std::string, unsigned> kControlModeCtrl1 = { { "MotorEnable", 1 },    { "BrakeRelease", 1 },
                                                            { "ProcReset", 0 },      { "BridgeEnable", 1 },
                                                            { "ClearEncoder", 0 },   { "MotComSource", 1 },
                                                            { "CommutationSel", 2 }, { "EstopReset", 0 } };

// clang-format off
const std::vector<CommandCase> kCommands = {
  { "park", [](StrendaApiBase& a) { a.park(); },
    { { "MotorEnable", 0 }, { "BrakeRelease", 0 }, { "ProcReset", 0 }, { "BridgeEnable", 1 }, { "ClearEncoder", 0 },
      { "EstopReset", 0 } },
    controlModeCtrl2(0), 12 },
  { "clearFault", [](StrendaApiBase& a) { a.clearFault(); },
    { { "MotorEnable", 0 }, { "BrakeRelease", 0 }, { "ProcReset", 0 }, { "BridgeEnable", 1 }, { "ClearEncoder", 0 },
      { "MotComSource", 0 }, { "EstopReset", 1 } },
    { { "ControlMode", 0 }, { "ClearFault", 1 }, { "CalibrationMode", 0 }, { "StreamMode", 0 },
      { "StreamModeReset", 0 }, { "BootloaderMode", 0 } },
    13 },
  { "positionMode", [](StrendaApiBase& a) { a.positionMode(); }, kControlModeCtrl1, controlModeCtrl2(2), 14 },
  { "torqueMode", [](StrendaApiBase& a) { a.torqueMode(); }, kControlModeCtrl1, controlModeCtrl2(1), 14 },
  { "impedanceMode", [](StrendaApiBase& a) { a.impedanceMode(); }, kControlModeCtrl1, controlModeCtrl2(4), 14 },
  { "deltaHysteresis", [](StrendaApiBase& a) { a.deltaHysteresis(); },
    { { "BridgeEnable", 1 }, { "MotComSource", 1 }, { "CommutationSel", 3 } }, {}, 3 },
  { "spaceVector", [](StrendaApiBase& a) { a.spaceVector(); },
    { { "BridgeEnable", 1 }, { "MotComSource", 1 }, { "CommutationSel", 2 } }, {}, 3 },
  { "enableMotor", [](StrendaApiBase& a) { a.enableMotor(); }, { { "MotorEnable", 1 } }, {}, 1 },
  { "disableMotor", [](StrendaApiBase& a) { a.disableMotor(); }, { { "MotorEnable", 0 } }, {}, 1 },
  { "disableFaults", [](StrendaApiBase& a) { a.disableFaults(); }, {}, { { "DisableFaults", 1 } }, 1 },
  { "enableFaults", [](StrendaApiBase& a) { a.enableFaults(); }, {}, { { "DisableFaults", 0 } }, 1 },
  { "enterCalMode", [](StrendaApiBase& a) { a.enterCalMode(); }, {}, { { "CalibrationMode", 1 } }, 1 },
  { "exitCalMode", [](StrendaApiBase& a) { a.exitCalMode(); }, {}, { { "CalibrationMode", 0 } }, 1 },
  { "setBootloaderMode", [](StrendaApiBase& a) { a.setBootloaderMode(); }, {}, { { "BootloaderMode", 1 } }, 1 },
  { "clearBootloaderMode", [](StrendaApiBase& a) { a.clearBootloaderMode(); }, {}, { { "BootloaderMode", 0 } }, 1 },
};
// clang-format on

// Each command from control words whose bits 0-11 are all 0 and all 1: the
// fields of its column take their values, every other bit keeps its own, a
// written word carries its certificate, and the number of word writes is the
// column's.
TEST_F(DriverTest, CommandsWriteTheirFieldsInOneWordWriteEach)
{
  test_support::StrendaNodeOptions counting;
  counting.module = "counting_test_registers";
  test_support::makeStrendaNode(client_, "/m", StrendaNode::Rotary, counting);
  StrendaAPI api("/m", &client_);

  // park leaves MotComSource and CommutationSel alone, and the two commutation commands touch no
  // CtrlReg2 field. Starting from both 0x0000 and 0x0FFF makes every written value visible as a
  // change from at least one start.
  for (const CommandCase& c : kCommands)
    for (std::uint16_t start : { std::uint16_t(0x0000), std::uint16_t(0x0FFF) })
    {
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start));
      putWord("/m/CtrlReg1", start);
      putWord("/m/CtrlReg2", start);
      // Zeroed so the last check shows no command writes the status word.
      putWord("/m/StatReg1", 0);
      const unsigned long before = wordWrites();
      c.run(api);
      EXPECT_EQ(c.writes, wordWrites() - before);
      const std::uint16_t w1 = word("/m/CtrlReg1"), w2 = word("/m/CtrlReg2");
      // The low 12 bits must match the expected word: written fields changed, all other bits as
      // they started.
      EXPECT_EQ(withFields(start, kCtrl1, c.ctrl1), w1 & 0x0FFF);
      EXPECT_EQ(withFields(start, kCtrl2, c.ctrl2), w2 & 0x0FFF);
      // putWord leaves the top four bits at 0, so a non-zero top nibble can only come from the
      // driver's write. A register no field of the command belongs to must keep it at 0.
      EXPECT_EQ(c.ctrl1.empty(), (w1 & 0xF000) == 0);
      EXPECT_EQ(c.ctrl2.empty(), (w2 & 0xF000) == 0);
      EXPECT_EQ(0, word("/m/StatReg1"));
    }
}

TEST_F(DriverTest, ParkAfterDeltaHysteresisKeepsCommutationAndSource)
{
  test_support::makeStrendaNode(client_, "/m", StrendaNode::Rotary);
  StrendaAPI api("/m", &client_);
  // deltaHysteresis sets CommutationSel to 3 and MotComSource to 1. park does not write those
  // fields, so both survive it.
  api.deltaHysteresis();
  api.park();
  const std::uint16_t w = word("/m/CtrlReg1");
  EXPECT_EQ(3, (w >> 7) & 3);
  EXPECT_EQ(1, (w >> 6) & 1);
}

// One driver class: how to make it, the node kind it needs, its resource names, and the
// CommutationSel value its control modes write (2 rotary, 3 linear).
struct Variant
{
  const char* name;
  StrendaNode node;
  std::function<std::unique_ptr<StrendaApiBase>()> make;
  const char* effort;
  const char* velocity;
  const char* positionCommand;
  const char* velocityCommand;
  const char* effortCommand;
  unsigned controlCommutation;
};

// clang-format off
const std::vector<Variant> kVariants = {
  { "rotary", StrendaNode::Rotary, [] { return std::make_unique<StrendaAPI>(); }, "JointTorque_Meas_Nm",
    "JointAPS_Vel_Radps", "Position_Des_Rad", "Velocity_Des_Radps", "JointTorque_Des_Nm", 2 },
  { "encoder", StrendaNode::LinearEncoder, [] { return std::make_unique<StrendaAPI_linear_Renishaw>(); },
    "JointForce_Meas_N", "Linear_Vel_mps", "Position_Des_m", "Velocity_Des_mps", "JointForce_Des_N", 3 },
  { "load cell", StrendaNode::LinearLoadCell, [] { return std::make_unique<StrendaAPI_linear_futek>(); },
    "LoadCell_N", "Linear_Vel_mps", "Position_Des_m", "Velocity_Des_mps", "JointForce_Des_N", 3 },
};
// clang-format on

TEST_F(DriverTest, EachClassUsesItsOwnResources)
{
  int n = 0;
  for (const Variant& v : kVariants)
  {
    SCOPED_TRACE(v.name);
    const std::string node = "/v" + std::to_string(n++);
    test_support::makeStrendaNode(client_, node, v.node);
    std::unique_ptr<StrendaApiBase> api = v.make();
    api->Subscribe(node, &client_);

    // All three classes read position from JointAPS_Angle_Rad. 1.0f, 2.0f and 3.0f (0x3F800000,
    // 0x40000000, 0x40400000) tell the three reads apart.
    put(node + "/JointAPS_Angle_Rad", { 0x3F, 0x80, 0, 0 });
    put(node + "/" + v.effort, { 0x40, 0x00, 0, 0 });
    put(node + "/" + v.velocity, { 0x40, 0x40, 0, 0 });
    float f = 0;
    api->getPosition(f);
    EXPECT_EQ(1.0f, f);
    api->getEffort(f);
    EXPECT_EQ(2.0f, f);
    api->getVelocity(f);
    EXPECT_EQ(3.0f, f);

    // 1.5f, -2.0f and 0.25f are 0x3FC00000, 0xC0000000 and 0x3E800000, checked byte by byte in the
    // class's own set-point resources.
    float p = 1.5f, vel = -2.0f, e = 0.25f;
    api->setPositionCommand(p);
    api->setVelocityCommand(vel);
    api->setEffortCommand(e);
    EXPECT_EQ(Bytes({ 0x3F, 0xC0, 0, 0 }), bytes(node + "/" + v.positionCommand));
    EXPECT_EQ(Bytes({ 0xC0, 0x00, 0, 0 }), bytes(node + "/" + v.velocityCommand));
    EXPECT_EQ(Bytes({ 0x3E, 0x80, 0, 0 }), bytes(node + "/" + v.effortCommand));
    api->zeroEffortCommand();
    EXPECT_EQ(Bytes({ 0, 0, 0, 0 }), bytes(node + "/" + v.effortCommand));

    api->torqueMode();
    // Bits 7-8 of CtrlReg1 hold CommutationSel; bits 1-3 of CtrlReg2 hold ControlMode, which
    // torqueMode sets to 1.
    EXPECT_EQ(v.controlCommutation, (word(node + "/CtrlReg1") >> 7) & 3u);
    EXPECT_EQ(1u, (word(node + "/CtrlReg2") >> 1) & 7u);
    for (auto mode : { &StrendaApiBase::positionMode, &StrendaApiBase::impedanceMode })
    {
      // Cleared before each mode so the commutation value read back comes from that mode's write.
      putWord(node + "/CtrlReg1", 0);
      ((*api).*mode)();
      EXPECT_EQ(v.controlCommutation, (word(node + "/CtrlReg1") >> 7) & 3u);
    }
    // spaceVector writes 2 for every class, unlike the control modes, whose value depends on the
    // class.
    api->spaceVector();
    EXPECT_EQ(2u, (word(node + "/CtrlReg1") >> 7) & 3u);
  }
}

// The encoder-offset mode word is written in the width the node declares;
// other widths are refused at subscription.
TEST_F(DriverTest, EncoderOffsetModeInItsDeclaredWidth)
{
  // Declared type and size of EncPosOffsetMode, and the bytes expected after offset mode and after
  // normal mode.
  struct Case
  {
    const char* type;
    int size;
    Bytes offset, normal;
  };
  int n = 0;
  for (const Case& c :
       { Case{ "uint16", 2, { 0, 1 }, { 0, 0 } }, Case{ "int16", 2, { 0, 1 }, { 0, 0 } },
         Case{ "uint32", 4, { 0, 0, 0, 1 }, { 0, 0, 0, 0 } }, Case{ "int32", 4, { 0, 0, 0, 1 }, { 0, 0, 0, 0 } } })
  {
    SCOPED_TRACE(c.type);
    const std::string node = "/w" + std::to_string(n++);
    test_support::StrendaNodeOptions options;
    options.replace = { { "EncPosOffsetMode", c.type, c.size, false } };
    test_support::makeStrendaNode(client_, node, StrendaNode::Linear, options);
    // Filled with 0xEE so any byte the write did not cover would show in the comparison.
    put(node + "/EncPosOffsetMode", Bytes(c.size, 0xEE));
    StrendaAPI_linear_Renishaw encoder(node, &client_);
    // Offset mode writes 1 big-endian in the declared width. The second call shows it sets the
    // value rather than toggling it.
    encoder.encoderPosOffsetMode();
    EXPECT_EQ(c.offset, bytes(node + "/EncPosOffsetMode"));
    encoder.encoderPosOffsetMode();
    EXPECT_EQ(c.offset, bytes(node + "/EncPosOffsetMode"));
    // Both classes subscribe to the same node. The load-cell class's normal mode writes 0 over the
    // encoder's 1.
    StrendaAPI_linear_futek loadCell(node, &client_);
    loadCell.encoderPosNormalMode();
    EXPECT_EQ(c.normal, bytes(node + "/EncPosOffsetMode"));

    put(node + "/IncEnc_Pos_m", { 0x3F, 0x80, 0, 0 });
    float f = 0;
    encoder.getEncoderPosition(f);
    EXPECT_EQ(1.0f, f);
    loadCell.getEncoderPosition(f);
    EXPECT_EQ(1.0f, f);
  }
  // Float types, and a uint16 declared 4 bytes wide, are refused for the mode word.
  for (const Case& c : { Case{ "float32", 4, {}, {} }, Case{ "float64", 8, {}, {} }, Case{ "uint16", 4, {}, {} } })
  {
    SCOPED_TRACE(std::string("refused ") + c.type);
    const std::string node = "/w" + std::to_string(n++);
    test_support::StrendaNodeOptions options;
    options.replace = { { "EncPosOffsetMode", c.type, c.size, false } };
    test_support::makeStrendaNode(client_, node, StrendaNode::Linear, options);
    std::string err;
    {
      StderrCapture capture;
      EXPECT_THROW(StrendaAPI_linear_Renishaw(node, &client_), QLX::QLXException);
      err = capture.text();
    }
    // find returning 0 means the report begins the captured text.
    EXPECT_EQ(0u, err.find("exception subscribing to EncPosOffsetMode : ")) << err;
  }
}

TEST_F(DriverTest, LinearNodesNeedTheirOwnResources)
{
  struct Case
  {
    const char* name;
    StrendaNode node;
    std::vector<std::string> skip;
    bool futek;
    std::vector<std::string> missing;  // in the order they are reported
  };
  int n = 0;
  for (const Case& c : {
           // missing lists the reports in the order the driver emits them. An empty list means the
           // subscription succeeds, as for a class on a node that lacks only the other linear
           // class's force resource.
           Case{ "encoder lacks IncEnc_Pos_m", StrendaNode::Linear, { "IncEnc_Pos_m" }, false, { "IncEnc_Pos_m" } },
           Case{ "load cell lacks EncPosOffsetMode",
                 StrendaNode::Linear,
                 { "EncPosOffsetMode" },
                 true,
                 { "EncPosOffsetMode" } },
           Case{ "load cell without JointForce_Meas_N", StrendaNode::LinearLoadCell, {}, true, {} },
           Case{ "encoder without LoadCell_N", StrendaNode::LinearEncoder, {}, false, {} },
           Case{ "load cell on an encoder node", StrendaNode::LinearEncoder, {}, true, { "LoadCell_N" } },
           Case{ "load cell lacks both",
                 StrendaNode::Linear,
                 { "LoadCell_N", "Linear_Vel_mps" },
                 true,
                 { "Linear_Vel_mps", "LoadCell_N" } },
           Case{ "linear on a rotary node",
                 StrendaNode::Rotary,
                 {},
                 false,
                 { "EncPosOffsetMode", "IncEnc_Pos_m", "JointForce_Des_N", "JointForce_Meas_N", "Linear_Vel_mps",
                   "Position_Des_m", "Velocity_Des_mps" } },
       })
  {
    SCOPED_TRACE(c.name);
    const std::string node = "/l" + std::to_string(n++);
    test_support::StrendaNodeOptions options;
    options.skip = c.skip;
    test_support::makeStrendaNode(client_, node, c.node, options);
    std::string thrown;
    std::vector<std::string> reported;
    {
      StderrCapture capture;
      try
      {
        // The API is constructed only for its subscription; it is destroyed at once.
        if (c.futek)
          StrendaAPI_linear_futek api(node, &client_);
        else
          StrendaAPI_linear_Renishaw api(node, &client_);
      }
      catch (const QLX::QLXException& e)
      {
        thrown = e.what();
      }
      for (const std::string& line : capture.lines())
        reported.push_back(line.substr(0, line.find(" : ")));
    }
    std::vector<std::string> expected;
    for (const auto& m : c.missing)
      expected.push_back("exception subscribing to " + m);
    EXPECT_EQ(expected, reported);
    // thrown stays empty when the constructor succeeds.
    EXPECT_EQ(c.missing.empty() ? "" : "missing subscriber data for node:" + node, thrown);
  }
}

// Every composite command writes its fields one word write at a time, from
// the top of its column down (control register 1 before 2), for each class;
// the linear drivers' control modes commutate with 3.
TEST_F(DriverTest, CompositeCommandsWriteTheirFieldsInTheTablesOrder)
{
  // The rows of the command table, with the value of each command's column
  // ("" for a field the command leaves alone); "C" is the class's control
  // commutation.
  const std::vector<std::string> rows = {
    "CtrlReg1.MotorEnable",     "CtrlReg1.BrakeRelease",  "CtrlReg1.ProcReset",       "CtrlReg1.BridgeEnable",
    "CtrlReg1.ClearEncoder",    "CtrlReg1.MotComSource",  "CtrlReg1.CommutationSel",  "CtrlReg1.EstopReset",
    "CtrlReg2.ControlMode",     "CtrlReg2.ClearFault",    "CtrlReg2.CalibrationMode", "CtrlReg2.StreamMode",
    "CtrlReg2.StreamModeReset", "CtrlReg2.BootloaderMode"
  };
  struct Column
  {
    const char* name;
    std::function<void(StrendaApiBase&)> run;
    std::vector<std::string> values;  // one per row
  };
  // clang-format off
  const std::vector<Column> columns = {
    { "park", [](StrendaApiBase& a) { a.park(); }, { "0", "0", "0", "1", "0", "", "", "0", "0", "0", "0", "0", "0", "0" } },
    { "clearFault", [](StrendaApiBase& a) { a.clearFault(); },
      { "0", "0", "0", "1", "0", "0", "", "1", "0", "1", "0", "0", "0", "0" } },
    { "positionMode", [](StrendaApiBase& a) { a.positionMode(); },
      { "1", "1", "0", "1", "0", "1", "C", "0", "2", "0", "0", "0", "0", "0" } },
    { "torqueMode", [](StrendaApiBase& a) { a.torqueMode(); },
      { "1", "1", "0", "1", "0", "1", "C", "0", "1", "0", "0", "0", "0", "0" } },
    { "impedanceMode", [](StrendaApiBase& a) { a.impedanceMode(); },
      { "1", "1", "0", "1", "0", "1", "C", "0", "4", "0", "0", "0", "0", "0" } },
    { "deltaHysteresis", [](StrendaApiBase& a) { a.deltaHysteresis(); },
      { "", "", "", "1", "", "1", "3", "", "", "", "", "", "", "" } },
    { "spaceVector", [](StrendaApiBase& a) { a.spaceVector(); },
      { "", "", "", "1", "", "1", "2", "", "", "", "", "", "", "" } },
  };
  // clang-format on
  test_support::StrendaNodeOptions counting;
  // The counting module records every word write, so writesSince can read back the fields written
  // and their order.
  counting.module = "counting_test_registers";
  int n = 0;
  for (const Variant& variant : kVariants)
  {
    SCOPED_TRACE(variant.name);
    const std::string node = "/o" + std::to_string(n++);
    test_support::makeStrendaNode(client_, node, variant.node, counting);
    std::unique_ptr<StrendaApiBase> api = variant.make();
    api->Subscribe(node, &client_);
    for (const Column& column : columns)
    {
      SCOPED_TRACE(column.name);
      std::vector<std::string> expected;
      // Builds the expected write list from the column, skipping "" and replacing "C". For
      // positionMode on the encoder that is MotorEnable=1, BrakeRelease=1, …, CommutationSel=3,
      // EstopReset=0, then ControlMode=2 and the five CtrlReg2 zeros.
      for (std::size_t row = 0; row < rows.size(); ++row)
      {
        const std::string& value = column.values[row];
        if (!value.empty())
          expected.push_back(rows[row] + "=" + (value == "C" ? std::to_string(variant.controlCommutation) : value));
      }
      const unsigned long before = wordWrites();
      column.run(*api);
      // Comparing whole vectors checks the order and count of writes as well as their values.
      EXPECT_EQ(expected, writesSince(before));
    }
  }
}

// Every field reader reads its own field: with only that field's bits set in
// the four register words it reads the field's largest value and every other
// reader 0; with every other bit set, it reads 0 and every other reader its
// largest value. Positions from the register tables; for each class.
TEST_F(DriverTest, EachFieldReaderReadsItsOwnBits)
{
  // A field reader with the register word it reads and the field's lowest bit and width.
  struct Reader
  {
    const char* name;
    void (StrendaApiBase::*get)(unsigned int&);
    const char* reg;
    unsigned low, width;
  };
  using B = StrendaApiBase;
  // clang-format off
  const std::vector<Reader> readers = {
    { "getMotComSourceCmd", &B::getMotComSourceCmd, "CtrlReg1", 6, 1 },
    { "getMotorEnableCmd", &B::getMotorEnableCmd, "CtrlReg1", 0, 1 },
    { "getClearFaultCmd", &B::getClearFaultCmd, "CtrlReg2", 6, 1 },
    { "getControlModeCmd", &B::getControlModeCmd, "CtrlReg2", 1, 3 },
    { "getDisableFaults", &B::getDisableFaults, "CtrlReg2", 0, 1 },
    { "getBrakeRelease", &B::getBrakeRelease, "StatReg1", 1, 1 },
    { "getBridgeEnable", &B::getBridgeEnable, "StatReg1", 4, 1 },
    { "getClearEncoder", &B::getClearEncoder, "StatReg1", 5, 1 },
    { "getCommutationSel", &B::getCommutationSel, "StatReg1", 7, 2 },
    { "getDriveModFault", &B::getDriveModFault, "StatReg1", 14, 1 },
    { "getEstopOK", &B::getEstopOK, "StatReg1", 9, 1 },
    { "getMotComSource", &B::getMotComSource, "StatReg1", 6, 1 },
    { "getMotorEnable", &B::getMotorEnable, "StatReg1", 0, 1 },
    { "getMotorPowerDetected", &B::getMotorPowerDetected, "StatReg1", 13, 1 },
    { "getProcAlive", &B::getProcAlive, "StatReg1", 15, 1 },
    { "getProcReset", &B::getProcReset, "StatReg1", 2, 1 },
    { "getAps1TolFault", &B::getAps1TolFault, "StatReg2", 12, 1 },
    { "getAps2TolFault", &B::getAps2TolFault, "StatReg2", 13, 1 },
    { "getApsFault", &B::getApsFault, "StatReg2", 2, 1 },
    { "getBootloaderMode", &B::getBootloaderMode, "StatReg2", 11, 1 },
    { "getCalibrationMode", &B::getCalibrationMode, "StatReg2", 15, 1 },
    { "getChecksumFault", &B::getChecksumFault, "StatReg2", 8, 1 },
    { "getCommFault", &B::getCommFault, "StatReg2", 9, 1 },
    { "getEncDriftFault", &B::getEncDriftFault, "StatReg2", 5, 1 },
    { "getJerkFault", &B::getJerkFault, "StatReg2", 6, 1 },
    { "getJointFault", &B::getJointFault, "StatReg2", 7, 1 },
    { "getLimitFault", &B::getLimitFault, "StatReg2", 3, 1 },
    { "getOverTempFault", &B::getOverTempFault, "StatReg2", 0, 1 },
    { "getRotorInitDone", &B::getRotorInitDone, "StatReg2", 14, 1 },
    { "getSpringDefFault", &B::getSpringDefFault, "StatReg2", 1, 1 },
    { "getTorqueLimitFault", &B::getTorqueLimitFault, "StatReg2", 4, 1 },
    { "getVelocityFault", &B::getVelocityFault, "StatReg2", 10, 1 },
  };
  // clang-format on
  const char* const words[] = { "CtrlReg1", "CtrlReg2", "StatReg1", "StatReg2" };
  // Bits of the field within its word. getControlModeCmd (low 1, width 3) gives 0x000E, and its
  // largest value is 7.
  auto mask = [](const Reader& r) { return static_cast<std::uint16_t>(((1u << r.width) - 1u) << r.low); };
  auto largest = [](const Reader& r) { return (1u << r.width) - 1u; };

  int n = 0;
  for (const Variant& variant : kVariants)
  {
    SCOPED_TRACE(variant.name);
    const std::string node = "/f" + std::to_string(n++);
    test_support::makeStrendaNode(client_, node, variant.node);
    std::unique_ptr<StrendaApiBase> api = variant.make();
    api->Subscribe(node, &client_);
    for (const Reader& own : readers)
    {
      SCOPED_TRACE(own.name);
      for (const bool alone : { true, false })
      {
        for (const char* w : words)
        {
          // Alone: every word 0 except the reader's own, which has only its field's bits.
          // Otherwise: every word 0xFFFF except the reader's own, which has all but its field's
          // bits.
          std::uint16_t bits = alone ? 0 : 0xFFFF;
          if (own.reg == std::string(w))
            bits = alone ? mask(own) : static_cast<std::uint16_t>(~mask(own));
          putWord(node + "/" + w, bits);
        }
        for (const Reader& other : readers)
        {
          // 12345 is no field's value, so a reader that did not write its output fails.
          unsigned int value = 12345;
          ((*api).*other.get)(value);
          // Readers are told apart by address, since each sits once in the vector.
          const bool isOwn = &other == &own;
          // Fields do not overlap. So with only own's bits set, own reads its largest value and
          // all others 0; with all but own's bits set, own reads 0 and all others their largest.
          EXPECT_EQ(alone == isOwn ? largest(other) : 0u, value)
              << other.name << (alone ? " with only " : " with all but ") << own.name << "'s bits set";
        }
      }
    }
  }
}

}  // namespace
