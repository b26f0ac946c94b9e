/*
 * Tests both six-axis readers against a live QLX core. makeChannel creates the channel fields
 * through the same client the readers attach with. The tests cover decoding per channel, reporting
 * every failed channel on stderr before one exception, refusing fields of the wrong shape, and
 * moving a reader to a new node.
 */
#include <qlx_interface/SimStrendaForceTorqueSensor.h>
#include <qlx_interface/StrendaForceTorqueSensor.h>

#include <gtest/gtest.h>
#include <test_support/qlx_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using qlx_interface::SimStrendaForceTorqueSensor;
using qlx_interface::StrendaForceTorqueSensor;

class SixAxisReaderTest : public ::testing::Test
{
protected:
  // Creates node + "/Six_Axis_0<channel>" and writes bytes at its start.
  void makeChannel(const std::string& node, int channel, const std::string& type, int size,
                   const std::vector<std::uint8_t>& bytes = {}, const std::string& byteOrder = "big")
  {
    // channel is the one-based name suffix, so 1 gives Six_Axis_01; only single digits fit this
    // name.
    QLX::Resource r =
        client.createResource(node + "/Six_Axis_0" + std::to_string(channel), type, 0, size, byteOrder, "");
    // With no bytes the test leaves the field's contents as created.
    if (!bytes.empty())
      std::memcpy(r.getPtr(QLX::Resource::WRITE), bytes.data(), bytes.size());
  }

  // getline drops the final newline, so "a\nb\n" gives two lines, not three.
  std::vector<std::string> stderrLines(const std::string& text)
  {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
      lines.push_back(line);
    return lines;
  }

  // core is declared before client because members are built in declaration order and client needs
  // core.uri().
  test_support::QlxCore core;
  QLX::QLXClient client{ core.uri() };
};

TEST_F(SixAxisReaderTest, CountsReaderTurnsEachChannelsBigEndianBytesIntoItsSignedValue)
{
  // Channel, bytes, value: a different value per channel, so that a getter
  // reading the wrong channel shows.
  const struct
  {
    std::vector<std::uint8_t> bytes;
    short value;
  } cases[6] = {
    { { 0x01, 0x02 }, 258 },   { { 0xFF, 0xFE }, -2 }, { { 0x80, 0x00 }, -32768 },
    { { 0x7F, 0xFF }, 32767 }, { { 0x00, 0x00 }, 0 },  { { 0xFF, 0xFF }, -1 },
  };
  for (int c = 0; c < 6; ++c)
    makeChannel("/l_leg/ft", c + 1, "int16", 2, cases[c].bytes);

  // The node-and-client constructor subscribes at once, so no Subscribe call is needed here.
  StrendaForceTorqueSensor reader("/l_leg/ft", &client);
  EXPECT_EQ(reader.getNodePath(), "/l_leg/ft");
  // No case expects 1, so a getter that writes nothing fails its channel's check.
  short got[6] = { 1, 1, 1, 1, 1, 1 };
  reader.getSixAxis01(got[0]);
  reader.getSixAxis02(got[1]);
  reader.getSixAxis03(got[2]);
  reader.getSixAxis04(got[3]);
  reader.getSixAxis05(got[4]);
  reader.getSixAxis06(got[5]);
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(got[c], cases[c].value) << "channel 0" << c + 1;
}

// The denormal and the negative infinity only come back unchanged if the bytes are reinterpreted,
// with no scaling or conversion.
TEST_F(SixAxisReaderTest, FloatReaderReturnsEachChannelsSingleUnscaled)
{
  const struct
  {
    std::vector<std::uint8_t> bytes;
    float value;
  } cases[6] = {
    { { 0x3F, 0x80, 0x00, 0x00 }, 1.0f },
    { { 0xC0, 0x00, 0x00, 0x00 }, -2.0f },
    { { 0x3E, 0x20, 0x00, 0x00 }, 0.15625f },
    { { 0x44, 0x7A, 0x00, 0x00 }, 1000.0f },
    { { 0x00, 0x00, 0x00, 0x01 }, std::numeric_limits<float>::denorm_min() },
    { { 0xFF, 0x80, 0x00, 0x00 }, -std::numeric_limits<float>::infinity() },
  };
  for (int c = 0; c < 6; ++c)
    makeChannel("/sim/ft", c + 1, "float32", 4, cases[c].bytes);

  // A default-built reader has an empty node path until Subscribe.
  SimStrendaForceTorqueSensor reader;
  EXPECT_EQ(reader.getNodePath(), "");
  reader.Subscribe("/sim/ft", &client);
  EXPECT_EQ(reader.getNodePath(), "/sim/ft");
  // No case expects 0, so an untouched output shows.
  float got[6] = {};
  reader.getSixAxis01(got[0]);
  reader.getSixAxis02(got[1]);
  reader.getSixAxis03(got[2]);
  reader.getSixAxis04(got[3]);
  reader.getSixAxis05(got[4]);
  reader.getSixAxis06(got[5]);
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(got[c], cases[c].value) << "channel 0" << c + 1;
}

