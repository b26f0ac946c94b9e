// The topic maker as a program, against a real ROS master, a real QLXCore and
// ROS packages made for each case in a temporary folder.
#include <test_support/nested_elements.h>
#include <test_support/free_port.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <quillex/QLXClient.h>
#include <ros/package.h>
#include <ros/ros.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The routine's log category. The tests expect each record on standard error as level, category,
// colon and message.
const std::string kRoutine = "orvane.SimTools.createSharedMemoryTopics";
// The program's own category: main's records use it, and so do exceptions that escape the routine.
const std::string kMain = "orvane.qlx_topic_maker.main";
// Last line of every run in which the routine returned false.
const std::string kFailed = "ERROR " + kMain + ": Failed creating shared memory topics!";
// Last line of a successful run.
const std::string kSucceeded = "INFO " + kMain + ": qlx_topic_maker successfully created topics, exiting.";

// Builds the exact ERROR record the tests compare against. For example, errorLine(kRoutine, "x")
// gives "ERROR orvane.SimTools.createSharedMemoryTopics: x".
std::string errorLine(const std::string& category, const std::string& message)
{
  return "ERROR " + category + ": " + message;
}

// Splits at line ends. A final line end adds no empty element, but an empty line between two line
// ends is kept, which the help test relies on.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

// True only when a whole line matches, not a substring of one.
bool hasLine(const std::string& text, const std::string& wanted)
{
  for (const auto& l : lines(text))
    if (l == wanted)
      return true;
  return false;
}

// Keeps, in their order, the lines that begin with prefix; that order matters where tests compare
// the sequence of "Creating topic" records.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
  std::vector<std::string> out;
  for (const auto& l : lines(text))
    if (l.compare(0, prefix.size(), prefix) == 0)
      out.push_back(l);
  return out;
}

// Creates missing parent folders first, so a nested path such as schedules/ankle.yaml can be
// written in one call.
void writeFile(const fs::path& path, const std::string& content)
{
  fs::create_directories(path.parent_path());
  std::ofstream out(path);
  out << content;
}

// A folder of ROS packages that the programs started from here find first.
class PackageRoot
{
public:
  // Prepends the temporary folder to ROS_PACKAGE_PATH, so a package made here is found before one
  // of the same name elsewhere. Every program the test starts inherits this environment.
  PackageRoot() : dir_("topic-maker-pkgs")
  {
    const char* previous = std::getenv("ROS_PACKAGE_PATH");
    previous_ = previous ? previous : "";
    std::string path = dir_.path() + (previous_.empty() ? "" : ":" + previous_);
    ::setenv("ROS_PACKAGE_PATH", path.c_str(), 1);
  }
  // Puts back the earlier value; a variable that was unset comes back as an empty one, not as
  // unset.
  ~PackageRoot() { ::setenv("ROS_PACKAGE_PATH", previous_.c_str(), 1); }

  // Makes the package (if new) and writes one file into it.
  void add(const std::string& package, const std::string& relativePath, const std::string& content)
  {
    fs::path dir = fs::path(dir_.path()) / package;
    // package.xml is written once per package, so several files can be added to one package
    // without rewriting it.
    if (!fs::exists(dir / "package.xml"))
      writeFile(dir / "package.xml", "<?xml version=\"1.0\"?>\n<package format=\"2\">\n  <name>" + package +
                                         "</name>\n  <version>0.0.1</version>\n  <description>test</description>\n"
                                         "  <maintainer email=\"t@t.invalid\">t</maintainer>\n"
                                         "  <license>none</license>\n</package>\n");
    // An empty relative path makes just the package, as ConfigFaultTest does for cfg.
    if (!relativePath.empty())
      writeFile(dir / relativePath, content);
  }
  // The package's folder on disk, built directly rather than through ROS package lookup.
  std::string packagePath(const std::string& package) const { return (fs::path(dir_.path()) / package).string(); }

private:
  test_support::TempDir dir_;
  // The ROS_PACKAGE_PATH seen at construction, or empty if it was unset.
  std::string previous_;
};

