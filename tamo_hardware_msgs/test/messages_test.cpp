// The generated message types: traits that roscpp compares between peers,
// and the bytes they put on the wire. No master is needed.
#include <tamo_hardware_msgs/tamoAtiSensor.h>
#include <tamo_hardware_msgs/tamoImuSensor.h>

#include <ros/serialization.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using tamo_hardware_msgs::tamoAtiSensor;
using tamo_hardware_msgs::tamoImuSensor;

namespace
{
// The four roscpp message traits of one type, gathered so that both messages can be checked
// against their expected values in one loop.
struct Traits
{
  std::string dataType;
  std::string md5;
  std::string definition;
  bool hasHeader;
};

template <class M>
Traits traitsOf()
{
  namespace mt = ros::message_traits;
  // Reads each trait through ros::message_traits. The definition is the full text, with every
  // nested type's own definition appended after a "MSG: <type>" line.
  return { mt::DataType<M>::value(), mt::MD5Sum<M>::value(), mt::Definition<M>::value(), mt::hasHeader<M>() };
}

// The "MSG: <type>" lines of a full definition, in order.
std::vector<std::string> embeddedTypes(const std::string& definition)
{
  std::vector<std::string> types;
  // The leading newline means a "MSG: " at the very start of the text is not counted; only markers
  // that begin a line after the first one are.
  const std::string marker = "\nMSG: ";
  // Searching again from pos + 1 steps past the marker just found, so each marker is counted once
  // and the types come out in text order.
  for (auto pos = definition.find(marker); pos != std::string::npos; pos = definition.find(marker, pos + 1))
  {
    auto begin = pos + marker.size();
    // If the last type name has no newline after it, find returns npos and substr takes the rest
    // of the text.
    types.push_back(definition.substr(begin, definition.find('\n', begin) - begin));
  }
  return types;
}

// The message as roscpp sends it: 32-bit length, then the body.
template <class M>
std::vector<uint8_t> wire(const M& msg)
{
  // serializeMessage puts the 32-bit body length in front of the body. num_bytes counts those four
  // bytes as well, so the copy holds exactly what a peer receives.
  ros::SerializedMessage s = ros::serialization::serializeMessage(msg);
  return std::vector<uint8_t>(s.buf.get(), s.buf.get() + s.num_bytes);
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset)
{
  // Little-endian: the byte at offset is the lowest. For example, bytes 25, 0, 0, 0 read as 25.
  return uint32_t(bytes.at(offset)) | uint32_t(bytes.at(offset + 1)) << 8 | uint32_t(bytes.at(offset + 2)) << 16 |
         uint32_t(bytes.at(offset + 3)) << 24;
}

double f64At(const std::vector<uint8_t>& bytes, size_t offset)
{
  uint64_t bits = 0;
  // Walks from the highest byte down to the lowest, so the byte at offset ends up as the least
  // significant one. The memcpy below then reinterprets those bits as an IEEE double.
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | bytes.at(offset + i);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std_msgs::Header header(uint32_t seq, const std::string& frame)
{
  std_msgs::Header h;
  h.seq = seq;
  // A fixed stamp, so the expected bytes in EmptyForceTorqueMessageBytes stay constant.
  h.stamp = ros::Time(1700000000, 250);
  h.frame_id = frame;
  return h;
}

geometry_msgs::Vector3 vec(double x, double y, double z)
{
  geometry_msgs::Vector3 v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

geometry_msgs::Quaternion quat(double x, double y, double z, double w)
{
  geometry_msgs::Quaternion q;
  q.x = x;
  q.y = y;
  q.z = z;
  q.w = w;
  return q;
}

tamoAtiSensor atiSample(const std::string& frame, const std::vector<std::string>& names)
{
  tamoAtiSensor m;
  m.header = header(3, frame);
  m.name = names;
  // One wrench per name, so the two arrays always have equal length.
  m.forceTorque.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i)
  {
    // Adding the index makes every wrench distinct. Index 1 gives a force of 1.1, 1.2, 1.3 and a
    // torque of 1.4, 1.5, 1.6, which FieldOrderOnTheWire reads back.
    m.forceTorque[i].force = vec(i + 0.1, i + 0.2, i + 0.3);
    m.forceTorque[i].torque = vec(i + 0.4, i + 0.5, i + 0.6);
  }
  return m;
}

tamoImuSensor imuSample(const std::string& frame, const std::vector<std::string>& names)
{
  tamoImuSensor m;
  m.header = header(5, frame);
  m.name = names;
  // Each name gets one entry in each of the three arrays. The quaternion is the same for every
  // entry, while the two vectors grow with the index.
  for (size_t i = 0; i < names.size(); ++i)
  {
    m.orientation.push_back(quat(0.1, 0.2, 0.3, 0.9));
    m.angularVelocity.push_back(vec(i + 1.0, i + 2.0, i + 3.0));
    m.linearAcceleration.push_back(vec(i + 4.0, i + 5.0, i + 6.0));
  }
  return m;
}
}  // namespace

TEST(HardwareMessages, TraitsMatchTheDefinitionsPeersExpect)
{
  struct Case
  {
    Traits traits;
    std::string dataType;
    std::string md5;
    std::string fileText;
    std::vector<std::string> embedded;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { traitsOf<tamoAtiSensor>(), "tamo_hardware_msgs/tamoAtiSensor", "7fa52a36b9e118339acc1549922722b5",
      "Header header\n\nstring[] name\ngeometry_msgs/Wrench[] forceTorque\n",
      { "std_msgs/Header", "geometry_msgs/Wrench", "geometry_msgs/Vector3" } },
    { traitsOf<tamoImuSensor>(), "tamo_hardware_msgs/tamoImuSensor", "07ba66b2d6a6e5443948f24d5c0f7cef",
      "Header header\n\nstring[] name\ngeometry_msgs/Quaternion[] orientation\n"
      "geometry_msgs/Vector3[] angularVelocity\ngeometry_msgs/Vector3[] linearAcceleration\n",
      { "std_msgs/Header", "geometry_msgs/Quaternion", "geometry_msgs/Vector3" } },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.dataType);
    EXPECT_EQ(c.dataType, c.traits.dataType);
    EXPECT_EQ(c.md5, c.traits.md5);
    // Only the start is compared, because the full definition continues with the embedded "MSG:"
    // sections.
    EXPECT_EQ(c.fileText, c.traits.definition.substr(0, c.fileText.size()));
    EXPECT_EQ(c.embedded, embeddedTypes(c.traits.definition));
    EXPECT_TRUE(c.traits.hasHeader);
  }
  // The embedded header is std_msgs' own, so tools that parse the full
  // definition see the standard stamp and frame.
  const std::string headerDef = ros::message_traits::Definition<std_msgs::Header>::value();
  // The std_msgs/Header definition must follow its marker word for word.
  for (const auto& c : cases)
    EXPECT_NE(std::string::npos, c.traits.definition.find("MSG: std_msgs/Header\n" + headerDef)) << c.dataType;
}

