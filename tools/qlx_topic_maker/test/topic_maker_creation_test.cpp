// The topics a run creates from the description's schedule files, and what
// a description without them, or an unusable one, does.
#include "topic_maker_fixture.h"

#include <test_support/nested_elements.h>

#include <ros/package.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace topic_maker_test
{
namespace
{
// One topic as read back from the core: the full name group/entry/field, the core's type name, the
// byte offset and the size in bytes.
struct ExpectedTopic
{
  std::string name;
  std::string type;
  int offset;
  int size;
};

// The left_leg/hip and chest/imu entries share hip.yaml, so its two fields appear under both
// prefixes.
TEST_F(TopicMakerTest, CreatesEveryScheduledTopicWithItsTypeOffsetAndSize)
{
  // The hip entry is written by hand because remapEntry always opens a group key; its two-space
  // indent puts it under left_leg.
  PackageRoot root;
  // Groups in an order that is not alphabetical (topics are made in the
  // file's order); keys other than name, offset and type are ignored.
  root.add("robot_cfg", "shm/remap.yaml",
           remapEntry("left_leg", "ankle", "driver_schedules", "/schedules/ankle.yaml") +
               "  hip:\n    package: driver_schedules\n    schedule_file: /schedules/hip.yaml\n" +
               remapEntry("chest", "imu", "driver_schedules", "/schedules/hip.yaml"));
  // Flow-style schedule: float maps to float32 of 4 bytes and double to float64 of 8 bytes.
  root.add("driver_schedules", "schedules/ankle.yaml",
           "- {name: Six_Axis_01, offset: 12, type: float, unit: counts}\n"
           "- {name: JointAPS_Angle_Rad, offset: 0, type: double}\n"
           "- {name: Count, offset: 16, type: int32_t}\n"
           "- {name: Flags, offset: 20, type: uint32_t}\n");
  // Block-style schedule; both YAML forms are read.
  root.add("driver_schedules", "schedules/hip.yaml",
           "- name: LogicCardTemp_C\n  offset: 24\n  type: int16_t\n"
           "- name: EncPosOffsetMode\n  offset: 26\n  type: uint16_t\n");
  // The path starts with '/' and is appended to the package's folder, which gives the line
  // expected on stdout below.
  startServers(description("robot_cfg", "/shm/remap.yaml"));

  auto r = runMaker();
  // ASSERT, so the reads below never run against a failed run.
  ASSERT_EQ(0, r.exitCode) << report(r);

  // clang-format off
  const std::vector<ExpectedTopic> expected = {
    { "/left_leg/ankle/Six_Axis_01", "float32", 12, 4 },
    { "/left_leg/ankle/JointAPS_Angle_Rad", "float64", 0, 8 },
    { "/left_leg/ankle/Count", "int32", 16, 4 },
    { "/left_leg/ankle/Flags", "uint32", 20, 4 },
    { "/left_leg/hip/LogicCardTemp_C", "int16", 24, 2 },
    { "/left_leg/hip/EncPosOffsetMode", "uint16", 26, 2 },
    { "/chest/imu/LogicCardTemp_C", "int16", 24, 2 },
    { "/chest/imu/EncPosOffsetMode", "uint16", 26, 2 },
  };
  // clang-format on
  std::vector<std::string> creating;
  // Expected names follow the remap order (left_leg before chest) and then each schedule's order,
  // not offsets: JointAPS_Angle_Rad at offset 0 comes second.
  for (const auto& t : expected)
  {
    SCOPED_TRACE(t.name);
    QLX::ResourceInfo info = client_->getResourceInfo(t.name);
    EXPECT_EQ(t.type, info.type);
    EXPECT_EQ(t.offset, info.offset);
    EXPECT_EQ(t.size, info.size);
    EXPECT_EQ("big", info.byteOrder);
    EXPECT_EQ("", info.description);
    // Built in the same order as expected, so the comparison below also checks the creation order.
    creating.push_back("DEBUG " + kRoutine + ": Creating topic " + t.name);
  }
  // An equal count rules out topics beyond the eight.
  EXPECT_EQ(expected.size(), resourceNames().size());
  EXPECT_EQ(creating, linesStartingWith(r.err, "DEBUG " + kRoutine + ": Creating topic ")) << report(r);

  EXPECT_EQ(root.packagePath("robot_cfg") + "/shm/remap.yaml\n", r.out);
  EXPECT_TRUE(
      hasLine(r.err, "INFO " + kRoutine +
                         ": Found 'shm_remap_file' tag in URDF, will be performing shared memory topic mapping."));
  // The success line is the last stderr line.
  EXPECT_EQ(kSucceeded, lines(r.err).back()) << report(r);
}

// The first run creates two topics; the second fails on the first of them and never reaches the
// second.
TEST_F(TopicMakerTest, SecondRunStopsAtTheFirstTopicThatExists)
{
  PackageRoot root;
  root.add("robot_cfg", "remap.yaml", remapEntry("trunk", "left_actuator", "robot_cfg", "/linear.yaml"));
  root.add("robot_cfg", "linear.yaml",
           "- {name: EncPosOffset_m, offset: 0, type: float}\n- {name: EncPosOffsetMode, offset: 4, type: uint16_t}\n");
  startServers(description("robot_cfg", "/remap.yaml"));

  // The same core stays up, so the second run sees the first run's topics.
  ASSERT_EQ(0, runMaker().exitCode);
  auto second = runMaker();
  EXPECT_EQ(1, second.exitCode) << report(second);
  auto refused = linesStartingWith(second.err, errorLine(kRoutine, "Exception encountered while creating topic "));
  ASSERT_EQ(1u, refused.size()) << report(second);
  // The field name alone, then the transport's text.
  EXPECT_EQ(0u, refused[0].find(errorLine(kRoutine, "Exception encountered while creating topic EncPosOffset_m: ")))
      << refused[0];
  // Longer than the prefix, so the transport's text after the colon is not empty.
  EXPECT_GT(refused[0].size(),
            errorLine(kRoutine, "Exception encountered while creating topic EncPosOffset_m: ").size());
  // A refused creation logs no "Creating topic" line.
  EXPECT_TRUE(linesStartingWith(second.err, "DEBUG " + kRoutine + ": Creating topic").empty()) << report(second);
  EXPECT_EQ(kFailed, lines(second.err).back());
  // The failing run adds nothing to the two topics from the first run.
  EXPECT_EQ(2u, resourceNames().size());
}

// The element here is named shm_remap_file, not the name description() writes, so the maker finds
// nothing to map.
TEST_F(TopicMakerTest, DescriptionWithoutTheElementCreatesNothingAndSucceeds)
{
  startServers(
      "<robot name=\"r\"><link name=\"base\"/><shm_remap_file package=\"x\" relative_file_path=\"/y\"/></robot>");
  auto r = runMaker();
  EXPECT_EQ(0, r.exitCode) << report(r);
  auto all = lines(r.err);
  // At least two lines are needed to index all[size - 2].
  ASSERT_GE(all.size(), 2u) << report(r);
  EXPECT_EQ("DEBUG " + kRoutine +
                ": Xml element 'shm_remap_file' not found in URDF. If it is supposed to be there, then check for "
                "spelling.",
            all[all.size() - 2]);
  EXPECT_EQ(kSucceeded, all.back());
  // Unlike a run that finds the file, nothing reaches stdout.
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(resourceNames().empty());
}

// The parser's error and where it stopped, before the program's message.
TEST_F(TopicMakerTest, DescriptionThatIsNotXmlFailsNamingTheParseErrorAndItsLine)
{
  // The message in the third case has no line and column because the text ends inside an open
  // element.
  const std::pair<std::string, std::string> cases[] = {
    { "<robot name=\"r\">\n<link name=\"base\"/>\n<joint name=\"j\" type=\"fixed\"\n</robot>",
      "Error reading Attributes. (line 4, column 1)" },
    { "<robot name=\"r\">\n  <link name=\"base\">\n</robot>\n", "Error reading end tag. (line 3, column 1)" },
    { "<robot name=\"r\"><link name=\"base\">", "Error reading Element value. (at the end of the text)" },
  };
  for (const auto& [text, error] : cases)
  {
    SCOPED_TRACE(text);
    startServers(text);
    auto r = runMaker();
    EXPECT_EQ(1, r.exitCode) << report(r);
    // The whole of stderr is these two lines.
    EXPECT_EQ((std::vector<std::string>{
                  errorLine(kRoutine, "The robot description is not well-formed XML: " + error + "."), kFailed }),
              lines(r.err))
        << report(r);
  }
}

// Openly, or behind a quote that the parser does not take for one (after a
// '<' that starts no element, it reads up to the first '>').
TEST_F(TopicMakerTest, ATooDeepDescriptionIsRefusedBeforeParsing)
{
  // 50000 levels, far past the 100-level limit in the first refusal.
  const std::string nested = test_support::nestedElements(50000);
  const std::pair<std::string, std::string> forms[] = {
    { "<robot name=\"r\">" + nested + "</robot>",
      "the robot description nests its elements more than 100 levels deep; it is refused without being parsed" },
    { "<robot name='r'><1 '>" + nested + "'></robot>",
      "the robot description has a '<' that starts no element, end tag, comment, CDATA section or declaration "
      "(line 1); it is refused without being parsed" },
  };
  for (const auto& [text, refusal] : forms)
  {
    SCOPED_TRACE(refusal);
    startServers(text);
    auto r = runMaker();
    EXPECT_EQ(1, r.exitCode) << report(r);
    EXPECT_EQ((std::vector<std::string>{ errorLine(kRoutine, "Invalid robot description: " + refusal + "."), kFailed }),
              lines(r.err))
        << report(r);
    // Refused before parsing, so no topic exists.
    EXPECT_TRUE(resourceNames().empty());
  }
}

// An empty value and a deleted parameter give the same single line from main, without kFailed
// after it.
TEST_F(TopicMakerTest, EmptyOrMissingDescriptionIsRefused)
{
  startServers("");
  auto empty = runMaker();
  EXPECT_EQ(1, empty.exitCode) << report(empty);
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, "robot_description is empty!") }, lines(empty.err));

  // Removed from the running master, so the second run finds no parameter at all.
  ros::param::del("/robot_description");
  auto missing = runMaker();
  EXPECT_EQ(1, missing.exitCode) << report(missing);
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, "robot_description is empty!") }, lines(missing.err));
}