// A URDF whose root holds schedule_topic_creator_file as a direct child, the only place the
// routine looks for it.
std::string description(const std::string& package, const std::string& relativePath)
{
  return "<robot name=\"r\">\n  <link name=\"base\"/>\n  <schedule_topic_creator_file package=\"" + package +
         "\" relative_file_path=\"" + relativePath + "\"/>\n</robot>\n";
}

// One group holding one entry. Appending a second call with another group adds a group, while a
// raw "  hip:" block placed right after a call adds a second entry to that call's group.
std::string remapEntry(const std::string& group, const std::string& entry, const std::string& package,
                       const std::string& scheduleFile)
{
  return group + ":\n  " + entry + ":\n    package: " + package + "\n    schedule_file: " + scheduleFile + "\n";
}

// Starts the program under test with extraArgs after its path and returns its status and both
// output streams.
test_support::RunResult runMaker(const std::vector<std::string>& extraArgs = {})
{
  std::vector<std::string> argv{ QLX_TOPIC_MAKER };
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  return test_support::run(argv, 60.0);
}

// Status and both streams, appended to failed expectations so the run's output is visible.
std::string report(const test_support::RunResult& r)
{
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Debug records are part of what the tests look at.
class TopicMakerTest : public ::testing::Test
{
protected:
  // The started program inherits this, so its DEBUG records reach standard error.
  void SetUp() override { ::setenv("KELVO_LOG_PRIORITY", "DEBUG", 1); }

  // Starts the master and the core, and sets the description.
  void startServers(const std::string& robotDescription)
  {
    // The master starts first because the description parameter below is set on it. The core gets
    // a client of the test's own so resources can be inspected after the run.
    test_support::processRosMaster("qlx_topic_maker_test");
    core_ = std::make_unique<test_support::QlxCore>();
    client_ = std::make_unique<QLX::QLXClient>(core_->uri());
    ros::param::set("/robot_description", robotDescription);
  }

  // Names of every resource the core holds, in the order the core lists them.
  std::vector<std::string> resourceNames() const
  {
    std::vector<std::string> names;
    for (const auto& info : client_->listResources())
      names.push_back(info.name);
    return names;
  }

  std::unique_ptr<test_support::QlxCore> core_;
  std::unique_ptr<QLX::QLXClient> client_;
};

// One topic's type, offset and size as the core should report them.
struct ExpectedTopic
{
  std::string name;
  std::string type;
  int offset;
  int size;
};

TEST_F(TopicMakerTest, CreatesEveryScheduledTopicWithItsTypeOffsetAndSize)
{
  // left_leg gets ankle then hip, and chest gets imu. imu reuses hip.yaml, so the same two items
  // appear under two prefixes, giving 4 + 2 + 2 = 8 topics.
  PackageRoot root;
  // Groups in an order that is not alphabetical (topics are made in the
  // file's order); keys other than name, offset and type are ignored.
  root.add("robot_cfg", "shm/remap.yaml",
           remapEntry("left_leg", "ankle", "driver_schedules", "/schedules/ankle.yaml") +
               "  hip:\n    package: driver_schedules\n    schedule_file: /schedules/hip.yaml\n" +
               remapEntry("chest", "imu", "driver_schedules", "/schedules/hip.yaml"));
  // The unit key is there to be ignored; flow style and block style are both used.
  root.add("driver_schedules", "schedules/ankle.yaml",
           "- {name: Six_Axis_01, offset: 12, type: float, unit: counts}\n"
           "- {name: JointAPS_Angle_Rad, offset: 0, type: double}\n"
           "- {name: Count, offset: 16, type: int32_t}\n"
           "- {name: Flags, offset: 20, type: uint32_t}\n");
  root.add("driver_schedules", "schedules/hip.yaml",
           "- name: LogicCardTemp_C\n  offset: 24\n  type: int16_t\n"
           "- name: EncPosOffsetMode\n  offset: 26\n  type: uint16_t\n");
  startServers(description("robot_cfg", "/shm/remap.yaml"));

  auto r = runMaker();
  ASSERT_EQ(0, r.exitCode) << report(r);

  // Each type goes through the routine's table: float becomes float32 of size 4, double becomes
  // float64 of size 8, and so on. Byte order "big" and an empty description are constants the
  // routine passes.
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
  std::vector<std::string> creating;
  for (const auto& t : expected)
  {
    SCOPED_TRACE(t.name);
    QLX::ResourceInfo info = client_->getResourceInfo(t.name);
    EXPECT_EQ(t.type, info.type);
    EXPECT_EQ(t.offset, info.offset);
    EXPECT_EQ(t.size, info.size);
    EXPECT_EQ("big", info.byteOrder);
    EXPECT_EQ("", info.description);
    creating.push_back("DEBUG " + kRoutine + ": Creating topic " + t.name);
  }
  // No topics beyond the eight, so nothing was made twice or under another prefix.
  EXPECT_EQ(expected.size(), resourceNames().size());
  // Debug records follow creation order, which is the file's order of groups, entries and items.
  EXPECT_EQ(creating, linesStartingWith(r.err, "DEBUG " + kRoutine + ": Creating topic ")) << report(r);

  // The routine prints the resolved remap path, and nothing else, on standard output.
  EXPECT_EQ(root.packagePath("robot_cfg") + "/shm/remap.yaml\n", r.out);
  EXPECT_TRUE(hasLine(r.err, "INFO " + kRoutine +
                                 ": Found 'shm_remap_file' tag in URDF, will be performing shared memory topic mapping."));
  EXPECT_EQ(kSucceeded, lines(r.err).back()) << report(r);
}

TEST_F(TopicMakerTest, SecondRunStopsAtTheFirstTopicThatExists)
{
  PackageRoot root;
  // An entry whose schedule lives in the same package as the remap file.
  root.add("robot_cfg", "remap.yaml", remapEntry("trunk", "left_actuator", "robot_cfg", "/linear.yaml"));
  root.add("robot_cfg", "linear.yaml",
           "- {name: EncPosOffset_m, offset: 0, type: float}\n- {name: EncPosOffsetMode, offset: 4, type: uint16_t}\n");
  startServers(description("robot_cfg", "/remap.yaml"));

  // The first run makes both topics. The second fails on the first item because the core refuses
  // it, and the item after it is never tried.
  ASSERT_EQ(0, runMaker().exitCode);
  auto second = runMaker();
  EXPECT_EQ(1, second.exitCode) << report(second);
  auto refused = linesStartingWith(second.err, errorLine(kRoutine, "Exception encountered while creating topic "));
  ASSERT_EQ(1u, refused.size()) << report(second);
  // The field name alone, then the transport's text.
  EXPECT_EQ(0u, refused[0].find(errorLine(kRoutine, "Exception encountered while creating topic EncPosOffset_m: ")))
      << refused[0];
  // Something must follow the prefix, so the transport's text is not empty.
  EXPECT_GT(refused[0].size(), errorLine(kRoutine, "Exception encountered while creating topic EncPosOffset_m: ").size());
  // Debug records are written only after a successful create, so a refused first item leaves none.
  EXPECT_TRUE(linesStartingWith(second.err, "DEBUG " + kRoutine + ": Creating topic").empty()) << report(second);
  EXPECT_EQ(kFailed, lines(second.err).back());
  // Still just the two topics from the first run.
  EXPECT_EQ(2u, resourceNames().size());
}

TEST_F(TopicMakerTest, DescriptionWithoutTheElementCreatesNothingAndSucceeds)
{
  // The description holds an element named as in the routine's log text, not
  // schedule_topic_creator_file, which is the only element the routine looks for.
  startServers("<robot name=\"r\"><link name=\"base\"/><shm_remap_file package=\"x\" relative_file_path=\"/y\"/></robot>");
  auto r = runMaker();
  EXPECT_EQ(0, r.exitCode) << report(r);
  auto all = lines(r.err);
  ASSERT_GE(all.size(), 2u) << report(r);
  // The routine's debug record and then the success line end the output.
  EXPECT_EQ("DEBUG " + kRoutine +
                ": Xml element 'shm_remap_file' not found in URDF. If it is supposed to be there, then check for "
                "spelling.",
            all[all.size() - 2]);
  EXPECT_EQ(kSucceeded, all.back());
  // Nothing on standard output, because the remap path is printed only after the element is found.
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(resourceNames().empty());
}

// One configuration fault per row. Every row fails with status 1 after the
// routine's message and the program's failure message; topics of items
// before the fault stay, nothing after it is attempted.
struct ConfigFault
{
  // Shown in failure reports and turned into the test name by testName.
  const char* label;
  std::string package;       // the element's package attribute
  std::string relativePath;  // the element's relative_file_path attribute
  std::string element;       // "" : the element built from the two above
  std::map<std::string, std::string> files;  // "package/relative path" -> content
  std::string message;       // the routine's error; {ROOT} is the package folder
  std::vector<std::string> topicsLeft;
};

// Test names and failure reports show the row's label.
void PrintTo(const ConfigFault& fault, std::ostream* os)
{
  *os << fault.label;
}

// Makes a gtest-legal name by replacing each non-alphanumeric character with '_', so "remap file
// is empty" becomes "remap_file_is_empty".
std::string testName(const char* label)
{
  std::string name;
  for (const char* c = label; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// Traces of some rows. The relative path "remap.yaml" joins to {ROOT}/cfgremap.yaml, which does
// not exist. An empty remap file loads as null, not a map. "bad group after a good one" creates
// nothing because every group is checked before any topic is made. "second group fails" keeps
// /g/e/A and never reaches group i. "item name without a value" reads as empty text and gives
// /g/e/ with an empty last part.
const std::vector<ConfigFault> kConfigFaults = {
    { "element without package", "", "", "<schedule_topic_creator_file relative_file_path=\"/remap.yaml\"/>", {},
      "Xml attribute 'package' not found!", {} },
    { "element without relative_file_path", "", "", "<schedule_topic_creator_file package=\"cfg\"/>", {},
      "Xml attribute 'relative_file_path' not found!", {} },
    { "unknown configuration package", "no_such_config_package_x", "/remap.yaml", "", {},
      "Unable to find ROS package no_such_config_package_x", {} },
    { "relative path without its leading slash", "cfg", "remap.yaml", "", { { "cfg/remap.yaml", "a: {}\n" } },
      "Shared memory remap config file {ROOT}/cfgremap.yaml does NOT exist!", {} },
    { "remap file missing", "cfg", "/missing.yaml", "", { { "cfg/other.yaml", "a: {}\n" } },
      "Shared memory remap config file {ROOT}/cfg/missing.yaml does NOT exist!", {} },
    { "remap file is a sequence", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "- a\n- b\n" } },
      "Expected YAML map but got YAML::NodeType = 3", {} },
    { "remap file is empty", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "" } },
      "Expected YAML map but got YAML::NodeType = 1", {} },
    { "entry without package", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    schedule_file: /s.yaml\n" } },
      "Your YAML doesn't have the required field 'package'.", {} },
    { "entry without schedule_file", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n" } },
      "Your YAML doesn't have the required field 'schedule_file'.", {} },
    { "unknown schedule package", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: no_such_schedule_package_x\n    schedule_file: /s.yaml\n" } },
      "Unable to find ROS package no_such_schedule_package_x", {} },
    { "schedule file missing", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: sched\n    schedule_file: /none.yaml\n" },
        { "sched/s.yaml", "[]\n" } },
      "Shared memory schedule file {ROOT}/sched/none.yaml does NOT exist!", {} },
    { "schedule is a map", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "name: A\noffset: 0\ntype: float\n" } },
      "Expected YAML sequence but got YAML::NodeType = 4", {} },
    { "item without offset after a good one", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float}\n- {name: B, type: float}\n"
                        "- {name: C, offset: 8, type: float}\n" } },
      "YAML schedule file missing required field, MUST contain 'name', 'offset', and 'type'!", { "/g/e/A" } },
    { "item without name", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {offset: 0, type: float}\n" } },
      "YAML schedule file missing required field, MUST contain 'name', 'offset', and 'type'!", {} },
    { "transport type name instead of a C type", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float32}\n" } },
      "QLX type float32 not supported!", {} },
    { "int is not a supported type", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: uint16_t}\n- {name: B, offset: 2, type: int}\n" } },
      "QLX type int not supported!", { "/g/e/A" } },
    { "second group fails after the first was made", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n"
                            "h:\n  f:\n    package: cfg\n    schedule_file: /absent.yaml\n"
                            "i:\n  k:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float}\n" } },
      "Shared memory schedule file {ROOT}/cfg/absent.yaml does NOT exist!", { "/g/e/A" } },
    { "remap path is a directory", "cfg", "/shm", "", { { "cfg/shm/remap.yaml", "a: {}\n" } },
      "Shared memory remap config file {ROOT}/cfg/shm cannot be read: Is a directory!", {} },
    { "schedule path is a directory", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /schedules\n" },
        { "cfg/schedules/s.yaml", "- {name: A, offset: 0, type: float}\n" } },
      "Shared memory schedule file {ROOT}/cfg/schedules cannot be read: Is a directory!", {} },
    { "group is a number", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "g: 5\n" } },
      "Group 'g' of the remap file must be a YAML map but got YAML::NodeType = 2", {} },
    { "group holds a sequence", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "g:\n  - package: cfg\n" } },
      "Group 'g' of the remap file must be a YAML map but got YAML::NodeType = 3", {} },
    { "group without a value", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "g:\n" } },
      "Group 'g' of the remap file must be a YAML map but got YAML::NodeType = 1", {} },
    { "entry is a number", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "g:\n  e: 5\n" } },
      "Entry 'e' of group 'g' of the remap file must be a YAML map but got YAML::NodeType = 2", {} },
    { "entry is a sequence", "cfg", "/remap.yaml", "", { { "cfg/remap.yaml", "g:\n  e: [cfg, /s.yaml]\n" } },
      "Entry 'e' of group 'g' of the remap file must be a YAML map but got YAML::NodeType = 3", {} },
    { "bad group after a good one creates nothing", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\nh: 5\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float}\n" } },
      "Group 'h' of the remap file must be a YAML map but got YAML::NodeType = 2", {} },
    { "empty entry name", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  \"\":\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float}\n" } },
      "Malformed topic name '/g/' from group 'g' and entry '': it has an empty part!", {} },
    { "entry name with a trailing slash", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  ankle/:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float}\n" } },
      "Malformed topic name '/g/ankle/' from group 'g' and entry 'ankle/': it has an empty part!", {} },
    { "group name with a space", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "left leg:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float}\n" } },
      "Malformed topic name '/left leg/e' from group 'left leg' and entry 'e': it contains a space or a control "
      "character!", {} },
    { "empty item name after a good one", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: A, offset: 0, type: float}\n- {name: \"\", offset: 4, type: float}\n" } },
      "Malformed topic name '/g/e/' in schedule file {ROOT}/cfg/s.yaml: it has an empty part!", { "/g/e/A" } },
    { "item name without a value", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- name:\n  offset: 0\n  type: float\n" } },
      "Malformed topic name '/g/e/' in schedule file {ROOT}/cfg/s.yaml: it has an empty part!", {} },
    { "item name with a tab", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: \"Six\\tAxis\", offset: 0, type: float}\n" } },
      "Malformed topic name '/g/e/Six\tAxis' in schedule file {ROOT}/cfg/s.yaml: it contains a space or a control "
      "character!", {} },
    { "item name climbing up", "cfg", "/remap.yaml", "",
      { { "cfg/remap.yaml", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n" },
        { "cfg/s.yaml", "- {name: ../A, offset: 0, type: float}\n" } },
      "Malformed topic name '/g/e/../A' in schedule file {ROOT}/cfg/s.yaml: it has a part '..'!", {} },
};


