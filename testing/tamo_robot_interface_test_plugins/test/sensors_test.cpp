/*
 * Drives the robot interface's sensor set-up through addSensors and addForceTorque. Table rows
 * cover description parsing, IMU set-up faults and force-torque faults, and single tests cover
 * resource layout, attaching to filled resources, calibration paths and id checks. Each row makes
 * a fresh robot, clears the log and the journal, and runs the step. It then checks the result, the
 * exact sequence of "orvane." log records, which sensors remain in the maps and interfaces, and
 * whether the interfaces were registered. Faults are injected through the SensorFaults singleton,
 * keyed by sensor name and step, and plug-in calls are observed as the Journal singleton's event
 * lists.
 */
#include "sensor_robot.h"

#include <robot_variables/BigEndian.h>
#include <robot_variables/RobotVariableExceptions.h>
#include <ros/package.h>

#include <cstdlib>
#include <set>

namespace tamo_test
{
namespace
{
using test_support::LogRecord;

// These are the log categories of the sensor steps, which expectRecords compares exactly.
const char* const kSensors = "orvane.RobotInterface.addSensors";
const char* const kAddImu = "orvane.RobotInterface.addIMU";
const char* const kAddForceTorque = "orvane.RobotInterface.addForceTorque";
const char* const kCreateVariables = "orvane.ImuSensorInterface.createRobotVariables";
const char* const kFtCreate = "orvane.ForceTorqueSensorPluginLoader.create";

// Expected records match exactly, except that a message ending in '*'
// matches any message that starts with the text before it.
void expectRecords(const std::vector<LogRecord>& actual, const std::vector<LogRecord>& expected)
{
  // A size mismatch prints the whole actual list, and comparison still runs over the shorter
  // length, so a missing or extra record also shows as per-index differences.
  EXPECT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
  {
    const LogRecord& e = expected[i];
    const LogRecord& a = actual[i];
    EXPECT_EQ(a.category, e.category) << i;
    EXPECT_EQ(a.priority, e.priority) << i;
    // For the expected "Unable to load imu plugin *", the first 26 characters of the actual
    // message must equal "Unable to load imu plugin " and anything may follow. An empty expected
    // message is compared exactly.
    if (!e.message.empty() && e.message.back() == '*')
      EXPECT_EQ(a.message.substr(0, e.message.size() - 1), e.message.substr(0, e.message.size() - 1)) << i;
    else
      EXPECT_EQ(a.message, e.message) << i;
  }
}

// Collects the map keys into a set so names can be compared without looking at the stored plug-in
// pointers.
std::set<std::string> keys(const std::map<std::string, boost::shared_ptr<imu_sensor_interface::ImuSensorInterface>>& m)
{
  std::set<std::string> out;
  for (const auto& e : m)
    out.insert(e.first);
  return out;
}

// Same as the IMU overload, but for the force-torque map.
std::set<std::string>
keys(const std::map<std::string, boost::shared_ptr<robot_hardware_interface::ForceTorqueSensorInterface>>& m)
{
  std::set<std::string> out;
  for (const auto& e : m)
    out.insert(e.first);
  return out;
}

// Is true only when both interfaces are registered and each points at this robot's own member. One
// registered interface without the other gives false.
bool sensorInterfacesRegistered(SensorRobot& robot)
{
  return robot.get<hardware_interface::ImuSensorInterface>() == &robot.imuSensorInterface &&
         robot.get<hardware_interface::ForceTorqueSensorInterface>() == &robot.forceTorqueSensorInterface;
}

// Expected calibration paths are this folder plus the sensor_number id plus ".cal". The result
// depends on ROS_PACKAGE_PATH at the time of the call.
std::string calibrationFolder() { return ros::package::getPath("tamo_config_files") + "/ati_config/"; }

// The warning that names a skipped sensor entry of the test descriptions
// (all on line 2).
LogRecord skipped(const std::string& kind, const std::string& name, const std::string& why)
{
  return { kSensors, 400, kind + " sensor " + name + " (line 2) is skipped: " + why + "." };
}

// The warning that names an entry of a type the robot interface does not handle.
LogRecord unhandledType(const std::string& name, const std::string& type, const std::string& note = "")
{
  // note goes just before the final period; the case rows pass " (sensor types are
  // case-sensitive)".
  return { kSensors, 400,
           "Sensor " + name + " (line 2) is skipped: its type \"" + type +
               "\" is neither \"imu\" nor \"force_torque\"" + note + "." };
}

// This is what addSensors must do for a row: return true, return false, or throw
// HardwareInterfaceException.
enum class Outcome
{
  True,
  False,
  Throws
};

TEST_F(SensorTest, SensorEntriesOfTheDescription)
{
  // okImu is appended after a faulty entry so a row shows whether parsing goes on past that entry:
  // its success record and later_imu appear only when it does.
  const std::string okImu = imuXml("later_imu", "/later/imu");
  // The names are passed as null so that the name attribute is absent altogether, not empty.
  const std::string noImuName = gazeboXml(sensorXml("imu", nullptr,
                                                    element("api", "name", "tamo_test/test_imu") +
                                                        element("node", "name", "/a") + element("port", "name", "p")));
  const std::string noFtName =
      gazeboXml(sensorXml("force_torque", nullptr,
                          element("api", "name", "tamo_test/test_force_torque") + element("node", "id", "/a") +
                              element("sensor_number", "id", "1")));
  const std::string imuSucceeded = "Successfully initialized IMU sensor later_imu";
  const std::string partialImu = "Possibly missing an api, node, or port tag from one or more imu sensors";
  const std::string partialFt =
      "Possibly missing an api, node, or sensor_number tag from one or more force-torque sensors";
  // One message covers empty text, malformed text and text with no root element.
  const std::string unparsable = "Cannot parse urdf. Invalid robot description.";

  // imus is the set of IMU names expected to remain. No row expects a force-torque sensor to
  // remain.
  struct Row
  {
    std::string label;
    std::string urdf;
    Outcome outcome;
    std::string thrown;  // HardwareInterfaceException text
    std::vector<LogRecord> logs;
    std::set<std::string> imus;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "no gazebo element", robotXml(""), Outcome::True, "", {}, {} },
    { "gazebo without sensor, sensor without type",
      robotXml(gazeboXml("<plugin name=\"x\"/>") + gazeboXml(sensorXml(nullptr, "s", "")) + okImu), Outcome::True, "",
      { { kAddImu, 600, imuSucceeded } }, { "later_imu" } },
    { "unknown type is skipped, named",
      robotXml(gazeboXml(sensorXml("camera", "cam", element("api", "name", "tamo_test/test_imu") +
                                                        element("node", "name", "/cam") + element("port", "name", "p")))),
      Outcome::True, "", { unhandledType("cam", "camera") }, {} },
    { "types differing only in case are skipped, named",
      robotXml(gazeboXml(sensorXml("Force_Torque", "ft", element("api", "name", "tamo_test/test_force_torque") +
                                                             element("node", "id", "/ft") +
                                                             element("sensor_number", "id", "1"))) +
               gazeboXml(sensorXml("IMU", "upper", element("api", "name", "tamo_test/test_imu") +
                                                       element("node", "name", "/upper") +
                                                       element("port", "name", "p"))) +
               okImu),
      Outcome::True, "",
      { unhandledType("ft", "Force_Torque", " (sensor types are case-sensitive)"),
        unhandledType("upper", "IMU", " (sensor types are case-sensitive)"), { kAddImu, 600, imuSucceeded } },
      { "later_imu" } },
    { "only the first sensor of a gazebo element counts",
      robotXml(gazeboXml(sensorXml("camera", "cam", "") +
                         sensorXml("imu", "hidden_imu", element("api", "name", "tamo_test/test_imu") +
                                                            element("node", "name", "/hidden") +
                                                            element("port", "name", "p")))),
      Outcome::True, "", { unhandledType("cam", "camera") }, {} },
    { "sensor elements outside gazebo are not read",
      robotXml(sensorXml("imu", "outside", element("api", "name", "tamo_test/test_imu") +
                                               element("node", "name", "/outside") + element("port", "name", "p"))),
      Outcome::True, "", {}, {} },
    { "IMU without name ends the step", robotXml(noImuName + okImu), Outcome::False, "",
      { { kSensors, 300, "Name missing from one or more imu tag" } }, {} },
    { "IMU with none of api, node, port is skipped, named", robotXml(gazeboXml(sensorXml("imu", "bare", "")) + okImu),
      Outcome::True, "", { skipped("IMU", "bare", "it has no api, node or port element"), { kAddImu, 600, imuSucceeded } },
      { "later_imu" } },
    { "IMU without api is skipped with a warning",
      robotXml(gazeboXml(sensorXml("imu", "no_api", element("node", "name", "/n") + element("port", "name", "p"))) +
               okImu),
      Outcome::True, "",
      { { kSensors, 400, partialImu }, skipped("IMU", "no_api", "it has no api element"), { kAddImu, 600, imuSucceeded } },
      { "later_imu" } },
    { "IMU without node is skipped with a warning",
      robotXml(gazeboXml(sensorXml("imu", "no_node",
                                   element("api", "name", "tamo_test/test_imu") + element("port", "name", "p")))),
      Outcome::True, "", { { kSensors, 400, partialImu }, skipped("IMU", "no_node", "it has no node element") }, {} },
    { "IMU with api only is skipped with a warning",
      robotXml(gazeboXml(sensorXml("imu", "api_only", element("api", "name", "tamo_test/test_imu")))), Outcome::True,
      "", { { kSensors, 400, partialImu }, skipped("IMU", "api_only", "it has no node or port element") }, {} },
    { "IMU api without name throws",
      robotXml(gazeboXml(sensorXml("imu", "i", element("api", "x", "y") + element("node", "name", "/n") +
                                                   element("port", "name", "p")))),
      Outcome::Throws, "Name missing from api tag for one or more imu", {}, {} },
    { "IMU node or port without name is skipped, named",
      robotXml(gazeboXml(sensorXml("imu", "i1", element("api", "name", "tamo_test/test_imu") +
                                                    element("node", "id", "/n") + element("port", "name", "p"))) +
               gazeboXml(sensorXml("imu", "i2", element("api", "name", "tamo_test/test_imu") +
                                                    element("node", "name", "/n") + element("port", "id", "p"))) +
               okImu),
      Outcome::True, "",
      { skipped("IMU", "i1", "its node element has no name attribute"),
        skipped("IMU", "i2", "its port element has no name attribute"), { kAddImu, 600, imuSucceeded } },
      { "later_imu" } },
    { "unknown IMU plug-in", robotXml(imuXml("imu_x", "/x", "tamo_test/no_such_imu") + okImu), Outcome::False, "",
      { { kAddImu, 0, "Unable to load imu plugin *" },
        { kSensors, 0, "Failed to create IMU sensor of type tamo_test/no_such_imu" } },
      {} },
    { "force-torque sensor without name ends the step", robotXml(noFtName + okImu), Outcome::False, "",
      { { kSensors, 300, "Name missing from one or more force-torque sensor tags." } }, {} },
    { "force-torque sensor with none of its children is skipped, named",
      robotXml(gazeboXml(sensorXml("force_torque", "bare", "")) + okImu), Outcome::True, "",
      { skipped("Force-torque", "bare", "it has no api, node or sensor_number element"), { kAddImu, 600, imuSucceeded } },
      { "later_imu" } },
    { "force-torque sensor without sensor_number is skipped with a warning",
      robotXml(gazeboXml(sensorXml("force_torque", "ft", element("api", "name", "tamo_test/test_force_torque") +
                                                             element("node", "id", "/ft"))) +
               okImu),
      Outcome::True, "",
      { { kSensors, 400, partialFt }, skipped("Force-torque", "ft", "it has no sensor_number element"),
        { kAddImu, 600, imuSucceeded } },
      { "later_imu" } },
    { "force-torque api without name throws",
      robotXml(gazeboXml(sensorXml("force_torque", "ft", element("api", "id", "x") + element("node", "id", "/ft") +
                                                             element("sensor_number", "id", "1")))),
      Outcome::Throws, "Name missing from one or more force-torque tag", {}, {} },
    { "sensor_number without id ends the step",
      robotXml(gazeboXml(sensorXml("force_torque", "ft", element("api", "name", "tamo_test/test_force_torque") +
                                                             element("node", "id", "/ft") +
                                                             element("sensor_number", "name", "1"))) +
               okImu),
      Outcome::False, "", { { kSensors, 300, "Sensor Id missing from one or more force-torque sensor tags." } }, {} },
    { "force-torque node with name where id belongs is skipped, named",
      robotXml(gazeboXml(sensorXml("force_torque", "ft", element("api", "name", "tamo_test/test_force_torque") +
                                                             element("node", "name", "/ft") +
                                                             element("sensor_number", "id", "1"))) +
               okImu),
      Outcome::True, "",
      { skipped("Force-torque", "ft", "its node element has no id attribute (it has name=\"/ft\"; a force-torque "
                                      "sensor's node path is its id)"),
        { kAddImu, 600, imuSucceeded } },
      { "later_imu" } },
    { "force-torque node without any attribute is skipped, named",
      robotXml(gazeboXml(sensorXml("force_torque", "ft", element("api", "name", "tamo_test/test_force_torque") +
                                                             element("node", "id", nullptr) +
                                                             element("sensor_number", "id", "1")))),
      Outcome::True, "", { skipped("Force-torque", "ft", "its node element has no id attribute") }, {} },
    { "an IMU and a force-torque sensor of one name end the step",
      robotXml(imuXml("same", "/same/imu") + forceTorqueXml("same", "/same/ft", "1")), Outcome::False, "",
      { { kSensors, 300, "IMU sensor same (line 2) and force-torque sensor same (line 2) share a name; each sensor "
                         "needs a name of its own." } },
      {} },
    { "unparsable text", "<robot><gazebo></robot>", Outcome::False, "", { { kSensors, 300, unparsable } }, {} },
    { "empty text", "", Outcome::False, "", { { kSensors, 300, unparsable } }, {} },
    { "declaration and comment without root element", "<?xml version=\"1.0\"?>\n<!-- nothing -->", Outcome::False,
      "", { { kSensors, 300, unparsable } }, {} },
  };
  // clang-format on

  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    // A new robot for each row keeps state from earlier rows out. The log and journal are cleared
    // after the robot is made, so only records of addSensors itself are compared.
    SensorRobot& robot = makeSensorRobot();
    log.clear();
    Journal::instance().clear();
    switch (row.outcome)
    {
      case Outcome::True: EXPECT_TRUE(robot.addSensors(row.urdf)); break;
      case Outcome::False: EXPECT_FALSE(robot.addSensors(row.urdf)); break;
      // A throwing row passes only if HardwareInterfaceException escapes with the exact text. Any
      // other exception type propagates and fails the test.
      case Outcome::Throws:
        try
        {
          robot.addSensors(row.urdf);
          ADD_FAILURE() << "no exception";
        }
        catch (const HardwareInterfaceException& e)
        {
          EXPECT_EQ(std::string(e.what()), row.thrown);
        }
        break;
    }
    expectRecords(robotLog(), row.logs);
    EXPECT_EQ(keys(robot.imuSensors), row.imus);
    EXPECT_TRUE(robot.forceTorqueSensors.empty());
    // The set is sorted and so is getNames, because hardware_interface lists names from a
    // std::map. The comparison therefore ignores registration order.
    EXPECT_EQ(robot.imuSensorInterface.getNames(), std::vector<std::string>(row.imus.begin(), row.imus.end()));
    // Registration must happen only on overall success. Rows that return false or throw must leave
    // both interfaces unregistered.
    EXPECT_EQ(sensorInterfacesRegistered(robot), row.outcome == Outcome::True);
    if (row.outcome != Outcome::True)
    {
      // Stricter than the line above: neither interface may be registered at all.
      EXPECT_EQ(robot.get<hardware_interface::ImuSensorInterface>(), nullptr);
      EXPECT_EQ(robot.get<hardware_interface::ForceTorqueSensorInterface>(), nullptr);
    }
  }
}

