// The driver APIs against a real QLXCore: driver nodes made from the
// resource tables, register words labelled with their table module (found
// on the library search path by name).
#include <strenda_api/StrendaAPI.h>
#include <strenda_api/StrendaAPI_linear_Renishaw.h>
#include <strenda_api/StrendaAPI_linear_futek.h>

#include "driver_node_test.h"

#include <quillex/QLXClient.h>
#include <test_support/strenda_driver_node.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using motor_driver_test::Bytes;
using motor_driver_test::StderrCapture;
using motor_driver_test::thrownText;
using strenda_api::StrendaAPI;
using strenda_api::StrendaAPI_linear_futek;
using strenda_api::StrendaAPI_linear_Renishaw;
using strenda_api::StrendaApiBase;
using test_support::StrendaNode;

// Adds nothing to DriverNodeTest. Every test here uses its client_ and its word, putWord, bytes
// and put helpers; the separate fixture name only groups these tests.
class StrendaApiTest : public motor_driver_test::DriverNodeTest
{
};

TEST_F(StrendaApiTest, SubscribesToACompleteNode)
{
  // The node's resources must exist before the subscribing constructor runs, because that
  // constructor looks each one up at once.
  test_support::makeStrendaNode(client_, "/left_leg/knee", StrendaNode::Rotary);
  StrendaAPI api("/left_leg/knee", &client_);
  EXPECT_EQ("/left_leg/knee", api.getNodePath());
  // 0x0200 sets only bit 9 of StatReg1, the bit getEstopOK reads. v starts at 7, so a reader that
  // left its output untouched would fail the check.
  putWord("/left_leg/knee/StatReg1", 0x0200);  // EstopOK
  unsigned int v = 7;
  api.getEstopOK(v);
  EXPECT_EQ(1u, v);
  // enableMotor writes the MotorEnable field, bit 0 of CtrlReg1. The mask keeps any other bits the
  // write carries out of the comparison.
  api.enableMotor();
  EXPECT_EQ(1, word("/left_leg/knee/CtrlReg1") & 0x0001);

  // An empty node path looks for the bare suffixes.
  test_support::makeStrendaNode(client_, "", StrendaNode::Rotary);
  // A default-constructed API has no node yet, so its path is empty before Subscribe.
  StrendaAPI bare;
  EXPECT_EQ("", bare.getNodePath());
  bare.Subscribe("", &client_);
  EXPECT_EQ("", bare.getNodePath());
  // With an empty node path the resource names are just "/" plus the suffix. 0x0100 is bit 8 of
  // StatReg2, which getChecksumFault reads.
  putWord("/StatReg2", 0x0100);
  bare.getChecksumFault(v);
  EXPECT_EQ(1u, v);
}

// skip names StatReg2 before MotorTemp_C, yet the reports come out with MotorTemp_C first. That
// shows the order comes from the driver's table, not from the order of the missing names.
TEST_F(StrendaApiTest, MissingResourcesAreListedInTableOrderThenOneException)
{
  test_support::StrendaNodeOptions options;
  options.skip = { "StatReg2", "MotorTemp_C" };
  test_support::makeStrendaNode(client_, "/arm/elbow", StrendaNode::Rotary, options);
  StrendaAPI api;
  std::vector<std::string> lines;
  {
    // The capture must be read before it goes out of scope; that is why lines is copied inside
    // this block.
    StderrCapture err;
    EXPECT_EQ("missing subscriber data for node:/arm/elbow",
              thrownText([&] { api.Subscribe("/arm/elbow", &client_); }));
    lines = err.lines();
  }
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, lines[0].find("exception subscribing to MotorTemp_C : ")) << lines[0];
  EXPECT_EQ(0u, lines[1].find("exception subscribing to StatReg2 : ")) << lines[1];
  // Each report carries a reason after the colon, not just the resource name.
  EXPECT_GT(lines[1].size(), std::string("exception subscribing to StatReg2 : ").size());
  // The path is recorded even though the subscription failed.
  EXPECT_EQ("/arm/elbow", api.getNodePath());

  // Nothing is bound; the resources that were found are held.
  unsigned int v;
  // Register operations call through function bindings that stay empty when any resource is
  // missing. Value operations use the resources that were found, so getPosition works and only
  // getMotorTemp_C, whose resource is absent, throws the transport's exception.
  EXPECT_THROW(api.getEstopOK(v), std::bad_function_call);
  EXPECT_THROW(api.park(), std::bad_function_call);
  float f;
  EXPECT_NO_THROW(api.getPosition(f));
  unsigned short t;
  EXPECT_THROW(api.getMotorTemp_C(t), QLX::QLXException);

  // The subscribing constructor fails the same way.
  StderrCapture quiet;
  EXPECT_EQ("missing subscriber data for node:/arm/elbow",
            thrownText([&] { StrendaAPI failing("/arm/elbow", &client_); }));
}