// Runs the shared fixture once for each row of kConfigFaults.
class ConfigFaultTest : public TopicMakerTest, public ::testing::WithParamInterface<ConfigFault>
{
};

TEST_P(ConfigFaultTest, IsReportedAndFailsTheRun)
{
  const ConfigFault& fault = GetParam();
  PackageRoot root;
  // cfg always exists, even when a row writes no file into it, so {ROOT} can be taken from its
  // path.
  root.add("cfg", "", "");
  for (const auto& [where, content] : fault.files)
  {
    auto slash = where.find('/');
    // Splits the key at its first slash, so "cfg/shm/remap.yaml" gives package cfg and path
    // shm/remap.yaml.
    root.add(where.substr(0, slash), where.substr(slash + 1), content);
  }
  // A row with an empty element gets one built from its package and relativePath. Other rows use
  // their own text, for example an element missing an attribute.
  std::string element = fault.element.empty() ? "<schedule_topic_creator_file package=\"" + fault.package +
                                                    "\" relative_file_path=\"" + fault.relativePath + "\"/>" :
                                                fault.element;
  startServers("<robot name=\"r\"><link name=\"base\"/>" + element + "</robot>");
  std::string message = fault.message;
  // Only the first {ROOT}, six characters long, is replaced by the folder that holds the packages.
  auto at = message.find("{ROOT}");
  if (at != std::string::npos)
    message.replace(at, 6, fs::path(root.packagePath("cfg")).parent_path().string());

  auto r = runMaker();
  EXPECT_EQ(1, r.exitCode) << report(r);
  auto all = lines(r.err);
  ASSERT_GE(all.size(), 2u) << report(r);
  // The routine's message must be the second last line, right before the program's failure line.
  EXPECT_EQ(errorLine(kRoutine, message), all[all.size() - 2]) << report(r);
  EXPECT_EQ(kFailed, all.back());
  // Compared in order, so topicsLeft must list topics in the order the core lists them.
  EXPECT_EQ(fault.topicsLeft, resourceNames());
}