TEST_F(SensorTest, ImuIsSetUpInOrderOnFourteenFloat32Resources)
{
  SensorRobot& robot = makeSensorRobot();
  // A port other than the default shows that the port element's name reaches initialize.
  ASSERT_TRUE(robot.addSensors(robotXml(imuXml("pelvis_imu", "/pelvis/imu", "tamo_test/test_imu", "/dev/ttyUSB3"))));

  // The journal gives the plug-in's call order: makeHandle first, then the mounting rotation, then
  // initialize with node and port.
  EXPECT_EQ(Journal::instance().events("imu"), (std::vector<std::string>{
                                                   "imu makeHandle pelvis_imu",
                                                   "imu setImuFrameToZUpFrameQuaternion pelvis_imu",
                                                   "imu initialize pelvis_imu /pelvis/imu /dev/ttyUSB3",
                                               }));
  ASSERT_EQ(keys(robot.imuSensors), std::set<std::string>{ "pelvis_imu" });
  auto imu = robot.imuSensors.at("pelvis_imu");
  // The plug-in must receive the robot's own factory and client, so its variables live on the
  // robot's shared memory.
  EXPECT_EQ(imu->variableFactory, factories.back().get());
  EXPECT_EQ(imu->client, &client);

  std::map<std::string, QLX::ResourceInfo> resources;
  for (const auto& info : client.listResources())
    resources[info.name] = info;
  // The whole client holds exactly fourteen resources, one per field and nothing else.
  ASSERT_EQ(resources.size(), 14u);
  for (const auto& field : imuFields())
  {
    SCOPED_TRACE(field);
    ASSERT_EQ(resources.count("/pelvis/imu" + field), 1u);
    EXPECT_EQ(resources["/pelvis/imu" + field].type, "float32");
    // Each field is a 4-byte float32 resource named by the node path plus the field.
    EXPECT_EQ(resources["/pelvis/imu" + field].size, 4);
  }

  // The registered handle is the plug-in's: it shows what update computes.
  hardware_interface::ImuSensorHandle handle = robot.imuSensorInterface.getHandle("pelvis_imu");
  // raw is stored x, y, z, w. The handle exposes the orientation array unchanged, so index 0 reads
  // 0.5 (x) and index 3 reads 0.75 (w).
  const double raw[4] = { 0.5, -0.5, 0.25, 0.75 };  // x, y, z, w
  std::copy(raw, raw + 4, imu->orientation);
  imu->angularVelocity[1] = 1.5;
  imu->linearAcceleration[2] = -9.75;
  imu->update();
  EXPECT_EQ(handle.getOrientation()[0], 0.5);
  EXPECT_EQ(handle.getOrientation()[3], 0.75);
  EXPECT_EQ(handle.getAngularVelocity()[1], 1.5);

  // Big-endian float32 in each field, as another process sees it.
  const std::map<std::string, float> expected = {
    { "/QuaternionW", 0.75f },          { "/QuaternionX", 0.5f },          { "/QuaternionZ", 0.25f },
    { "/QuaternionZUpFrameY", -0.5f },  { "/QuaternionZUpFrameW", 0.75f }, { "/AngularVelocityY", 1.5f },
    { "/LinearAccelerationZ", -9.75f }, { "/AngularVelocityX", 0.0f },
  };
  // Tracing raw: w = 0.75 lands in QuaternionW and x = 0.5 in QuaternionX. The Z-up-frame fields
  // are what update derives with the test IMU's rotation, here W 0.75 and Y -0.5. An untouched
  // field such as AngularVelocityX stays 0.
  for (const auto& e : expected)
  {
    SCOPED_TRACE(e.first);
    QLX::Resource resource = client.getResource("/pelvis/imu" + e.first);
    // big_endian::load reads the raw bytes the way an outside reader would. Every expected value
    // is exactly representable as a float, which is why exact equality is used.
    EXPECT_EQ(robot_variable_qlx::big_endian::load<float>(resource.getPtr(QLX::Resource::READ)), e.second);
  }
}