// A resource of another element type or size is refused like a missing one:
// the driver would read its bytes as something they are not.
TEST_F(StrendaApiTest, ResourceOfAnotherTypeOrSizeIsRefusedLikeAMissingOne)
{
  // Each replacement gives a field another element type or size than the driver expects. For
  // CtrlReg1 that is a register word twice as wide.
  test_support::StrendaNodeOptions options;
  options.replace = { { "MotorTemp_C", "int16", 2, false },
                      { "JointAPS_Angle_Rad", "float64", 8, false },
                      { "CtrlReg1", "uint32", 4, true } };
  test_support::makeStrendaNode(client_, "/n", StrendaNode::Rotary, options);
  StrendaAPI api;
  std::vector<std::string> lines;
  {
    StderrCapture err;
    EXPECT_EQ("missing subscriber data for node:/n", thrownText([&] { api.Subscribe("/n", &client_); }));
    lines = err.lines();
  }
  // Three reports, again in table order rather than in the order of replace.
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0u, lines[0].find("exception subscribing to CtrlReg1 : ")) << lines[0];
  EXPECT_EQ(0u, lines[1].find("exception subscribing to JointAPS_Angle_Rad : ")) << lines[1];
  EXPECT_EQ(0u, lines[2].find("exception subscribing to MotorTemp_C : ")) << lines[2];
  float f;
  // getPosition reads JointAPS_Angle_Rad, which was refused, so it throws just as for a missing
  // resource.
  EXPECT_THROW(api.getPosition(f), QLX::QLXException);
}

// A field of the right type and size that is stored little-endian would be
// read and written byte-swapped: each kind of field of each class is refused
// like a missing one, with its byte order named.
TEST_F(StrendaApiTest, AFieldDeclaredLittleEndianIsRefusedLikeAMissingOne)
{
  using Subscribe = std::function<void(const std::string&)>;
  // Each lambda constructs one class, which subscribes in its constructor, and drops it at once.
  // Only what the construction throws and reports matters.
  const Subscribe rotary = [this](const std::string& node) { StrendaAPI api(node, &client_); };
  const Subscribe encoder = [this](const std::string& node) { StrendaAPI_linear_Renishaw api(node, &client_); };
  const Subscribe loadCell = [this](const std::string& node) { StrendaAPI_linear_futek api(node, &client_); };
  struct Case
  {
    const char* what;
    StrendaNode kind;
    test_support::StrendaField field;
    Subscribe subscribe;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "a float value", StrendaNode::Rotary, { "JointAPS_Angle_Rad", "float32", 4, false, "little" }, rotary },
    { "a set point", StrendaNode::Rotary, { "Velocity_Des_Radps", "float32", 4, false, "little" }, rotary },
    { "a 16-bit value", StrendaNode::Rotary, { "LogicCardTemp_C", "int16", 2, false, "little" }, rotary },
    { "a register word", StrendaNode::Rotary, { "StatReg1", "uint16", 2, true, "little" }, rotary },
    { "the linear effort set point", StrendaNode::Linear, { "JointForce_Des_N", "float32", 4, false, "little" },
      encoder },
    { "the load cell", StrendaNode::Linear, { "LoadCell_N", "float32", 4, false, "little" }, loadCell },
    { "a 32-bit offset mode word", StrendaNode::Linear, { "EncPosOffsetMode", "uint32", 4, false, "little" },
      loadCell },
    { "a 16-bit offset mode word", StrendaNode::Linear, { "EncPosOffsetMode", "int16", 2, false, "little" },
      encoder },
  };
  // clang-format on
  int n = 0;
  // Each case gets a fresh node (/little0, /little1, …) so the field replaced by an earlier case
  // cannot affect a later one.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string node = "/little" + std::to_string(n++);
    test_support::StrendaNodeOptions options;
    options.replace = { c.field };
    test_support::makeStrendaNode(client_, node, c.kind, options);
    std::vector<std::string> lines;
    {
      StderrCapture err;
      EXPECT_EQ("missing subscriber data for node:" + node, thrownText([&] { c.subscribe(node); }));
      lines = err.lines();
    }
    // Only the replaced field is refused, so exactly one report line appears; the full message
    // names the resource path and the declared order.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("exception subscribing to " + c.field.name + " : resource " + node + "/" + c.field.name +
                  " is declared with byte order 'little', not big",
              lines[0]);
  }
}