INSTANTIATE_TEST_SUITE_P(Faults, ConfigFaultTest, ::testing::ValuesIn(kConfigFaults),
                         [](const ::testing::TestParamInfo<ConfigFault>& info) { return testName(info.param.label); });

// A file the YAML reader cannot read, or a value of the wrong kind: the
// reader's text under the program's category, and no failure message.
struct ReaderFault
{
  const char* label;
  std::string remap;
  std::string schedule;
  std::string readerText;  // beginning of the reader's message
};

// Each row's remap text goes to cfg/remap.yaml and its schedule text to cfg/s.yaml. The last two
// rows parse as YAML but fail on conversion: offset to an integer and package to text.
const std::vector<ReaderFault> kReaderFaults = {
  { "remap file is not YAML", "g: [unclosed\n", "", "yaml-cpp: error at line" },
  { "schedule is not YAML", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n", "- {name: A, offset: 0\n",
    "yaml-cpp: error at line" },
  { "offset is not an integer", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n",
    "- {name: A, offset: twelve, type: float}\n", "yaml-cpp: error at line 1, column" },
  { "entry's package is a sequence", "g:\n  e:\n    package: [cfg]\n    schedule_file: /s.yaml\n", "",
    "yaml-cpp: error at line 3, column" },
};

void PrintTo(const ReaderFault& fault, std::ostream* os)
{
  *os << fault.label;
}

class ReaderFaultTest : public TopicMakerTest, public ::testing::WithParamInterface<ReaderFault>
{
};

// These exceptions leave the routine, and main logs their text under its own category. So kFailed
// never appears and no topic exists.
TEST_P(ReaderFaultTest, EndsTheRunWithTheReadersText)
{
  const ReaderFault& fault = GetParam();
  PackageRoot root;
  root.add("cfg", "remap.yaml", fault.remap);
  // Written even when empty, for rows that never reach the schedule.
  root.add("cfg", "s.yaml", fault.schedule);
  startServers(description("cfg", "/remap.yaml"));
  auto r = runMaker();
  EXPECT_EQ(1, r.exitCode) << report(r);
  auto all = lines(r.err);
  ASSERT_FALSE(all.empty());
  // The last line begins with the reader's text under the program's category.
  EXPECT_EQ(0u, all.back().find(errorLine(kMain, fault.readerText))) << report(r);
  EXPECT_FALSE(hasLine(r.err, kFailed));
  EXPECT_TRUE(resourceNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReaderFaultTest, ::testing::ValuesIn(kReaderFaults),
                         [](const ::testing::TestParamInfo<ReaderFault>& info) { return testName(info.param.label); });

TEST_F(TopicMakerTest, DescriptionThatIsNotXmlFailsWithTheProgramsMessageOnly)
{
  startServers("<robot name=\"r\"><link name=\"base\">");
  auto r = runMaker();
  EXPECT_EQ(1, r.exitCode) << report(r);
  EXPECT_EQ(std::vector<std::string>{ kFailed }, lines(r.err)) << report(r);
}

// 50000 nested elements. The routine's description check refuses them before TinyXML parses, so
// the only lines are that refusal and the failure line.
TEST_F(TopicMakerTest, ATooDeepDescriptionIsRefusedBeforeParsing)
{
  startServers("<robot name=\"r\">" + test_support::nestedElements(50000) + "</robot>");
  auto r = runMaker();
  EXPECT_EQ(1, r.exitCode) << report(r);
  EXPECT_EQ((std::vector<std::string>{ errorLine(kRoutine, "Invalid robot description: the robot description nests its "
                                                           "elements more than 100 levels deep; it is refused without "
                                                           "being parsed."),
                                       kFailed }),
            lines(r.err))
      << report(r);
  EXPECT_TRUE(resourceNames().empty());
}

// An empty parameter and a deleted one give the same result, because getParam leaves the string
// empty when the parameter is absent.
TEST_F(TopicMakerTest, EmptyOrMissingDescriptionIsRefused)
{
  startServers("");
  auto empty = runMaker();
  EXPECT_EQ(1, empty.exitCode) << report(empty);
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, "robot_description is empty!") }, lines(empty.err));

  ros::param::del("/robot_description");
  auto missing = runMaker();
  EXPECT_EQ(1, missing.exitCode) << report(missing);
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, "robot_description is empty!") }, lines(missing.err));
}