TEST_F(SensorTest, ImuAttachesToFilledResourcesAndRewritesOnlyChangedValues)
{
  // Another writer made and filled two of the fields already.
  robot_variable_qlx::QlxVariableFactory writer(&client);
  // These are made through a separate factory on the same client before the robot exists, so the
  // IMU must attach to them rather than create them.
  auto presetX = writer.makeVariable<float>("/head/imu/QuaternionX");
  auto presetRate = writer.makeVariable<float>("/head/imu/AngularVelocityZ");
  presetX->set(0.25f, false);
  presetRate->set(2.0f, false);

  SensorRobot& robot = makeSensorRobot();
  ASSERT_TRUE(robot.addSensors(robotXml(imuXml("head_imu", "/head/imu"))));
  auto imu = robot.imuSensors.at("head_imu");
  // The IMU's variables read the preset values straight after set-up.
  EXPECT_EQ(imu->quaternionX->getValueAsDouble(), 0.25);
  EXPECT_EQ(imu->angularVelocityZ->getValueAsDouble(), 2.0);
  // Still fourteen, because the two preset resources are reused rather than duplicated.
  EXPECT_EQ(client.listResources().size(), 14u);

  int changedX = 0, changedRate = 0, changedW = 0;
  // Each counter records how often update changes that variable.
  imu->quaternionX->addCallback([&] { ++changedX; });
  imu->angularVelocityZ->addCallback([&] { ++changedRate; });
  imu->quaternionW->addCallback([&] { ++changedW; });

  // x and the rate equal what the fields hold; w (1 for the test IMU) does not.
  imu->orientation[0] = 0.25;
  imu->angularVelocity[2] = 2.0;
  // update compares each value with what the field holds and writes only differences. Here x and
  // the rate match, so only w is written.
  imu->update();
  EXPECT_EQ(changedX, 0);
  EXPECT_EQ(changedRate, 0);
  EXPECT_EQ(changedW, 1);
  // The other writer still reads its own 0.25.
  EXPECT_EQ(presetX->get(), 0.25f);

  // Unchanged again: nothing is written, nothing is told.
  imu->update();
  EXPECT_EQ(changedW, 1);

  imu->angularVelocity[2] = -1.0;
  // A real change is written through: the rate's callback fires once and the preset variable reads
  // -1.
  imu->update();
  EXPECT_EQ(changedRate, 1);
  EXPECT_EQ(presetRate->get(), -1.0f);
}