// A default-constructed API has no client. Value operations throw the transport's QLXException;
// register operations throw bad_function_call because no binding was ever made.
TEST_F(StrendaApiTest, NullClientAndUnsubscribedValueOperationsThrowTheTransportsException)
{
  StrendaAPI api;
  float f = 1.0f;
  unsigned short t;
  EXPECT_THROW(api.getPosition(f), QLX::QLXException);
  EXPECT_THROW(api.setEffortCommand(f), QLX::QLXException);
  EXPECT_THROW(api.zeroEffortCommand(), QLX::QLXException);
  EXPECT_THROW(api.getProcHeartbeat(t), QLX::QLXException);
  unsigned int v;
  EXPECT_THROW(api.getEstopOK(v), std::bad_function_call);
  // A null client is refused at subscription, both by Subscribe and by a subscribing constructor.
  EXPECT_THROW(api.Subscribe("/n", nullptr), QLX::QLXException);
  EXPECT_THROW(StrendaAPI_linear_futek("/n", nullptr), QLX::QLXException);
  // The encoder-only operations of a never-subscribed linear class fail the same way as the shared
  // value operations.
  StrendaAPI_linear_Renishaw linear;
  EXPECT_THROW(linear.encoderPosOffsetMode(), QLX::QLXException);
  EXPECT_THROW(linear.getEncoderPosition(f), QLX::QLXException);
}

TEST_F(StrendaApiTest, SecondSubscriptionReplacesEverything)
{
  test_support::makeStrendaNode(client_, "/a", StrendaNode::Rotary);
  test_support::makeStrendaNode(client_, "/b", StrendaNode::Rotary);
  StrendaAPI api("/a", &client_);
  api.Subscribe("/b", &client_);
  EXPECT_EQ("/b", api.getNodePath());
  api.positionMode();
  float p = 0.25f;
  api.setPositionCommand(p);
  // Nothing written after the second subscription reaches /a: its control words and position set
  // point stay zero.
  EXPECT_EQ(0, word("/a/CtrlReg1"));
  EXPECT_EQ(0, word("/a/CtrlReg2"));
  EXPECT_EQ(Bytes({ 0, 0, 0, 0 }), bytes("/a/Position_Des_Rad"));
  EXPECT_NE(0, word("/b/CtrlReg1"));
  // 0.25f is 0x3E800000, stored most significant byte first.
  EXPECT_EQ(Bytes({ 0x3E, 0x80, 0, 0 }), bytes("/b/Position_Des_Rad"));
  // Sets MotorEnable on /a only. Reading 0 proves the reader now uses /b's status word.
  putWord("/a/StatReg1", 0x0001);
  unsigned int v;
  api.getMotorEnable(v);
  EXPECT_EQ(0u, v);
}

// A failed second subscription leaves nothing of the first bound: register
// operations throw instead of calling through bindings whose register
// handles are gone (AddressSanitizer runs this test too).
TEST_F(StrendaApiTest, FailedSecondSubscriptionLeavesNoBindingIntoReleasedRegisters)
{
  test_support::makeStrendaNode(client_, "/a", StrendaNode::Rotary);
  test_support::StrendaNodeOptions lacking;
  lacking.skip = { "StatReg2" };
  test_support::makeStrendaNode(client_, "/b", StrendaNode::Rotary, lacking);
  test_support::StrendaNodeOptions unknownModule;
  // A module name no library on the search path has, so /c fails at subscription for another
  // reason than a missing resource.
  unknownModule.module = "nosuch";
  test_support::makeStrendaNode(client_, "/c", StrendaNode::Rotary, unknownModule);

  for (const char* second : { "/b", "/c" })
  {
    SCOPED_TRACE(second);
    // Cleared each round so the check at the end of the loop shows that neither the failed
    // subscription nor the throwing calls wrote to /a.
    putWord("/a/CtrlReg1", 0);
    StrendaAPI api("/a", &client_);
    {
      StderrCapture quiet;
      EXPECT_THROW(api.Subscribe(second, &client_), QLX::QLXException);
    }
    // As with a first failure, the path becomes the new node even though subscribing to it failed.
    EXPECT_EQ(second, api.getNodePath());
    unsigned int v;
    EXPECT_THROW(api.getMotorEnableCmd(v), std::bad_function_call);
    EXPECT_THROW(api.getEstopOK(v), std::bad_function_call);
    EXPECT_THROW(api.enableMotor(), std::bad_function_call);
    EXPECT_THROW(api.positionMode(), std::bad_function_call);
    EXPECT_EQ(0, word("/a/CtrlReg1"));
    // A later subscription works again.
    api.Subscribe("/a", &client_);
    api.enableMotor();
    EXPECT_EQ(1, word("/a/CtrlReg1") & 1);
  }
}