TEST(HardwareMessages, SerialisedLengthsFollowTheFieldLayout)
{
  struct Case
  {
    const char* what;
    // Each case's bytes are built inside the loop, after SCOPED_TRACE has named the case.
    std::function<std::vector<uint8_t>()> bytes;
    uint32_t length;  // body, without the 32-bit length in front
  };
  // clang-format off
  const std::vector<Case> cases = {
    // 16 + F + 4 + 4n + L + 4 + 48w
    { "force-torque, no sensors", [] { return wire(atiSample("0", {})); }, 16 + 1 + 4 + 4 },
    { "force-torque, sensors A and B", [] { return wire(atiSample("0", { "A", "AOffset", "B", "BOffset" })); },
      16 + 1 + 4 + 4 * 4 + 16 + 4 + 48 * 4 },
    { "force-torque, longer frame id", [] { return wire(atiSample("base_link", { "left_foot", "left_footOffset" })); },
      16 + 9 + 4 + 4 * 2 + 24 + 4 + 48 * 2 },
    // 16 + F + 4 + 4n + L + 4 + 32q + 4 + 24a + 4 + 24l
    { "IMU, none", [] { return wire(imuSample("0", {})); }, 16 + 1 + 4 + 4 + 4 + 4 },
    { "IMU, one named by one character", [] { return wire(imuSample("0", { "i" })); }, 118 },
    { "IMU, two", [] { return wire(imuSample("0", { "chest", "pelvis" })); },
      16 + 1 + 4 + 4 * 2 + 11 + 4 + 32 * 2 + 4 + 24 * 2 + 4 + 24 * 2 },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto bytes = c.bytes();
    // An ASSERT ends the test here, so the length prefix is not read from a buffer of the wrong
    // size.
    ASSERT_EQ(4 + c.length, bytes.size());
    EXPECT_EQ(c.length, u32At(bytes, 0));
  }
  // serializationLength counts only the body. It is 25 for the empty force-torque sample, the same
  // as the first case above: 16 + 1 + 4 + 4.
  EXPECT_EQ(25u, ros::serialization::serializationLength(atiSample("0", {})));
}

