/*
 * Checks how tamo_gazebo::findUrdfSensors reads IMU and force-torque sensors out of a URDF string,
 * and how imuMountingRotation builds an IMU's mounting quaternion. Small string builders (robot,
 * gazebo, imu, forceTorque) assemble each robot description. Tables holds the three maps that
 * findUrdfSensors fills, and LogCapture records log entries so that expected messages can be
 * counted under kCategory. The tests cover reading imuTransform, which sensors yield node paths,
 * skipped types, name errors, unparsable text and the rotation convention. Each test builds fresh
 * Tables and a fresh LogCapture, except where one Tables is reused to show that results
 * accumulate.
 */
#include <tamo_gazebo/UrdfSensorDiscovery.h>
#include <tamo_robot_interface/HardwareInterfaceException.h>

#include <gtest/gtest.h>
#include <test_support/log_capture.h>
#include <test_support/nested_elements.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using gazebo::math::Quaternion;

// The log category under which every expected message in these tests is filed.
const char* const kCategory = "orvane.SharedMemorySimInterfacePlugin.findUrdfSensors";
// Appended after "Imu sensor <name>" to form the whole message for an IMU without an imuTransform
// element.
const char* const kNoTransform =
    " doesn't have <imuTransform> tag. It is likely that the data you receive from this sensor will be incorrect.";

// The three output maps, keyed by sensor name. find hands all three to findUrdfSensors, so a
// second call on the same Tables adds to what the first one left.
struct Tables
{
  std::map<std::string, std::string> imuNodes;
  std::map<std::string, std::string> forceTorqueNodes;
  // A mounting rotation for each IMU name. The tests expect an entry here even for IMUs whose node
  // path is not recorded.
  std::map<std::string, Quaternion> imuOffsets;

  void find(const std::string& urdf) { tamo_gazebo::findUrdfSensors(urdf, imuNodes, forceTorqueNodes, imuOffsets); }
};

std::string robot(const std::string& body)
{
  return "<?xml version=\"1.0\"?><robot name=\"r\"><link name=\"base\"/>" + body + "</robot>";
}

// One gazebo element around the given sensor elements.
std::string gazebo(const std::string& sensors) { return "<gazebo reference=\"base\">" + sensors + "</gazebo>"; }

// inside is pasted verbatim as the sensor's children, so callers supply the node element and
// imuTransform themselves.
std::string imu(const std::string& name, const std::string& inside)
{
  return "<sensor type=\"imu\" name=\"" + name + "\">" + inside + "</sensor>";
}

std::string forceTorque(const std::string& name, const std::string& inside)
{
  return "<sensor type=\"force_torque\" name=\"" + name + "\">" + inside + "</sensor>";
}

// Compares component by component, so q and -q do not match even though they are the same
// rotation. Expected values must therefore carry the sign the code produces.
void expectQuaternion(const Quaternion& q, double w, double x, double y, double z, double tolerance = 1e-6)
{
  EXPECT_NEAR(q.w, w, tolerance);
  EXPECT_NEAR(q.x, x, tolerance);
  EXPECT_NEAR(q.y, y, tolerance);
  EXPECT_NEAR(q.z, z, tolerance);
}