TEST_F(SixAxisReaderTest, MissingChannelsAreAllReportedThenOneExceptionAndTheOthersStayAttached)
{
  // Channels 02 and 05 are left missing; each present channel c holds the value c in its low byte.
  for (int c : { 1, 3, 4, 6 })
    makeChannel("/r_leg/ft", c, "int16", 2, { 0x00, static_cast<std::uint8_t>(c) });

  StrendaForceTorqueSensor reader;
  testing::internal::CaptureStderr();
  try
  {
    reader.Subscribe("/r_leg/ft", &client);
    // FAIL returns from the test, so capture is ended first rather than left running.
    testing::internal::GetCapturedStderr();
    FAIL() << "Subscribe accepted a node with two channels missing";
  }
  catch (const QLX::QLXException& e)
  {
    EXPECT_STREQ(e.what(), "missing subscriber data for node:/r_leg/ft");
  }
  // Reports come in channel order, so 02 precedes 05.
  const auto lines = stderrLines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 returning 0 is a starts-with check.
  EXPECT_EQ(lines[0].rfind("exception subscribing to Six_Axis_02 : ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("exception subscribing to Six_Axis_05 : ", 0), 0u) << lines[1];
  // After the prefix comes the transport's own error text, which must not be empty.
  EXPECT_GT(lines[0].size(), std::string("exception subscribing to Six_Axis_02 : ").size())
      << "the transport's text is missing";

  // Channels attached around the failures still read: 01 gives 1 and 06 gives 6.
  short value = 0;
  reader.getSixAxis01(value);
  EXPECT_EQ(value, 1);
  reader.getSixAxis06(value);
  EXPECT_EQ(value, 6);
}

// A field of another element type, size or byte order would make a getter
// read bytes that are not there (or not this value): it is refused like a
// missing one.
TEST_F(SixAxisReaderTest, FieldsOfAnotherTypeSizeOrByteOrderAreRefusedLikeMissingOnes)
{
  const struct
  {
    bool countsReader;
    std::string type;
    int size;
    std::string byteOrder = "big";
    // Defaults to type; the byte-order cases override it with "little", the word the report must
    // contain.
    std::string named = type;  // what the report names
  } cases[] = {
    { true, "float32", 4 },  // a simulated gauge's field under the counts reader
    { true, "uint16", 2 },
    { true, "int16", 4 },
    { false, "int16", 2 },  // a real gauge's field under the float reader: 2 bytes read as 4
    { false, "int32", 4 },
    { false, "float64", 8 },
    { true, "int16", 2, "little", "little" },
    { false, "float32", 4, "little", "little" },
  };
  int n = 0;
  for (const auto& k : cases)
  {
    // Each case gets a fresh node so fields from earlier cases cannot collide.
    const std::string node = "/case" + std::to_string(n++);
    const std::string good = k.countsReader ? "int16" : "float32";
    const int goodSize = k.countsReader ? 2 : 4;
    // Only Six_Axis_04 gets the off shape; the other five match the reader, so exactly one line is
    // expected.
    for (int c = 1; c <= 6; ++c)
      if (c == 4)
        makeChannel(node, c, k.type, k.size, {}, k.byteOrder);
      else
        makeChannel(node, c, good, goodSize);

    testing::internal::CaptureStderr();
    std::string what;
    try
    {
      // Constructing subscribes; the reader is dropped at once, since only the throw and the
      // report matter.
      if (k.countsReader)
        StrendaForceTorqueSensor reader(node, &client);
      else
        SimStrendaForceTorqueSensor reader(node, &client);
    }
    catch (const QLX::QLXException& e)
    {
      what = e.what();
    }
    const auto lines = stderrLines(testing::internal::GetCapturedStderr());
    SCOPED_TRACE(k.type + " of " + std::to_string(k.size) + " " + k.byteOrder +
                 (k.countsReader ? " (counts)" : " (float)"));
    // what stays empty when nothing throws, so this check also catches a reader that accepted the
    // field.
    EXPECT_EQ(what, "missing subscriber data for node:" + node);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("exception subscribing to Six_Axis_04 : ", 0), 0u) << lines[0];
    // The report must name the offending type or byte order.
    EXPECT_NE(lines[0].find(k.named), std::string::npos) << lines[0];
  }
}

TEST_F(SixAxisReaderTest, ResubscribingReadsTheNewNode)
{
  for (int c = 1; c <= 6; ++c)
  {
    // Every channel of /a holds 1.0 and of /b holds 2.0, so reading 2.0 proves the channels moved.
    makeChannel("/a", c, "float32", 4, { 0x3F, 0x80, 0x00, 0x00 });  // 1.0
    makeChannel("/b", c, "float32", 4, { 0x40, 0x00, 0x00, 0x00 });  // 2.0
  }
  SimStrendaForceTorqueSensor reader("/a", &client);
  // Subscribe resets each channel before attaching it, so nothing of /a is read afterwards.
  reader.Subscribe("/b", &client);
  float value = 0;
  reader.getSixAxis03(value);
  EXPECT_EQ(value, 2.0f);
  EXPECT_EQ(reader.getNodePath(), "/b");
}

}  // namespace