// Value operations after a failed second subscription reach the second
// node's fields that were found and throw for the missing ones; none of them
// touches the first node's fields any more.
TEST_F(StrendaApiTest, FailedSecondSubscriptionLeavesNoValueOperationOnTheFirstNode)
{
  test_support::makeStrendaNode(client_, "/a", StrendaNode::Rotary);
  test_support::StrendaNodeOptions lacking;
  lacking.skip = { "Position_Des_Rad", "JointAPS_Angle_Rad" };
  test_support::makeStrendaNode(client_, "/b", StrendaNode::Rotary, lacking);

  StrendaAPI api("/a", &client_);
  {
    StderrCapture quiet;
    EXPECT_THROW(api.Subscribe("/b", &client_), QLX::QLXException);
  }
  // /a's fields hold 1.0f (0x3F800000) and /b's velocity holds 2.0f (0x40000000). The reads below
  // then show which node each operation reaches.
  put("/a/JointAPS_Angle_Rad", { 0x3F, 0x80, 0x00, 0x00 });
  put("/a/JointAPS_Vel_Radps", { 0x3F, 0x80, 0x00, 0x00 });
  put("/b/JointAPS_Vel_Radps", { 0x40, 0x00, 0x00, 0x00 });

  float f = 0.5f;
  EXPECT_THROW(api.getPosition(f), QLX::QLXException);
  // /b has no Position_Des_Rad, so the write throws; /a's set point stays zero.
  EXPECT_THROW(api.setPositionCommand(f), QLX::QLXException);
  EXPECT_EQ(Bytes({ 0, 0, 0, 0 }), bytes("/a/Position_Des_Rad"));
  api.getVelocity(f);
  EXPECT_EQ(2.0f, f);
  f = -2.0f;
  api.setVelocityCommand(f);
  // -2.0f is 0xC0000000. It lands in /b's velocity set point and /a's stays zero.
  EXPECT_EQ(Bytes({ 0xC0, 0x00, 0x00, 0x00 }), bytes("/b/Velocity_Des_Radps"));
  EXPECT_EQ(Bytes({ 0, 0, 0, 0 }), bytes("/a/Velocity_Des_Radps"));
}