// Every row uses the same named IMU with a node and varies only the imuTransform content.
TEST(SensorDiscovery, ImuTransformGivesTheMountingRotation)
{
  struct Row
  {
    std::string label;
    std::string inside;  // the sensor's content besides its node
    double w, x, y, z;
    bool warned;
  };
  // h is cos(pi/4) = sin(pi/4), the half-angle terms of a pi/2 turn; for example, yaw pi/2 gives w
  // = h and z = h. In the rows, an empty or blank element counts as all zeros without a warning,
  // and only an absent element warns. Translation is ignored, fewer than six numbers are accepted,
  // and roll pi gives (0, 1, 0, 0) because cos(pi/2) = 0. A trailing "rad" is accepted because
  // only the leading number of each piece is converted.
  const double h = std::sqrt(0.5);
  // clang-format off
  const std::vector<Row> rows = {
    { "six zeros", "<imuTransform>0 0 0 0 0 0</imuTransform>", 1, 0, 0, 0, false },
    { "three zeros", "<imuTransform>0 0 0</imuTransform>", 1, 0, 0, 0, false },
    { "empty element", "<imuTransform></imuTransform>", 1, 0, 0, 0, false },
    { "blanks only", "<imuTransform>  \n </imuTransform>", 1, 0, 0, 0, false },
    { "no element", "", 1, 0, 0, 0, true },
    { "translation ignored, yaw pi/2", "<imuTransform>1 2 3 0 0 1.5707963267948966</imuTransform>", h, 0, 0, h,
      false },
    { "Rx Ry Rz order", "<imuTransform>0 0 0 0.3 0.2 0.1</imuTransform>", 0.981856, 0.153439, 0.091158, 0.064071,
      false },
    { "roll only, fewer than six", "<imuTransform>0 0 0 3.141592653589793</imuTransform>", 0, 1, 0, 0, false },
    { "a piece with a tail converts its number", "<imuTransform>0 0 0 0 0 1.5707963267948966rad</imuTransform>", h,
      0, 0, h, false },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    test_support::LogCapture log;
    Tables tables;
    // The node element comes first, so every row also checks that the node path is recorded
    // alongside the offset.
    tables.find(robot(gazebo(imu("pelvis_imu", "<node name=\"/pelvis/imu\"/>" + row.inside))));
    ASSERT_EQ(tables.imuOffsets.count("pelvis_imu"), 1u);
    expectQuaternion(tables.imuOffsets["pelvis_imu"], row.w, row.x, row.y, row.z);
    // The missing-transform warning is expected exactly once for the row without an element and
    // zero times for every other row.
    EXPECT_EQ(log.count(kCategory, 400, std::string("Imu sensor pelvis_imu") + kNoTransform), row.warned ? 1u : 0u);
    EXPECT_EQ(tables.imuNodes, (std::map<std::string, std::string>{ { "pelvis_imu", "/pelvis/imu" } }));
  }
}

// Each case names the exception type it expects and the exact what() text.
TEST(SensorDiscovery, UnusableImuTransformsRaise)
{
  const std::string tooMany =
      "The imuTransform tag for imu sensor pelvis_imu has more than 6 elements. The format "
      "must match <imuTransform> x y z r p y </imuTransform>!";
  // The sensor has no node element here, so only the transform's content decides the outcome.
  auto find = [](const std::string& text) {
    Tables tables;
    tables.find(robot(gazebo(imu("pelvis_imu", "<imuTransform>" + text + "</imuTransform>"))));
  };
  // exceptionTag is a throwaway instance used only for its type. An exception of any other type
  // escapes the catch and fails the test.
  auto expectThrow = [&](const std::string& text, auto exceptionTag, const std::string& what) {
    using Exception = decltype(exceptionTag);
    try
    {
      find(text);
      // Reached only when find returns normally.
      ADD_FAILURE() << "no exception";
    }
    catch (const Exception& e)
    {
      EXPECT_EQ(std::string(e.what()), what);
    }
  };
  {
    SCOPED_TRACE("seven numbers");
    test_support::LogCapture log;
    // Seven numbers raise runtime_error with the too-many message, and the same text is logged at
    // level 300.
    expectThrow("0 0 0 0 0 0 7", std::runtime_error(""), tooMany);
    EXPECT_TRUE(log.contains(kCategory, 300, tooMany));
  }
  {
    SCOPED_TRACE("a letter in place of the roll");
    // The what() text "stod" is what std::stod reports on a conversion failure.
    expectThrow("0 0 0 x 0 0", std::invalid_argument(""), "stod");
  }
  {
    SCOPED_TRACE("a bad seventh piece is a conversion error first");
    // Each piece is converted as it is read, so the seventh piece "x" fails conversion before the
    // count is ever checked.
    expectThrow("0 0 0 0 0 0 x", std::invalid_argument(""), "stod");
  }
  {
    SCOPED_TRACE("out of the double range");
    // 1e999 exceeds the range of double, so the conversion throws out_of_range.
    expectThrow("0 0 0 1e999 0 0", std::out_of_range(""), "stod");
  }
  // nan and inf convert without error but are refused afterwards. The message quotes the whole
  // element text, not just the bad piece.
  for (const std::string text : { "0 0 0 nan 0 0", "0 0 0 0 inf 0" })
  {
    SCOPED_TRACE(text);
    test_support::LogCapture log;
    const std::string what =
        "The imuTransform tag for imu sensor pelvis_imu holds a value that is not a finite "
        "number: " +
        text + ".";
    expectThrow(text, std::runtime_error(""), what);
    EXPECT_TRUE(log.contains(kCategory, 300, what));
  }
}