// roslaunch appends its remapping arguments; they must not break the options.
TEST_F(TopicMakerTest, RosArgumentsOnTheCommandLineAreLeftToRos)
{
  PackageRoot root;
  root.add("cfg", "remap.yaml", remapEntry("g", "e", "cfg", "/s.yaml"));
  root.add("cfg", "s.yaml", "- {name: A, offset: 0, type: float}\n");
  startServers(description("cfg", "/remap.yaml"));
  test_support::TempDir logs("topic-maker-log");
  // removeROSArgs takes __name and __log out before option parsing, leaving only --qlxUri for
  // program_options.
  auto r = runMaker({ "__name:=shm_topic_maker_1", "__log:=" + logs.path() + "/maker.log", "--qlxUri", core_->uri() });
  EXPECT_EQ(0, r.exitCode) << report(r);
  EXPECT_NO_THROW(client_->getResourceInfo("/g/e/A"));
}

TEST_F(TopicMakerTest, QlxUriOptionChoosesTheCore)
{
  PackageRoot root;
  root.add("cfg", "remap.yaml", remapEntry("g", "e", "cfg", "/s.yaml"));
  root.add("cfg", "s.yaml", "- {name: A, offset: 0, type: float}\n");
  startServers(description("cfg", "/remap.yaml"));
  // The default (the environment's core) now names a port where nothing listens.
  ::setenv("QLX_CORE_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  // The option wins over the default, which now points where nothing listens.
  auto r = runMaker({ "--qlxUri", core_->uri() });
  EXPECT_EQ(0, r.exitCode) << report(r);
  EXPECT_NO_THROW(client_->getResourceInfo("/g/e/A"));
}

// Without a core, the run ends before it needs a ROS master.
TEST_F(TopicMakerTest, CoreNotAliveFailsWithoutNeedingAMaster)
{
  // Both the master and the core addresses point at free ports. The alive check comes before any
  // node handle, so the run ends with only the not-alive line, whether the core comes from the
  // default or from --qlxUri.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::freePort());
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  ::setenv("QLX_CORE_URI", nowhere.c_str(), 1);
  auto byDefault = runMaker();
  EXPECT_EQ(1, byDefault.exitCode) << report(byDefault);
  // The line names the core that did not answer.
  const std::string notAlive = "QLXCore is not alive, exiting! (No QLXCore answers at " + nowhere + ".)";
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, notAlive) }, lines(byDefault.err));

  auto byOption = runMaker({ "--qlxUri", nowhere });
  EXPECT_EQ(1, byOption.exitCode) << report(byOption);
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, notAlive) }, lines(byOption.err));
}

