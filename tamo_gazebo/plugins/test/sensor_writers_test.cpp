/*
 * Tests SimImuSensorInterface and SimForceTorqueSensorInterface, writers that bind to the fields
 * of one node in a QLX core and store float values into them. WriterTest starts a real core for
 * each test, creates fields with makeFields and reads their raw bytes back with bytes.
 * subscribeFailure calls Subscribe with stderr captured and returns the QLXException text. The
 * tests cover which setter reaches which field, how missing or mismatched fields are listed and
 * refused, the unbound state that follows a failure, and copies sharing one binding.
 */
#include "sim_world.h"

#include <tamo_gazebo/SimForceTorqueSensorInterface.h>
#include <tamo_gazebo/SimImuSensorInterface.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <test_support/free_port.h>
#include <test_support/qlx_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// The shared suffix lists. Going by the rows below, the IMU list has ten entries ending
// QuaternionW, X, Y, Z, and the force-torque list has six.
const std::vector<std::string>& kImuSuffixes = tamo_gazebo_test::kImuFieldSuffixes;
const std::vector<std::string>& kForceTorqueSuffixes = tamo_gazebo_test::kForceTorqueFieldSuffixes;

// A real core per test and the fields the topic maker would have made.
class WriterTest : public ::testing::Test
{
protected:
  // core is declared before client, so it is built first and its URI is valid when client
  // connects. Reordering the members would break this.
  WriterTest() : client(core.uri()) {}

  // Creates one resource named node + suffix per suffix. The defaults (float32, 4 bytes, "big")
  // describe a field the writers accept.
  void makeFields(const std::string& node, const std::vector<std::string>& suffixes,
                  const std::string& type = "float32", int size = 4)
  {
    for (const auto& suffix : suffixes)
      client.createResource(node + suffix, type, 0, size, "big", "");
  }

  // Copies the first count bytes straight out of the resource's memory with no interpretation.
  // Freshly created fields read as zeros in these tests.
  Bytes bytes(const std::string& name, std::size_t count = 4)
  {
    QLX::Resource resource = client.getResource(name);
    const auto* p = static_cast<const uint8_t*>(resource.getPtr(QLX::Resource::READ));
    return Bytes(p, p + count);
  }

  test_support::QlxCore core;
  QLX::QLXClient client;
};

// Returns an empty string if Subscribe does not throw a QLXException. The per-field lines a writer
// prints go into stderrText.
template <typename Writer>
std::string subscribeFailure(Writer& writer, const std::string& node, const std::string& uri, std::string& stderrText)
{
  ::testing::internal::CaptureStderr();
  std::string what;
  try
  {
    writer.Subscribe(node, uri);
  }
  catch (const QLX::QLXException& e)
  {
    what = e.what();
  }
  stderrText = ::testing::internal::GetCapturedStderr();
  return what;
}