TEST(SensorDiscovery, NodesComeFromTheFirstSensorOfEachGazeboElement)
{
  test_support::LogCapture log;
  Tables tables;
  // One description exercises every node rule at once. An IMU's node path is read from its name
  // attribute and a force-torque sensor's from its id attribute.
  tables.find(
      robot(gazebo(imu("pelvis_imu", "<node name=\"/pelvis/imu\"/><imuTransform>0 0 0 0 0 0</imuTransform>")) +
            gazebo(forceTorque("left_ft", "<node id=\"/left_leg/ft\"/>")) +
            // A force-torque node by name and an IMU node by id are not node paths.
            gazebo(forceTorque("right_ft", "<node name=\"/right_leg/ft\"/>")) +
            gazebo(imu("chest_imu", "<node id=\"/chest/imu\"/>")) +
            // Only the first sensor of an element; other types and untyped sensors pass.
            gazebo(forceTorque("first_ft", "<node id=\"/first\"/>") + imu("second_imu", "<node name=\"/second\"/>")) +
            gazebo("<sensor type=\"camera\" name=\"eye\"><node name=\"/eye\"/></sensor>") +
            gazebo("<sensor name=\"untyped\"><node name=\"/untyped\"/></sensor>") + gazebo("<plugin name=\"p\"/>") +
            // The first of two entries of one name stays.
            gazebo(imu("pelvis_imu", "<node name=\"/other\"/><imuTransform>0 0 0 1 0 0</imuTransform>")) +
            gazebo(forceTorque("left_ft", "<node id=\"/other\"/>")) +
            // No node: a warning each, and no node path.
            gazebo(imu("bare_imu", "")) + gazebo(forceTorque("bare_ft", "")) +
            // Not under the root: not read.
            "<link name=\"l\">" + gazebo(imu("nested_imu", "<node name=\"/nested\"/>")) + "</link>"));

  // Only pelvis_imu is recorded: chest_imu has only an id, second_imu is not first in its element,
  // the later duplicate keeps "/pelvis/imu", and nested_imu sits outside the root.
  EXPECT_EQ(tables.imuNodes, (std::map<std::string, std::string>{ { "pelvis_imu", "/pelvis/imu" } }));
  // right_ft gave only a name attribute, and the duplicate left_ft does not replace
  // "/left_leg/ft".
  EXPECT_EQ(tables.forceTorqueNodes,
            (std::map<std::string, std::string>{ { "first_ft", "/first" }, { "left_ft", "/left_leg/ft" } }));
  // Every IMU entry has a mounting rotation, with or without a node.
  std::vector<std::string> offsetNames;
  // std::map iterates in key order, so the collected names come out sorted.
  for (const auto& entry : tables.imuOffsets)
    offsetNames.push_back(entry.first);
  // bare_imu and chest_imu get offsets without node paths. second_imu and nested_imu get none at
  // all.
  EXPECT_EQ(offsetNames, (std::vector<std::string>{ "bare_imu", "chest_imu", "pelvis_imu" }));
  expectQuaternion(tables.imuOffsets["pelvis_imu"], 1, 0, 0, 0);

  // A single summary line per sensor kind is expected, however many sensors of that kind lack a
  // usable node.
  EXPECT_EQ(log.count(kCategory, 400, "Possibly missing an api or node tag from one or more imu sensors"), 1u);
  EXPECT_EQ(log.count(kCategory, 400, "Possibly missing a node tag from one or more force-torque sensors"), 1u);
  // A per-sensor transform warning is expected for each of the two IMUs that have no imuTransform.
  EXPECT_EQ(log.count(kCategory, 400, std::string("Imu sensor chest_imu") + kNoTransform), 1u);
  EXPECT_EQ(log.count(kCategory, 400, std::string("Imu sensor bare_imu") + kNoTransform), 1u);

  // The tables are added to, not emptied.
  tables.find(robot(gazebo(forceTorque("third_ft", "<node id=\"/third\"/>"))));
  // third_ft joins the two force-torque entries from the first call, and the IMU map is left as it
  // was.
  EXPECT_EQ(tables.forceTorqueNodes.size(), 3u);
  EXPECT_EQ(tables.imuNodes.size(), 1u);
}