TEST_F(SensorTest, SecondImuOnTheSameNodeFailsAsADuplicateVariable)
{
  SensorRobot& robot = makeSensorRobot();
  // Both IMUs name the same node, so imu_b's variables already exist in the factory and creating
  // them throws.
  EXPECT_THROW(robot.addSensors(robotXml(imuXml("imu_a", "/torso/imu") + imuXml("imu_b", "/torso/imu"))),
               robot_variable::RobotVariableAlreadyExistsException);
  // imu_a stays in the map and in the interface, yet neither interface is registered because the
  // step did not finish. Only imu_b's plug-in is destroyed.
  EXPECT_EQ(keys(robot.imuSensors), std::set<std::string>{ "imu_a" });
  EXPECT_EQ(robot.imuSensorInterface.getNames(), std::vector<std::string>{ "imu_a" });
  EXPECT_FALSE(sensorInterfacesRegistered(robot));
  EXPECT_EQ(Journal::instance().events("destroy imu"), std::vector<std::string>{ "destroy imu imu_b" });
}

TEST_F(SensorTest, ImuSetUpFailures)
{
  using Kind = SensorFaults::Kind;
  // This record is expected only for faults raised after makeHandle.
  const std::string initFailed = "Exception encountered initializing imu imu_a";
  struct Row
  {
    std::string label;
    std::string step;  // empty: a field of another type is in the way
    Kind kind;
    bool escapes;  // leaves addSensors as std::runtime_error
    std::vector<LogRecord> logs;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "transport failure in makeHandle is not the set-up's", "makeHandle", Kind::Transport, false,
      { { kSensors, 0, "imu_a told to fail in makeHandle" } } },
    { "transport failure in the mounting rotation", "setImuFrameToZUpFrameQuaternion", Kind::Transport, false,
      { { kAddImu, 0, initFailed }, { kSensors, 0, "imu_a told to fail in setImuFrameToZUpFrameQuaternion" } } },
    { "transport failure in initialize", "initialize", Kind::Transport, false,
      { { kAddImu, 0, initFailed }, { kSensors, 0, "imu_a told to fail in initialize" } } },
    { "configuration failure in initialize", "initialize", Kind::Configuration, false,
      { { kSensors, 0, "imu_a told to fail in initialize" } } },
    { "transport failure while making the variables", "", Kind::None, false,
      { { kCreateVariables, 0, "Exception encountered while creating shared memory variables for imu imu_a" },
        { kAddImu, 0, initFailed },
        { kSensors, 0, "Shared memory resource /imu/a/AngularVelocityX holds int32 of 4 bytes, not float32 of 4 "
                       "bytes: this robot variable cannot use it" } } },
    { "any other failure leaves the step", "initialize", Kind::Other, true, {} },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    SensorFaults::instance().clear();
    // The empty-step row pre-creates /imu/a/AngularVelocityX as int32 through another client, so
    // the IMU's float32 variable cannot use it. The catch lets the row run even if the resource
    // already exists.
    if (row.step.empty())
    {
      QLX::QLXClient other(core.uri());
      try
      {
        other.createResource("/imu/a/AngularVelocityX", "int32", 0, 4, "big", "");
      }
      catch (const QLX::QLXException&)
      {
        // made by an earlier row
      }
    }
    else
    {
      // Tells the test plug-in for imu_a to fail at this step with this kind of fault.
      SensorFaults::instance().set("imu_a", row.step, row.kind);
    }
    SensorRobot& robot = makeSensorRobot();
    log.clear();
    Journal::instance().clear();
    // The node path /imu/<step> gives each fault row its own resources, and the type-clash row
    // uses /imu/a.
    const std::string urdf = robotXml(imuXml("imu_a", row.step.empty() ? "/imu/a" : "/imu/" + row.step));
    // Only Kind::Other escapes, as std::runtime_error. Transport and configuration faults and the
    // type clash make addSensors return false.
    if (row.escapes)
      EXPECT_THROW(robot.addSensors(urdf), std::runtime_error);
    else
      EXPECT_FALSE(robot.addSensors(urdf));
    // Transport faults after makeHandle log addIMU's record before the addSensors record. Faults
    // in makeHandle and configuration faults log only the latter.
    expectRecords(robotLog(), row.logs);
    EXPECT_TRUE(robot.imuSensors.empty());
    EXPECT_TRUE(robot.imuSensorInterface.getNames().empty());
    EXPECT_FALSE(sensorInterfacesRegistered(robot));
    // The plug-in was released at once.
    EXPECT_EQ(Journal::instance().events("destroy imu"), std::vector<std::string>{ "destroy imu imu_a" });
  }
}