TEST_F(WriterTest, EachSetterStoresFourBigEndianBytesIntoItsOwnField)
{
  makeFields("/pelvis/imu", kImuSuffixes);
  makeFields("/left_leg/ft", kForceTorqueSuffixes);
  tamo_gazebo::SimImuSensorInterface imu("/pelvis/imu", core.uri());
  tamo_gazebo::SimForceTorqueSensorInterface ft("/left_leg/ft", core.uri());
  EXPECT_EQ(imu.getNodePath(), "/pelvis/imu");
  EXPECT_EQ(ft.getNodePath(), "/left_leg/ft");

  using Setter = std::function<void(float)>;
  struct Row
  {
    std::string field;
    Setter set;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "/pelvis/imu/AngularVelocityX", [&](float v) { imu.setAngularVelocityX(v); } },
    { "/pelvis/imu/AngularVelocityY", [&](float v) { imu.setAngularVelocityY(v); } },
    { "/pelvis/imu/AngularVelocityZ", [&](float v) { imu.setAngularVelocityZ(v); } },
    { "/pelvis/imu/LinearAccelerationX", [&](float v) { imu.setLinearAccelerationX(v); } },
    { "/pelvis/imu/LinearAccelerationY", [&](float v) { imu.setLinearAccelerationY(v); } },
    { "/pelvis/imu/LinearAccelerationZ", [&](float v) { imu.setLinearAccelerationZ(v); } },
    { "/pelvis/imu/QuaternionW", [&](float v) { imu.setQuaternionW(v); } },
    { "/pelvis/imu/QuaternionX", [&](float v) { imu.setQuaternionX(v); } },
    { "/pelvis/imu/QuaternionY", [&](float v) { imu.setQuaternionY(v); } },
    { "/pelvis/imu/QuaternionZ", [&](float v) { imu.setQuaternionZ(v); } },
    { "/left_leg/ft/Six_Axis_01", [&](float v) { ft.setForceX(v); } },
    { "/left_leg/ft/Six_Axis_02", [&](float v) { ft.setForceY(v); } },
    { "/left_leg/ft/Six_Axis_03", [&](float v) { ft.setForceZ(v); } },
    { "/left_leg/ft/Six_Axis_04", [&](float v) { ft.setTorqueX(v); } },
    { "/left_leg/ft/Six_Axis_05", [&](float v) { ft.setTorqueY(v); } },
    { "/left_leg/ft/Six_Axis_06", [&](float v) { ft.setTorqueZ(v); } },
  };
  // clang-format on
  // Each setter in turn: its field gets 1.0, then -2.5; every other field
  // keeps what it had.
  for (std::size_t i = 0; i < rows.size(); ++i)
  {
    // Snapshots every field before writing, so that a write landing in the wrong field shows up
    // below.
    SCOPED_TRACE(rows[i].field);
    std::vector<Bytes> before;
    for (const auto& row : rows)
      before.push_back(bytes(row.field));

    rows[i].set(1.0f);
    // The four bytes expected in the field after setting 1.0f.
    EXPECT_EQ(bytes(rows[i].field), (Bytes{ 0x3F, 0x80, 0x00, 0x00 }));
    rows[i].set(-2.5f);
    // The four bytes expected after setting -2.5f.
    EXPECT_EQ(bytes(rows[i].field), (Bytes{ 0xC0, 0x20, 0x00, 0x00 }));
    for (std::size_t j = 0; j < rows.size(); ++j)
    {
      if (j != i)
      {
        EXPECT_EQ(bytes(rows[j].field), before[j]) << rows[j].field;
      }
    }
  }
}