TEST(HardwareMessages, EmptyForceTorqueMessageBytes)
{
  auto bytes = wire(atiSample("0", {}));
  // Drops the 4-byte length prefix, so the comparison starts at the header's seq.
  const std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
  // clang-format off
  const std::vector<uint8_t> expected = {
    3,    0, 0, 0,                       // seq
    0x00, 0xf1, 0x53, 0x65,              // stamp seconds 1700000000
    250,  0, 0, 0,                       // stamp nanoseconds
    1,    0, 0, 0, '0',                  // frame id
    0,    0, 0, 0,                       // no names
    0,    0, 0, 0,                       // no wrenches
  };
  // clang-format on
  EXPECT_EQ(expected, body);
}

TEST(HardwareMessages, FieldOrderOnTheWire)
{
  // Reads a 32-bit count, then that many groups of `width` doubles.
  auto array = [](const std::vector<uint8_t>& bytes, size_t& at, size_t width) {
    // The element count is the array's 32-bit length times `width`. Because `at` is taken by
    // reference, consecutive calls walk through the arrays in order.
    std::vector<double> values(u32At(bytes, at) * width);
    at += 4;
    for (auto& v : values)
    {
      v = f64At(bytes, at);
      at += 8;
    }
    return values;
  };

  // IMU: quaternion x, y, z, w, then the two vectors x, y, z.
  auto imu = wire(imuSample("0", { "i" }));
  // Skips the 4-byte prefix, the 17-byte header (16 + frame "0"), the name count, one string
  // length and the single character "i", which leaves `at` on the quaternion array's count.
  size_t at = 4 + 17 + 4 + 4 + 1;
  EXPECT_EQ((std::vector<double>{ 0.1, 0.2, 0.3, 0.9 }), array(imu, at, 4));
  EXPECT_EQ((std::vector<double>{ 1.0, 2.0, 3.0 }), array(imu, at, 3));
  EXPECT_EQ((std::vector<double>{ 4.0, 5.0, 6.0 }), array(imu, at, 3));
  // Once the three arrays are read, `at` must equal the total size, so no field follows them.
  EXPECT_EQ(imu.size(), at);

  // Force-torque: force x, y, z, then torque x, y, z, one wrench per name.
  auto ati = wire(atiSample("0", { "A", "AOffset" }));
  // As for the IMU, plus the 4-byte length and 7 characters of "AOffset", the second name.
  at = 4 + 17 + 4 + 4 + 1 + 4 + 7;
  // The twelve values are two wrenches, index 0 then index 1, each laid out as force x, y, z
  // followed by torque x, y, z.
  EXPECT_EQ((std::vector<double>{ 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6 }), array(ati, at, 6));
  EXPECT_EQ(ati.size(), at);
}

TEST(HardwareMessages, RoundTripKeepsEveryField)
{
  auto sent = imuSample("base", { "chest", "pelvis" });
  auto bytes = wire(sent);
  tamoImuSensor got;
  // The stream starts after the length prefix, because deserialize reads only the body.
  ros::serialization::IStream in(bytes.data() + 4, bytes.size() - 4);
  ros::serialization::deserialize(in, got);
  // Compares every field through the messages' generated equality, including the names and all the
  // array contents.
  EXPECT_EQ(sent, got);

  auto sentAti = atiSample("0", { "A", "AOffset" });
  auto atiBytes = wire(sentAti);
  tamoAtiSensor gotAti;
  ros::serialization::IStream atiIn(atiBytes.data() + 4, atiBytes.size() - 4);
  ros::serialization::deserialize(atiIn, gotAti);
  EXPECT_EQ(sentAti, gotAti);
}