TEST_F(TopicMakerTest, UnusableCoreUriIsReportedWithTheTransportsText)
{
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  // The expected text comes from the client itself, so the test does not depend on its wording.
  std::string transportText;
  try
  {
    QLX::QLXClient client("ftp://127.0.0.1:1");
  }
  catch (const QLX::QLXException& e)
  {
    transportText = e.what();
  }
  ASSERT_FALSE(transportText.empty()) << "the client accepted a non-HTTP URI";
  // The program catches the constructor's exception and logs exactly that text under its own
  // category.
  auto r = runMaker({ "--qlxUri", "ftp://127.0.0.1:1" });
  EXPECT_EQ(1, r.exitCode) << report(r);
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, transportText) }, lines(r.err));
}

TEST_F(TopicMakerTest, HelpPrintsTheOptionsAndDoesNothingElse)
{
  // Neither a master nor a core is there.
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  ::setenv("QLX_CORE_URI", "http://127.0.0.1:11999", 1);
  // Help is handled before ros::init and before the client is made, so it needs neither; the
  // default shown is the QLX_CORE_URI set above.
  auto r = runMaker({ "--help" });
  EXPECT_EQ(0, r.exitCode) << report(r);
  EXPECT_EQ("", r.err);
  auto out = lines(r.out);
  ASSERT_GE(out.size(), 3u) << r.out;
  EXPECT_EQ("qlx_topic_maker:", out[0]);
  EXPECT_NE(std::string::npos, out[1].find("--help"));
  EXPECT_NE(std::string::npos, out[1].find("Display help options"));
  EXPECT_NE(std::string::npos, out[2].find("--qlxUri arg (=http://127.0.0.1:11999)"));
  EXPECT_NE(std::string::npos, r.out.find("The QLX URI"));
  EXPECT_EQ("", out.back());  // the description, then a line end
}