// A type that differs from "imu" or "force_torque", if only in case, is no
// sensor of the plug-in's: the entry is named in a warning and left out.
TEST(SensorDiscovery, SensorsOfOtherTypesAreNamed)
{
  test_support::LogCapture log;
  Tables tables;
  tables.find(robot("\n" + gazebo("<sensor type=\"Force_Torque\" name=\"ft\"><node id=\"/ft\"/></sensor>") + "\n" +
                    gazebo("<sensor type=\"IMU\" name=\"upper\"><node name=\"/upper\"/></sensor>") + "\n" +
                    gazebo("<sensor type=\"camera\"/>")));
  // Skipped sensors leave no entries, not even a mounting rotation.
  EXPECT_TRUE(tables.imuNodes.empty() && tables.forceTorqueNodes.empty() && tables.imuOffsets.empty());
  const std::string neither = "\" is neither \"imu\" nor \"force_torque\"";
  EXPECT_EQ(log.count(kCategory, 400,
                      "Sensor ft (line 2) is skipped: its type \"Force_Torque" + neither +
                          " (sensor types are case-sensitive)."),
            1u);
  EXPECT_EQ(
      log.count(kCategory, 400,
                "Sensor upper (line 3) is skipped: its type \"IMU" + neither + " (sensor types are case-sensitive)."),
      1u);
  EXPECT_EQ(log.count(kCategory, 400, "Sensor (line 4) is skipped: its type \"camera" + neither + "."), 1u);
}

// The unnamed sensor sits between two valid IMUs. The tests expect the scan to stop at the throw
// while keeping entries already recorded.
TEST(SensorDiscovery, ASensorWithoutANameRaisesAndKeepsWhatCameBefore)
{
  struct Row
  {
    std::string sensor;
    std::string what;
  };
  const std::vector<Row> rows = {
    { "<sensor type=\"imu\"><node name=\"/n\"/></sensor>", "Name missing from one or more imu tag" },
    { "<sensor type=\"force_torque\"><node id=\"/n\"/></sensor>", "Name missing from one or more force-torque tag" },
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.what);
    Tables tables;
    try
    {
      tables.find(robot(gazebo(imu("early_imu", "<node name=\"/early\"/>")) + gazebo(row.sensor) +
                        gazebo(imu("late_imu", "<node name=\"/late\"/>"))));
      ADD_FAILURE() << "no exception";
    }
    catch (const HardwareInterfaceException& e)
    {
      EXPECT_EQ(std::string(e.what()), row.what);
    }
    // early_imu, read before the unnamed sensor, stays; late_imu, after it, is never reached.
    EXPECT_EQ(tables.imuNodes, (std::map<std::string, std::string>{ { "early_imu", "/early" } }));
  }
}

// As the robot interface does: an IMU and a force-torque sensor of one name
// are refused before anything is recorded.
TEST(SensorDiscovery, AnImuAndAForceTorqueSensorOfOneNameRaise)
{
  test_support::LogCapture log;
  Tables tables;
  const std::string clash =
      "IMU sensor same (line 1) and force-torque sensor same (line 1) share a name; each "
      "sensor needs a name of its own.";
  try
  {
    tables.find(robot(gazebo(imu("early_imu", "<node name=\"/early\"/>")) +
                      gazebo(imu("same", "<node name=\"/same/imu\"/>")) +
                      gazebo(forceTorque("same", "<node id=\"/same/ft\"/>"))));
    ADD_FAILURE() << "no exception";
  }
  catch (const HardwareInterfaceException& e)
  {
    EXPECT_EQ(std::string(e.what()), clash);
  }
  EXPECT_TRUE(log.contains(kCategory, 300, clash));
  // Unlike an unnamed sensor, a name clash leaves even early_imu out, because it is detected
  // before anything is recorded.
  EXPECT_TRUE(tables.imuNodes.empty() && tables.forceTorqueNodes.empty() && tables.imuOffsets.empty());
}