TEST_F(SensorTest, ForceTorqueSensorGetsItsCalibrationFileAndTwoHandles)
{
  // Stops early with a hint when the configuration package is not on the package path, because the
  // expected calibration paths depend on it.
  ASSERT_FALSE(ros::package::getPath("tamo_config_files").empty()) << "source devel/setup.bash";
  SensorRobot& robot = makeSensorRobot();
  ASSERT_TRUE(robot.addSensors(robotXml(forceTorqueXml("r_foot", "/right_leg/ft", "Right_7-b") +
                                        forceTorqueXml("l_foot", "/left_leg/ft", "12"))));

  // Each calibration file is the folder plus the sensor_number id plus ".cal", so "Right_7-b"
  // gives .../ati_config/Right_7-b.cal. makeHandle precedes initialize, and sensors are set up in
  // description order.
  EXPECT_EQ(Journal::instance().events("force-torque"),
            (std::vector<std::string>{
                "force-torque makeHandle r_foot " + calibrationFolder() + "Right_7-b.cal",
                "force-torque initialize r_foot /right_leg/ft",
                "force-torque makeHandle l_foot " + calibrationFolder() + "12.cal",
                "force-torque initialize l_foot /left_leg/ft",
            }));
  expectRecords(robotLog(), { { kAddForceTorque, 600, "Sensor r_foot initialized" },
                              { kAddForceTorque, 600, "Sensor l_foot initialized" } });
  EXPECT_EQ(keys(robot.forceTorqueSensors), (std::set<std::string>{ "l_foot", "r_foot" }));
  // Each sensor registers two handles, its reading and an Offset one, and the names come back
  // sorted.
  EXPECT_EQ(robot.forceTorqueSensorInterface.getNames(),
            (std::vector<std::string>{ "l_foot", "l_footOffset", "r_foot", "r_footOffset" }));
  EXPECT_TRUE(sensorInterfacesRegistered(robot));

  // The registered handles are the plug-in's own.
  auto sensor = boost::dynamic_pointer_cast<TestForceTorqueSensor>(robot.forceTorqueSensors.at("l_foot"));
  ASSERT_TRUE(sensor);
  EXPECT_EQ(sensor->name, "l_foot");
  sensor->sampleForce = { 1.0, 2.0, 3.0 };
  sensor->update();
  // After update the reading handle shows the sample's z force of 3.0.
  EXPECT_EQ(robot.forceTorqueSensorInterface.getHandle("l_foot").getForce()[2], 3.0);
  // The offset handle's force pointer is the plug-in's own forceOffset storage, not a copy.
  EXPECT_EQ(robot.forceTorqueSensorInterface.getHandle("l_footOffset").getForce(), sensor->forceOffset.data());
}