TEST_F(WriterTest, MissingFieldsAreListedThenRefusedTogether)
{
  // Nine of the ten IMU fields; none of the force-torque ones.
  std::vector<std::string> nine = kImuSuffixes;
  // Index 7 of the IMU list is QuaternionX.
  nine.erase(nine.begin() + 7);  // QuaternionX
  makeFields("/pelvis/imu", nine);

  std::string err;
  tamo_gazebo::SimImuSensorInterface imu;
  EXPECT_EQ(subscribeFailure(imu, "/pelvis/imu", core.uri(), err), "missing subscriber data for node:/pelvis/imu");
  // rfind(..., 0) == 0 means stderr begins with this line. The single newline shows that only
  // QuaternionX is reported.
  EXPECT_EQ(err.rfind("exception subscribing to QuaternionX : ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  tamo_gazebo::SimForceTorqueSensorInterface ft;
  EXPECT_EQ(subscribeFailure(ft, "/left_leg/ft", core.uri(), err), "missing subscriber data for node:/left_leg/ft");
  const char* const names[] = { "ForceX", "ForceY", "ForceZ", "TorqueX", "TorqueY", "TorqueZ" };
  std::size_t at = 0;
  // Walks err one line at a time. Each line must start with the next name in ForceX..TorqueZ
  // order, and at advances past its newline.
  for (const char* name : names)
  {
    const std::string line = std::string("exception subscribing to ") + name + " : ";
    EXPECT_EQ(err.compare(at, line.size(), line), 0) << "expected " << line << " at " << at << " in\n" << err;
    at = err.find('\n', at) + 1;
  }
  // at equal to the full length means exactly six lines and nothing after them.
  EXPECT_EQ(at, err.size());

  // The constructors fail as a whole.
  ::testing::internal::CaptureStderr();
  // The two-argument constructors subscribe and throw the same way.
  EXPECT_THROW(tamo_gazebo::SimImuSensorInterface("/pelvis/imu", core.uri()), QLX::QLXException);
  EXPECT_THROW(tamo_gazebo::SimForceTorqueSensorInterface("/left_leg/ft", core.uri()), QLX::QLXException);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(WriterTest, AFieldOfAnotherTypeOrSizeIsRefusedLikeAMissingOne)
{
  // The robot's own gauge fields: int16 counts under the same names.
  makeFields("/left_leg/ft", kForceTorqueSuffixes, "int16", 2);
  // One IMU field of the right type but the wrong size... and one float64.
  std::vector<std::string> imuFloats(kImuSuffixes.begin(), kImuSuffixes.end() - 2);
  // The first eight IMU fields are correct. The last two are created by hand with a wrong type or
  // a wrong size.
  makeFields("/pelvis/imu", imuFloats);
  client.createResource("/pelvis/imu/QuaternionY", "float64", 0, 8, "big", "");
  client.createResource("/pelvis/imu/QuaternionZ", "float32", 0, 8, "big", "");

  std::string err;
  tamo_gazebo::SimForceTorqueSensorInterface ft;
  EXPECT_EQ(subscribeFailure(ft, "/left_leg/ft", core.uri(), err), "missing subscriber data for node:/left_leg/ft");
  EXPECT_NE(err.find("exception subscribing to ForceX : resource /left_leg/ft/Six_Axis_01 holds int16 of 2 bytes, "
                     "not float32 of 4 bytes\n"),
            std::string::npos)
      << err;
  // One line per force-torque field, since all six hold int16.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
  EXPECT_THROW(ft.setForceX(1.0f), QLX::QLXException);
  // Only two bytes are read because the field holds two; they stay zero after the refused write.
  EXPECT_EQ(bytes("/left_leg/ft/Six_Axis_01", 2), (Bytes{ 0, 0 }));

  tamo_gazebo::SimImuSensorInterface imu;
  EXPECT_EQ(subscribeFailure(imu, "/pelvis/imu", core.uri(), err), "missing subscriber data for node:/pelvis/imu");
  // Only the two mismatched fields are listed; a size mismatch is caught even when the type
  // matches.
  EXPECT_EQ(err,
            "exception subscribing to QuaternionY : resource /pelvis/imu/QuaternionY holds float64 of 8 bytes, not "
            "float32 of 4 bytes\n"
            "exception subscribing to QuaternionZ : resource /pelvis/imu/QuaternionZ holds float32 of 8 bytes, not "
            "float32 of 4 bytes\n");
}

// A float32 field stored little-endian would get every value byte-swapped:
// each writer refuses it like a missing one, names its byte order, stays
// unbound and leaves the field alone.
TEST_F(WriterTest, AFieldDeclaredLittleEndianIsRefusedLikeAMissingOne)
{
  // Subscribes a fresh writer of one kind, returns what it threw; a setter
  // that must throw on the unbound writer goes with it.
  using Attempt = std::function<std::string(const std::string& node, std::string& err)>;
  // After a failed Subscribe, a setter on the same writer must throw.
  const Attempt imu = [&](const std::string& node, std::string& err) {
    tamo_gazebo::SimImuSensorInterface writer;
    const std::string what = subscribeFailure(writer, node, core.uri(), err);
    EXPECT_THROW(writer.setQuaternionW(1.0f), QLX::QLXException);
    return what;
  };
  const Attempt forceTorque = [&](const std::string& node, std::string& err) {
    tamo_gazebo::SimForceTorqueSensorInterface writer;
    const std::string what = subscribeFailure(writer, node, core.uri(), err);
    EXPECT_THROW(writer.setTorqueX(1.0f), QLX::QLXException);
    return what;
  };
  struct Case
  {
    std::string node;
    // Refers to namespace-scope lists that outlive cases.
    const std::vector<std::string>& suffixes;
    std::string little;     // the suffix created little-endian
    std::string shortName;  // its name in the message
    Attempt attempt;
  };
  const std::vector<Case> cases = {
    { "/pelvis/imu", kImuSuffixes, "/QuaternionW", "QuaternionW", imu },
    { "/chest/imu", kImuSuffixes, "/LinearAccelerationZ", "LinearAccelerationZ", imu },
    { "/left_leg/ft", kForceTorqueSuffixes, "/Six_Axis_04", "TorqueX", forceTorque },
    { "/right_leg/ft", kForceTorqueSuffixes, "/Six_Axis_01", "ForceX", forceTorque },
  };
  // Each case uses a node of its own, so fields created by earlier cases in the same core do not
  // interfere.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.node + c.little);
    std::vector<std::string> big;
    std::copy_if(c.suffixes.begin(), c.suffixes.end(), std::back_inserter(big),
                 [&c](const std::string& suffix) { return suffix != c.little; });
    makeFields(c.node, big);
    client.createResource(c.node + c.little, "float32", 0, 4, "little", "");

    std::string err;
    EXPECT_EQ(c.attempt(c.node, err), "missing subscriber data for node:" + c.node);
    EXPECT_EQ(err, "exception subscribing to " + c.shortName + " : resource " + c.node + c.little +
                       " is declared with byte order 'little', not big\n");
    // The little-endian field is never written.
    EXPECT_EQ(bytes(c.node + c.little), (Bytes{ 0, 0, 0, 0 }));
  }
}

TEST_F(WriterTest, AWriterThatIsNotBoundRefusesToWrite)
{
  makeFields("/a", kImuSuffixes);
  // /b lacks QuaternionZ, so a Subscribe to /b fails.
  makeFields("/b", std::vector<std::string>(kImuSuffixes.begin(), kImuSuffixes.end() - 1));

  tamo_gazebo::SimImuSensorInterface never;
  EXPECT_EQ(never.getNodePath(), "");
  EXPECT_THROW(never.setQuaternionW(1.0f), QLX::QLXException);
  tamo_gazebo::SimForceTorqueSensorInterface neverFt;
  EXPECT_THROW(neverFt.setTorqueZ(1.0f), QLX::QLXException);

  // Bound to /a, then a Subscribe to /b that fails: bound to nothing, so it
  // writes neither into /a's fields nor into the /b fields it found.
  tamo_gazebo::SimImuSensorInterface imu("/a", core.uri());
  // Writes into /a while the writer is still bound there.
  imu.setQuaternionW(1.0f);
  std::string err;
  EXPECT_EQ(subscribeFailure(imu, "/b", core.uri(), err), "missing subscriber data for node:/b");
  // The failed Subscribe clears the node path as well as the binding.
  EXPECT_EQ(imu.getNodePath(), "");
  EXPECT_THROW(imu.setQuaternionW(-2.5f), QLX::QLXException);
  EXPECT_THROW(imu.setAngularVelocityX(-2.5f), QLX::QLXException);
  // /a keeps the value written before the failure, and both /b fields stay zero.
  EXPECT_EQ(bytes("/a/QuaternionW"), (Bytes{ 0x3F, 0x80, 0x00, 0x00 }));
  EXPECT_EQ(bytes("/b/QuaternionW"), (Bytes{ 0, 0, 0, 0 }));
  EXPECT_EQ(bytes("/b/AngularVelocityX"), (Bytes{ 0, 0, 0, 0 }));

  // A transport failure passes unchanged, says nothing on stderr, and leaves
  // the writer unbound too.
  tamo_gazebo::SimImuSensorInterface again("/a", core.uri());
  ::testing::internal::CaptureStderr();
  bool threwOther = false;
  try
  {
    // A URI on a port from freePort rather than the core's. The test expects an exception that is
    // not a QLXException.
    again.Subscribe("/a", "http://127.0.0.1:" + std::to_string(test_support::freePort()));
  }
  catch (const QLX::QLXException&)
  {
  }
  catch (...)
  {
    threwOther = true;
  }
  // Nothing is printed on stderr for a transport failure.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(threwOther);
  EXPECT_EQ(again.getNodePath(), "");
  EXPECT_THROW(again.setQuaternionW(1.0f), QLX::QLXException);
}

TEST_F(WriterTest, CopiesShareTheFieldsUntilTheLastOneGoes)
{
  makeFields("/left_leg/ft", kForceTorqueSuffixes);
  std::map<std::string, tamo_gazebo::SimForceTorqueSensorInterface> table;
  {
    tamo_gazebo::SimForceTorqueSensorInterface temporary("/left_leg/ft", core.uri());
    // The map holds a copy, and the original still writes after copying. When temporary leaves
    // scope, the copy keeps working.
    table.insert({ "left_ft", temporary });
    temporary.setForceX(1.0f);
  }
  EXPECT_EQ(bytes("/left_leg/ft/Six_Axis_01"), (Bytes{ 0x3F, 0x80, 0x00, 0x00 }));
  table.at("left_ft").setForceZ(-2.5f);
  EXPECT_EQ(bytes("/left_leg/ft/Six_Axis_03"), (Bytes{ 0xC0, 0x20, 0x00, 0x00 }));
  EXPECT_EQ(table.at("left_ft").getNodePath(), "/left_leg/ft");

  tamo_gazebo::SimForceTorqueSensorInterface assigned;
  // Copy assignment also shares the binding. After table.clear, assigned is the last holder and
  // still writes.
  assigned = table.at("left_ft");
  table.clear();
  assigned.setTorqueX(1.0f);
  EXPECT_EQ(bytes("/left_leg/ft/Six_Axis_04"), (Bytes{ 0x3F, 0x80, 0x00, 0x00 }));
}

}  // namespace