// Also text nested too deep for the parser, openly or behind a processing
// instruction that the parser closes at its first '>': refused before it is
// parsed, with the reason.
TEST(SensorDiscovery, TextThatIsNotXmlRaises)
{
  // The base message shared by every case. Some cases append a reason in parentheses.
  const std::string unusable =
      "Can't parse transmissions to get urdf sensors for shared memory interface gazebo plugin! Invalid robot "
      "description.";
  const std::string tooDeep = unusable +
                              " (the robot description nests its elements more than 100 levels deep; it "
                              "is refused without being parsed)";
  // 50000 levels of nesting, far past the 100-level limit named in the message.
  const std::string nested = test_support::nestedElements(50000);
  // Empty text and an unclosed root give the bare message. A '<' that starts nothing gets its own
  // reason with a line number. Deep nesting is refused even when it follows a processing
  // instruction or is never closed.
  const std::pair<std::string, std::string> rows[] = {
    { "", unusable },
    { "<robot name=\"r\"><gazebo>", unusable },
    { "not xml at all <", unusable + " (the robot description has a '<' that starts no element, end tag, comment, "
                                     "CDATA section or declaration (line 1); it is refused without being parsed)" },
    { "<robot name='r'>" + nested + "</robot>", tooDeep },
    { "<?x>\n<robot name='r'>" + nested, tooDeep },
  };
  for (const auto& [text, message] : rows)
  {
    // Only the first 40 characters are shown, since the nested text is huge.
    SCOPED_TRACE(text.substr(0, 40));
    Tables tables;
    try
    {
      tables.find(text);
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// Single-axis rows fix each axis's sign. The mixed rows fix the order in which the three turns are
// applied.
TEST(SensorDiscovery, MountingRotationIsRxRyRzNormalised)
{
  struct Row
  {
    double roll, pitch, yaw;
    double w, x, y, z;
  };
  // Worked example for the last row: (h, h, 0, 0) * (h, 0, h, 0) gives w = h*h = 0.5 and x = y = z
  // = 0.5.
  const double h = std::sqrt(0.5);
  // clang-format off
  const std::vector<Row> rows = {
    { 0, 0, 0, 1, 0, 0, 0 },
    { M_PI / 2, 0, 0, h, h, 0, 0 },
    { 0, M_PI / 2, 0, h, 0, h, 0 },
    { 0, 0, M_PI / 2, h, 0, 0, h },
    { 0.3, 0.2, 0.1, 0.981856, 0.153439, 0.091158, 0.064071 },
    // Roll then pitch about the new y: x by pi/2 then y by pi/2.
    { M_PI / 2, M_PI / 2, 0, 0.5, 0.5, 0.5, 0.5 },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(::testing::Message() << row.roll << " " << row.pitch << " " << row.yaw);
    const Quaternion q = tamo_gazebo::imuMountingRotation(row.roll, row.pitch, row.yaw);
    expectQuaternion(q, row.w, row.x, row.y, row.z);
    // The result must be a unit quaternion to within 1e-12, whatever the angles.
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0, 1e-12);
  }
  // It is the product of the three elementary rotations in that order, not
  // the fixed-axis roll-pitch-yaw rotation.
  const Quaternion product = Quaternion(gazebo::math::Vector3(1, 0, 0), 0.3) *
                             Quaternion(gazebo::math::Vector3(0, 1, 0), 0.2) *
                             Quaternion(gazebo::math::Vector3(0, 0, 1), 0.1);
  // Must equal Rx(0.3) * Ry(0.2) * Rz(0.1), built explicitly above, to within 1e-12.
  const Quaternion q = tamo_gazebo::imuMountingRotation(0.3, 0.2, 0.1);
  expectQuaternion(q, product.w, product.x, product.y, product.z, 1e-12);
  // gazebo's three-angle constructor gives the fixed-axis rotation. Its z differs from q's by more
  // than 0.01 for these angles, so the two conventions cannot be confused.
  const Quaternion fixedAxis(0.3, 0.2, 0.1);
  expectQuaternion(fixedAxis, 0.983347, 0.143572, 0.106021, 0.034271);
  EXPECT_GT(std::fabs(q.z - fixedAxis.z), 0.01);
}

}  // namespace