TEST_F(SensorTest, ForceTorqueFailures)
{
  using Kind = SensorFaults::Kind;
  const std::string initFailed = "Failed to initialize force-torque sensor l_foot";
  struct Row
  {
    std::string label;
    std::string api;
    std::string step;
    Kind kind;
    bool foreign;  // the plug-in's own exception passes, not HardwareInterfaceException
    std::string thrown;
    std::vector<LogRecord> logs;
    bool created;  // a plug-in was made (and released again)
  };
  const std::string testApi = "tamo_test/test_force_torque";
  // clang-format off
  const std::vector<Row> rows = {
    { "plug-in library cannot be loaded", "tamo_test/no_such_force_torque", "", Kind::None, false,
      "Failed to create force-torque sensor l_foot of type tamo_test/no_such_force_torque",
      { { kFtCreate, 300,
          "Exception encountered loading force torque sensor plugin of type tamo_test/no_such_force_torque: *" },
        { kAddForceTorque, 300, "Failed to create force-torque sensor l_foot of type tamo_test/no_such_force_torque" } },
      false },
    { "plug-in class cannot be created", "tamo_test/unregistered_force_torque", "", Kind::None, false,
      "Failed to create force-torque sensor l_foot of type tamo_test/unregistered_force_torque",
      { { kFtCreate, 300,
          "Exception encountered creating the clas for force torque sensor plugin tamo_test/unregistered_force_torque: *" },
        { kAddForceTorque, 300,
          "Failed to create force-torque sensor l_foot of type tamo_test/unregistered_force_torque" } },
      false },
    { "calibration file refused by makeHandle", testApi, "makeHandle", Kind::Other, true,
      "l_foot told to fail in makeHandle", {}, true },
    { "transport failure in initialize", testApi, "initialize", Kind::Transport, false, initFailed,
      { { kAddForceTorque, 300, initFailed } }, true },
    { "any failure in initialize", testApi, "initialize", Kind::Other, false, initFailed,
      { { kAddForceTorque, 300, initFailed } }, true },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    SensorFaults::instance().clear();
    // Rows without a step inject no fault; their failure comes from the api alone.
    if (!row.step.empty())
      SensorFaults::instance().set("l_foot", row.step, row.kind);
    SensorRobot& robot = makeSensorRobot();
    log.clear();
    Journal::instance().clear();
    try
    {
      robot.addSensors(robotXml(forceTorqueXml("l_foot", "/left_leg/ft", "12", row.api)));
      ADD_FAILURE() << "no exception";
    }
    catch (const HardwareInterfaceException& e)
    {
      EXPECT_FALSE(row.foreign);
      EXPECT_EQ(std::string(e.what()), row.thrown);
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_TRUE(row.foreign);
      EXPECT_EQ(std::string(e.what()), row.thrown);
    }
    expectRecords(robotLog(), row.logs);
    EXPECT_TRUE(robot.forceTorqueSensors.empty());
    EXPECT_TRUE(robot.forceTorqueSensorInterface.getNames().empty());
    EXPECT_FALSE(sensorInterfacesRegistered(robot));
    // A destroy event is expected only when a plug-in was created, which is true for the fault
    // rows but not for the load and create failures.
    EXPECT_EQ(Journal::instance().events("destroy force-torque"),
              row.created ? std::vector<std::string>{ "destroy force-torque l_foot" } : std::vector<std::string>{});
  }
}

