// The sample robot configuration as the main job starts it: the topic maker
// makes the shared-memory topics that the description's schedules list, then
// the controller hardware interface is initialised from the description
// parameter with every transmission and both sensors, and reads them.
#include <tamo_hardware_interface/RobotHardwareInterface.h>
#include <tamo_robot_interface/ModeInterface.h>

#include <gtest/gtest.h>
#include <hardware_interface/force_torque_sensor_interface.h>
#include <hardware_interface/imu_sensor_interface.h>
#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/package.h>
#include <ros/ros.h>
#include <test_support/log_capture.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
template <typename T>
void writeField(QLX::QLXClient& client, const std::string& name, T value)
{
  robot_variable_qlx::big_endian::store<T>(client.getResource(name).getPtr(QLX::Resource::WRITE), value);
}

template <typename T>
T readField(QLX::QLXClient& client, const std::string& name)
{
  return robot_variable_qlx::big_endian::load<T>(client.getResource(name).getPtr(QLX::Resource::READ));
}

TEST(SampleRobotTest, StartsOnTheTopicsOfItsSchedulesWithBothSensors)
{
  test_support::processRosMaster("sample_robot_test");
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  robot_variable_qlx::QlxVariableFactory factory(&client);

  std::ifstream file(ros::package::getPath("tamo_config_files") + "/urdf/tamo.urdf");
  std::stringstream description;
  description << file.rdbuf();
  ASSERT_FALSE(description.str().empty());
  ros::param::set("/robot_description", description.str());

  const auto made = test_support::run({ QLX_TOPIC_MAKER });
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

  RobotHardwareInterface robot(&client, &factory);
  ASSERT_TRUE(robot.initializeRobotHardware("robot_description"));
  // The ankle and torso actuators subscribed to their Strenda drivers'
  // fields, labelling the bare register words with the register tables.
  for (const char* node :
       { "/left_leg/ankle/left_actuator", "/right_leg/ankle/right_actuator", "/trunk/left_actuator" })
    EXPECT_EQ("strenda_registers", client.getResourceInfo(std::string(node) + "/StatReg1").abstractInfo.at("module"))
        << node;

  auto* imus = robot.get<hardware_interface::ImuSensorInterface>();
  auto* forceTorques = robot.get<hardware_interface::ForceTorqueSensorInterface>();
  auto* modes = robot.get<robot_hardware_interface::JointModeInterface>();
  ASSERT_TRUE(imus && forceTorques && modes);
  EXPECT_EQ(imus->getNames(), (std::vector<std::string>{ "pelvis_imu" }));
  EXPECT_EQ(forceTorques->getNames(), (std::vector<std::string>{ "left_foot_ft", "left_foot_ftOffset" }));
  robot_hardware_interface::ModeHandle tare = modes->getHandle("left_foot_ft");
  EXPECT_EQ(tare.commandNames, (std::vector<std::string>{ "Tare", "UnTare" }));

  // What the gauge and the simulation write reaches the handles on read, and
  // the calibrated result goes back to shared memory: gauge channel 03 is the
  // fifth raw value, which the sample calibration weighs 3.4906 for force z,
  // over 20 counts per N.
  writeField<short>(client, "/left_leg/ft_sensor/Six_Axis_03", 1000);
  writeField<float>(client, "/pelvis/imu/QuaternionW", 1.0f);
  writeField<float>(client, "/pelvis/imu/LinearAccelerationZ", 9.81f);
  robot.read(ros::Time::now());

  const hardware_interface::ForceTorqueSensorHandle foot = forceTorques->getHandle("left_foot_ft");
  EXPECT_NEAR(foot.getForce()[2], 1000 * 3.4906 / 20, 1e-9);
  EXPECT_EQ(readField<double>(client, "/sensors/left_leg/ft_sensor/ForceZ"), foot.getForce()[2]);
  const hardware_interface::ImuSensorHandle pelvis = imus->getHandle("pelvis_imu");
  EXPECT_EQ(pelvis.getOrientation()[3], 1.0);
  EXPECT_EQ(pelvis.getLinearAcceleration()[2], static_cast<double>(9.81f));
  EXPECT_EQ(readField<float>(client, "/pelvis/imu/QuaternionZUpFrameW"), 1.0f);

  robot.stopHardware();
}

}  // namespace

namespace
{
// The 1-based line of the n-th occurrence (from 1) of text.
int lineOf(const std::string& description, const std::string& text, int n = 1)
{
  std::size_t at = std::string::npos;
  for (int i = 0; i < n; ++i)
    at = description.find(text, at == std::string::npos ? 0 : at + 1);
  return at == std::string::npos ?
             0 :
             1 + static_cast<int>(std::count(description.begin(), description.begin() + at, '\n'));
}
}  // namespace