TEST_F(StrendaApiTest, ValueOperationsMoveBigEndianBitsUnchanged)
{
  test_support::makeStrendaNode(client_, "/d", StrendaNode::Rotary);
  StrendaAPI api("/d", &client_);

  put("/d/Position_Des_Rad", { 0x3F, 0xC0, 0x00, 0x00 });
  float f = 0;
  api.getPositionCommand(f);
  EXPECT_EQ(1.5f, f);
  // 0xFFF6 read as a signed 16-bit value is -10.
  put("/d/LogicCardTemp_C", { 0xFF, 0xF6 });
  short s = 0;
  api.getLogicCardTemp_C(s);
  EXPECT_EQ(-10, s);
  unsigned short u = 0;
  put("/d/MotorTemp_C", { 0x00, 0x2A });
  api.getMotorTemp_C(u);
  EXPECT_EQ(42, u);
  // 0x8001 must come back as 32769 in the unsigned reader, not as a negative number.
  put("/d/BridgeTemp_C", { 0x80, 0x01 });
  api.getBridgeTemp_C(u);
  EXPECT_EQ(0x8001, u);
  put("/d/Proc_HeartBeat", { 0xFF, 0xFE });
  api.getProcHeartbeat(u);
  EXPECT_EQ(0xFFFE, u);

  struct Write
  {
    const char* what;
    std::function<void(float&)> write;
    std::function<void(float&)> read;
    const char* field;
  };
  // clang-format off
  const std::vector<Write> writes = {
    { "position", [&](float& v) { api.setPositionCommand(v); }, [&](float& v) { api.getPositionCommand(v); },
      "/d/Position_Des_Rad" },
    { "velocity", [&](float& v) { api.setVelocityCommand(v); }, [&](float& v) { api.getVelocityCommand(v); },
      "/d/Velocity_Des_Radps" },
    { "effort", [&](float& v) { api.setEffortCommand(v); }, [&](float& v) { api.getEffortCommand(v); },
      "/d/JointTorque_Des_Nm" },
  };
  // clang-format on
  struct Value
  {
    float value;
    Bytes bytes;
  };
  // Each value paired with its IEEE-754 single-precision bits in big-endian order. For example
  // 1.5f is sign 0, exponent 127, fraction 0x400000, giving 0x3FC00000.
  const std::vector<Value> values = { { 1.5f, { 0x3F, 0xC0, 0x00, 0x00 } },
                                      { -2.0f, { 0xC0, 0x00, 0x00, 0x00 } },
                                      { std::numeric_limits<float>::infinity(), { 0x7F, 0x80, 0x00, 0x00 } },
                                      { -std::numeric_limits<float>::infinity(), { 0xFF, 0x80, 0x00, 0x00 } },
                                      { std::numeric_limits<float>::quiet_NaN(), { 0x7F, 0xC0, 0x00, 0x00 } } };
  for (const Write& w : writes)
    for (const Value& v : values)
    {
      SCOPED_TRACE(std::string(w.what) + " " + std::to_string(v.value));
      float in = v.value;
      w.write(in);
      EXPECT_EQ(v.bytes, bytes(w.field));
      float out = 0;
      w.read(out);
      // Compares bits rather than values, because a NaN never compares equal to itself.
      EXPECT_EQ(0, std::memcmp(&in, &out, sizeof out));
    }
  // A signalling NaN's payload survives too.
  put("/d/JointAPS_Angle_Rad", { 0x7F, 0xA0, 0x00, 0x01 });
  // 0x7FA00001 is a signalling NaN: quiet bit clear, payload non-zero. Comparing the raw bits
  // shows the read neither quiets it nor drops its payload.
  api.getPosition(f);
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(0x7FA00001u, bits);

  // A non-zero pattern first, so the zeros checked below come from zeroEffortCommand.
  put("/d/JointTorque_Des_Nm", { 0x12, 0x34, 0x56, 0x78 });
  api.zeroEffortCommand();
  EXPECT_EQ(Bytes({ 0, 0, 0, 0 }), bytes("/d/JointTorque_Des_Nm"));

  put("/d/JointAPS_Vel_Radps", { 0x40, 0x00, 0x00, 0x00 });
  // 0xC1200000 is -10.0f.
  put("/d/JointTorque_Meas_Nm", { 0xC1, 0x20, 0x00, 0x00 });
  api.getVelocity(f);
  EXPECT_EQ(2.0f, f);
  api.getEffort(f);
  EXPECT_EQ(-10.0f, f);
}

TEST_F(StrendaApiTest, ProcResetIsStatReg1sAndCommandedBitsAreControlRegisters)
{
  test_support::makeStrendaNode(client_, "/e", StrendaNode::Rotary);
  StrendaAPI api("/e", &client_);
  // setProcReset sets bit 2 of StatReg1 (0x0004) and leaves CtrlReg1 alone.
  api.setProcReset();
  EXPECT_EQ(0x0004, word("/e/StatReg1"));
  EXPECT_EQ(0, word("/e/CtrlReg1"));
  unsigned int v = 0;
  api.getProcReset(v);
  EXPECT_EQ(1u, v);
  api.clearProcReset();
  EXPECT_EQ(0, word("/e/StatReg1"));

  // 0x0041 sets bits 0 and 6 of the status word. The …Cmd readers read CtrlReg1, which is still 0,
  // while the plain readers see the status bits.
  putWord("/e/StatReg1", 0x0041);  // MotorEnable, MotComSource reported
  api.getMotorEnableCmd(v);
  EXPECT_EQ(0u, v);
  api.getMotorEnable(v);
  EXPECT_EQ(1u, v);
  api.getMotComSourceCmd(v);
  EXPECT_EQ(0u, v);
  api.getMotComSource(v);
  EXPECT_EQ(1u, v);
  // 0x0047 sets bit 0 (DisableFaults), bits 1 and 2 (so the 3-bit ControlMode field at bits 1-3
  // reads 3) and bit 6 (ClearFault).
  putWord("/e/CtrlReg2", 0x0047);  // DisableFaults, ControlMode 3, ClearFault
  api.getDisableFaults(v);
  EXPECT_EQ(1u, v);
  api.getControlModeCmd(v);
  EXPECT_EQ(3u, v);
  api.getClearFaultCmd(v);
  EXPECT_EQ(1u, v);
}

}  // namespace