TEST_F(SensorTest, SensorNumberMustNameAFileInTheCalibrationFolder)
{
  // Each id holds some character outside letters, digits, '_' and '-', or is empty, and each must
  // be refused with the same message.
  for (const std::string id :
       { "../../../etc/passwd", "..", "12/13", "/12", "", "12 ", "1.cal", "a\\b", "%2e%2e", "\xc3\xbc", "12\n" })
  {
    SCOPED_TRACE("'" + id + "'");
    SensorRobot& robot = makeSensorRobot();
    log.clear();
    Journal::instance().clear();
    const std::string message = "Force-torque sensor l_foot has the sensor_number id '" + id +
                                "'; an id may hold only letters, digits, '_' and '-'";
    try
    {
      // Called directly, without a description, so each id reaches the check exactly as written.
      robot.addForceTorque("l_foot", "/left_leg/ft", "tamo_test/test_force_torque", id);
      ADD_FAILURE() << "accepted";
    }
    catch (const HardwareInterfaceException& e)
    {
      EXPECT_EQ(std::string(e.what()), message);
    }
    // The refusal is logged once under addForceTorque at priority 300, with the same text as the
    // exception.
    expectRecords(robotLog(), { { kAddForceTorque, 300, message } });
    EXPECT_TRUE(Journal::instance().events("force-torque").empty()) << "no plug-in is made";
    EXPECT_TRUE(robot.forceTorqueSensors.empty());
  }
}