// Copy-paste slips in the sample description: the left ankle's second
// actuator given the first one's name (the ankle would read one actuator's
// angle for both joints and never command the other), or the right ankle's
// transmission given the left one's name (its handles would replace the left
// ankle's). The hardware interface refuses the description, naming the name
// and both lines, before any plug-in is made.
TEST(SampleRobotTest, AnActuatorOrTransmissionNamedTwiceIsRefused)
{
  test_support::processRosMaster("sample_robot_test");
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  std::ifstream file(ros::package::getPath("tamo_config_files") + "/urdf/tamo.urdf");
  std::stringstream text;
  text << file.rdbuf();
  const std::string sample = text.str();
  ASSERT_FALSE(sample.empty());

  struct Case
  {
    std::string what;
    std::string from, to;
    std::string message;  // with LINE1 and LINE2 for the two lines
    std::string firstAt;  // text on the first line named
  };
  const Case cases[] = {
    { "actuator", "<actuator name=\"left_ankle_right_actuator\">", "<actuator name=\"left_ankle_left_actuator\">",
      "Actuator left_ankle_left_actuator is named twice in transmission left_ankle_transmission: at line LINE1 and at "
      "line LINE2.",
      "<actuator name=\"left_ankle_left_actuator\">" },
    { "transmission", "<transmission name=\"right_ankle_transmission\">",
      "<transmission name=\"left_ankle_transmission\">",
      "Transmission left_ankle_transmission is named twice in the robot description: at line LINE1 and at line LINE2.",
      "<transmission name=\"left_ankle_transmission\">" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::string description = sample;
    const auto at = description.find(c.from);
    ASSERT_NE(std::string::npos, at);
    description.replace(at, c.from.size(), c.to);
    ros::param::set("/robot_description", description);
    std::string message = c.message;
    message.replace(message.find("LINE1"), 5, std::to_string(lineOf(description, c.firstAt, 1)));
    message.replace(message.find("LINE2"), 5, std::to_string(lineOf(description, c.firstAt, 2)));

    test_support::LogCapture log;
    robot_variable_qlx::QlxVariableFactory factory(&client);
    RobotHardwareInterface robot(&client, &factory);
    EXPECT_FALSE(robot.initializeRobotHardware("robot_description"));
    const auto refusals = log.matching(message);
    ASSERT_EQ(1u, refusals.size()) << message;
    EXPECT_EQ("orvane.RobotInterface.addJointsAndActuators", refusals[0].category);
    EXPECT_EQ(300, refusals[0].priority);
    EXPECT_TRUE(client.listResources().empty()) << "no actuator subscribed to its driver";
  }
}

namespace
{
std::string configFile(const std::string& relative)
{
  std::ifstream file(ros::package::getPath("tamo_config_files") + relative);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text after the file's leading comment (XML comment or '#' lines).
std::string withoutLeadingComment(const std::string& text)
{
  std::string rest = text;
  const auto xmlComment = rest.find("<!--");
  if (rest.compare(0, 5, "<?xml") == 0 && xmlComment != std::string::npos)
    rest.erase(xmlComment, rest.find("-->", xmlComment) + 4 - xmlComment);
  while (rest.compare(0, 1, "#") == 0)
    rest.erase(0, rest.find('\n') + 1);
  return rest;
}

std::string replacedAll(std::string text, const std::vector<std::pair<std::string, std::string>>& replacements)
{
  for (const auto& r : replacements)
    for (auto at = text.find(r.first); at != std::string::npos; at = text.find(r.first, at + r.second.size()))
      text.replace(at, r.first.size(), r.second);
  return text;
}
}  // namespace

// The simulation's description and remap are kept by hand beside the robot's:
// they may differ only in the simulated parts, so an edit of one shows here.
TEST(SampleRobotFiles, TheSimulationsCopiesDifferOnlyInTheSimulatedParts)
{
  struct Case
  {
    const char* robot;
    const char* simulation;
    std::vector<std::pair<std::string, std::string>> replacements;
  };
  const Case cases[] = {
    { "/urdf/tamo.urdf",
      "/urdf/tamo_sim.urdf",
      { { "/shm/remap.yaml", "/shm/remap_sim.yaml" },
        { "tamo_robot_interface/test_vorsa_renishaw", "tamo_robot_interface/sample_strenda_linear_renishaw" },
        { "ati_ft_interface/ATIFtInterface", "ati_ft_interface/SimForceTorqueSensor" } } },
    { "/shm/remap.yaml",
      "/shm/remap_sim.yaml",
      { { "/shm/schedules/six_axis_gauge.yaml", "/shm/schedules/six_axis_gauge_sim.yaml" },
        { "/shm/schedules/wrist_pushrod.yaml", "/shm/schedules/wrist_pushrod_sim.yaml" } } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.simulation);
    const std::string robot = configFile(c.robot);
    const std::string simulation = configFile(c.simulation);
    ASSERT_FALSE(robot.empty());
    ASSERT_FALSE(simulation.empty());
    EXPECT_EQ(withoutLeadingComment(simulation), withoutLeadingComment(replacedAll(robot, c.replacements)));
  }
}