// The sample robot configuration declares every field that the transmission
// primer and the sensor plug-ins attach to, with the widths they read and
// write.
TEST_F(TopicMakerTest, SampleConfigurationHasThePrimersAndSensorsFields)
{
  // Uses the installed tamo.urdf and its real packages; no PackageRoot is made here.
  const std::string configPath = ros::package::getPath("tamo_config_files");
  ASSERT_FALSE(configPath.empty());
  std::ifstream in(configPath + "/urdf/tamo.urdf");
  std::stringstream text;
  text << in.rdbuf();
  startServers(text.str());
  auto r = runMaker();
  ASSERT_EQ(0, r.exitCode) << report(r);

  // 18 actuator fields, 8 wrist fields, 6 force-torque channels and 14 IMU fields: 46 names. Extra
  // topics are allowed, and offsets and sizes go unchecked.
  std::map<std::string, std::string> wanted;
  for (const std::string node : { "/left_leg/ankle", "/right_leg/ankle", "/trunk" })
    for (const std::string side : { "left", "right" })
    {
      wanted[node + "/" + side + "_actuator/JointAPS_Angle_Rad"] = "float32";
      wanted[node + "/" + side + "_actuator/EncPosOffset_m"] = "float32";
      wanted[node + "/" + side + "_actuator/EncPosOffsetMode"] = "uint16";
    }
  for (const std::string node : { "/left_arm/talvex1", "/right_arm/talvex1" })
    for (const std::string side : { "left", "right" })
    {
      wanted[node + "/wrist_" + side + "/JointAPS_Angle_Rad"] = "float32";
      wanted[node + "/wrist_" + side + "/currentPosMeters"] = "float32";
    }
  // The sensors' fields, of the types their plug-ins require.
  for (const std::string channel : { "01", "02", "03", "04", "05", "06" })
    wanted["/left_leg/ft_sensor/Six_Axis_" + channel] = "int16";
  for (const std::string field :
       { "QuaternionW", "QuaternionX", "QuaternionY", "QuaternionZ", "QuaternionZUpFrameW", "QuaternionZUpFrameX",
         "QuaternionZUpFrameY", "QuaternionZUpFrameZ", "AngularVelocityX", "AngularVelocityY", "AngularVelocityZ",
         "LinearAccelerationX", "LinearAccelerationY", "LinearAccelerationZ" })
    wanted["/pelvis/imu/" + field] = "float32";
  for (const auto& [name, type] : wanted)
  {
    SCOPED_TRACE(name);
    QLX::ResourceInfo info;
    // ASSERT stops at the first name whose lookup throws.
    ASSERT_NO_THROW(info = client_->getResourceInfo(name));
    EXPECT_EQ(type, info.type);
    EXPECT_EQ("big", info.byteOrder);
  }
}

}  // namespace
}  // namespace topic_maker_test