TEST_F(SensorTest, ForceTorqueSensorNeedsTheConfigurationPackage)
{
  SensorRobot& robot = makeSensorRobot();  // its loaders have found the plug-ins already
  // The old value is kept in saved so that it can be put back after the call.
  const char* previous = std::getenv("ROS_PACKAGE_PATH");
  const std::string saved = previous ? previous : "";
  test_support::TempDir empty("no-packages");
  ::setenv("ROS_PACKAGE_PATH", empty.path().c_str(), 1);
  ASSERT_TRUE(ros::package::getPath("tamo_config_files").empty());

  // The step refuses the sensor before any plug-in call, logging and throwing this same text.
  const std::string message = "Package tamo_config_files not found: no calibration file for force-torque sensor l_foot";
  try
  {
    robot.addSensors(robotXml(forceTorqueXml("l_foot", "/left_leg/ft", "12")));
    ADD_FAILURE() << "accepted";
  }
  catch (const HardwareInterfaceException& e)
  {
    EXPECT_EQ(std::string(e.what()), message);
  }
  ::setenv("ROS_PACKAGE_PATH", saved.c_str(), 1);
  expectRecords(robotLog(), { { kAddForceTorque, 300, message } });
  EXPECT_TRUE(Journal::instance().events("force-torque").empty());
}

}  // namespace
}  // namespace tamo_test