TEST_F(TopicMakerTest, UnknownOptionFailsWithStatusOne)
{
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  // An unknown option makes the parser throw. main prints the parser's text and the options on
  // standard error and returns 1 before contacting anything.
  auto r = runMaker({ "--bogus" });
  EXPECT_EQ(1, r.exitCode) << report(r);
  EXPECT_NE(std::string::npos, r.err.find("bogus")) << r.err;
  EXPECT_EQ("", r.out);
}

// The sample robot configuration declares every field that the transmission
// primer and the sensor plug-ins attach to, with the widths they read and
// write.
TEST_F(TopicMakerTest, SampleConfigurationHasThePrimersAndSensorsFields)
{
  // Uses the installed tamo_config_files package, so the outcome depends on that package's URDF
  // and schedules.
  const std::string configPath = ros::package::getPath("tamo_config_files");
  ASSERT_FALSE(configPath.empty());
  std::ifstream in(configPath + "/urdf/tamo.urdf");
  std::stringstream text;
  text << in.rdbuf();
  startServers(text.str());
  auto r = runMaker();
  ASSERT_EQ(0, r.exitCode) << report(r);

  // Builds 3 × 2 × 3 = 18 actuator fields, 2 × 2 × 2 = 8 wrist fields, 6 force-torque channels and
  // 14 IMU fields, 46 names in all. Only type and byte order are checked, not offsets or extra
  // topics.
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
  for (const std::string field : { "QuaternionW", "QuaternionX", "QuaternionY", "QuaternionZ", "QuaternionZUpFrameW",
                                   "QuaternionZUpFrameX", "QuaternionZUpFrameY", "QuaternionZUpFrameZ",
                                   "AngularVelocityX", "AngularVelocityY", "AngularVelocityZ", "LinearAccelerationX",
                                   "LinearAccelerationY", "LinearAccelerationZ" })
    wanted["/pelvis/imu/" + field] = "float32";
  for (const auto& [name, type] : wanted)
  {
    SCOPED_TRACE(name);
    QLX::ResourceInfo info;
    // ASSERT stops the checks for this name when the topic is missing, and the scoped trace names
    // it.
    ASSERT_NO_THROW(info = client_->getResourceInfo(name));
    EXPECT_EQ(type, info.type);
    EXPECT_EQ("big", info.byteOrder);
  }
}

}  // namespace
