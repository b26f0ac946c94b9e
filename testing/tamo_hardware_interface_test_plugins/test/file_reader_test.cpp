// Reading the robot description from a URL, and initialising from one.
#include "hardware_robot.h"

#include <sensor_msgs/JointState.h>
#include <test_support/process.h>
#include <test_support/rosconsole_capture.h>

#include <fstream>

namespace tamo_hw_test
{
namespace
{
using robot_transmission_interface::UrdfRobotFileReader;

using test_support::writeFile;

TEST(UrdfRobotFileReader, ReadsEveryByteOfAFileUrl)
{
  test_support::TempDir dir("reader");
  // A NUL in the middle: the whole resource is taken, not a C string of it.
  const std::string content = std::string("<robot name=\"r\">\0</robot>\n", 26);
  const std::string path = writeFile(dir, "robot.urdf", content);

  std::string xml = "left over";
  EXPECT_TRUE(UrdfRobotFileReader().readFile("file://" + path, xml));
  EXPECT_EQ(xml, content);

  writeFile(dir, "empty.urdf", "");
  EXPECT_TRUE(UrdfRobotFileReader().readFile("file://" + dir.path() + "/empty.urdf", xml));
  EXPECT_EQ(xml, "");
}

TEST(UrdfRobotFileReader, AMissingFileIsReportedAndLeavesTheTextAlone)
{
  test_support::TempDir dir("reader");
  const std::string url = "file://" + dir.path() + "/missing.urdf";
  std::string xml = "kept";
  {
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(UrdfRobotFileReader().readFile(url, xml));
    const auto errors = capture.messages(ros::console::levels::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failed to retrieve file: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("missing.urdf"), std::string::npos) << "the retriever's message: " << errors[0];
  }
  EXPECT_EQ(xml, "kept");
  {
    test_support::SilencedRosLogger silenced("ros.tamo_hardware_interface");
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(UrdfRobotFileReader().readFile(url, xml));
    EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty()) << "printed on ros.tamo_hardware_interface";
  }
}

TEST_F(HardwareTest, InitializesFromADescriptionAtAUrl)
{
  test_support::TempDir dir("description");
  const std::string path =
      writeFile(dir, "robot.urdf", robotXml(gearXml("t1", "j1", kAllInterfaces, "a1") + gearXml("t2", "j2", {}, "a2")));
  auto hardware = makeHardware();
  EXPECT_TRUE(hardware->initXmlfromPath("file://" + path));
  ASSERT_EQ(hardware->joints.size(), 2u);
  EXPECT_EQ(hardware->joints[1]->name, "j2");
  EXPECT_TRUE(log.matching("Robot Hardware has").empty()) << "nothing of its own is logged";

  tamo_test::Journal::instance().clear();
  hardware->read(ros::Time(1.0));
  EXPECT_EQ(tamo_test::Journal::instance().events("updateStateData"),
            (std::vector<std::string>{ "updateStateData a1", "updateStateData a2" }));
}

// A description that cannot be fetched fails the initialisation, and the
// samples are still laid out for what was built: nothing.
TEST_F(HardwareTest, AMissingDescriptionFailsButStillLaysOutEmptySamples)
{
  LatestMessage<sensor_msgs::JointState> states("/hardware_joint_states");
  ros::AsyncSpinner spinner(1);
  spinner.start();
  test_support::TempDir dir("description");
  auto hardware = makeHardware();
  {
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(hardware->initXmlfromPath("file://" + dir.path() + "/missing.urdf"));
    std::size_t fetchErrors = 0;
    for (const auto& m : capture.messages(ros::console::levels::Error))
      fetchErrors += m.rfind("Failed to retrieve file: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(fetchErrors, 1u);
  }
  ASSERT_TRUE(eventually([&] { return states.connected(); }));
  // A cycle skips its sample while the publisher's thread holds the last
  // one (on a busy machine, the first too): cycles until one goes out.
  ASSERT_TRUE(eventually([&] {
    hardware->read(ros::Time(2.0));
    return states.count() > 0;
  }));
  EXPECT_EQ(states.latest()->header.stamp, ros::Time(2.0));
  EXPECT_TRUE(states.latest()->name.empty());
}

}  // namespace
}  // namespace tamo_hw_test
