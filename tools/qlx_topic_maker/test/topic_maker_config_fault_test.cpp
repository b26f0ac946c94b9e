// Faults in the configuration files a run reads: each is reported and
// fails the run.
#include "topic_maker_fixture.h"

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace topic_maker_test
{
namespace
{
// One configuration fault per row. Every row fails with status 1 after the
// routine's message and the program's failure message; topics of items
// before the fault stay, nothing after it is attempted.
struct ConfigFault
{
  const char* label;
  std::string package;                       // the element's package attribute
  std::string relativePath;                  // the element's relative_file_path attribute
  std::string element;                       // "" : the element built from the two above
  // The test splits each key at its first slash, so "cfg/shm/remap.yaml" gives package cfg and
  // file shm/remap.yaml, and "sched/s.yaml" creates a second package next to cfg.
  std::map<std::string, std::string> files;  // "package/relative path" -> content
  // Only the first {ROOT} is replaced. It becomes the parent of cfg's folder, so with cfg at
  // /tmp/x/cfg, "{ROOT}/sched/none.yaml" reads "/tmp/x/sched/none.yaml".
  std::string message;                       // the routine's error; {ROOT} is the package folder
  // Compared with == against resourceNames(), so both the count and the order must match; empty
  // means the fault leaves no topic behind.
  std::vector<std::string> topicsLeft;
};

// Test names and failure reports show the row's label.
void PrintTo(const ConfigFault& fault, std::ostream* os) { *os << fault.label; }

// Turns a label into a test name by replacing every character that is not a letter or digit with
// an underscore: "item name climbing up" becomes item_name_climbing_up, and two labels differing
// only in such characters would give the same name.
std::string testName(const char* label)
{
  std::string name;
  // The cast to unsigned char in the loop keeps std::isalnum defined for label bytes above 127.
  for (const char* c = label; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// clang-format off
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
// clang-format on

class ConfigFaultTest : public TopicMakerTest, public ::testing::WithParamInterface<ConfigFault>
{
};

// Each row gets a fresh package tree and fresh servers, puts its element into a small robot
// description, runs the maker, and checks the last two error lines and the topics that remain.
TEST_P(ConfigFaultTest, IsReportedAndFailsTheRun)
{
  const ConfigFault& fault = GetParam();
  PackageRoot root;
  // cfg is added even for rows whose files map is empty, because the {ROOT} replacement below asks
  // for cfg's folder.
  root.add("cfg", "", "");
  for (const auto& [where, content] : fault.files)
  {
    // Only the first slash splits the key, so nested files such as cfg/schedules/s.yaml keep their
    // folders in the file part.
    auto slash = where.find('/');
    root.add(where.substr(0, slash), where.substr(slash + 1), content);
  }
  // A row's own element text is used as written, which lets the first two rows leave out one
  // attribute. Otherwise both attributes are written, even when one of them is empty.
  std::string element = fault.element.empty() ? "<schedule_topic_creator_file package=\"" + fault.package +
                                                    "\" relative_file_path=\"" + fault.relativePath + "\"/>" :
                                                fault.element;
  // The element sits beside a single link inside the robot description that startServers receives.
  startServers("<robot name=\"r\"><link name=\"base\"/>" + element + "</robot>");
  std::string message = fault.message;
  // "{ROOT}" is six characters long, which is the length replaced below.
  auto at = message.find("{ROOT}");
  if (at != std::string::npos)
    message.replace(at, 6, fs::path(root.packagePath("cfg")).parent_path().string());

  auto r = runMaker();
  EXPECT_EQ(1, r.exitCode) << report(r);
  auto all = lines(r.err);
  // Both the routine's line and the failure line must be present before indexing from the end.
  ASSERT_GE(all.size(), 2u) << report(r);
  // The routine's error is the line just before the last one; output before it is not checked.
  EXPECT_EQ(errorLine(kRoutine, message), all[all.size() - 2]) << report(r);
  EXPECT_EQ(kFailed, all.back());
  // Topics of items handled before the fault stay in the core, and nothing after the fault
  // appears.
  EXPECT_EQ(fault.topicsLeft, resourceNames());
}

// The third argument names each instance from its label, for example
// Faults/ConfigFaultTest.IsReportedAndFailsTheRun/remap_file_is_empty.
INSTANTIATE_TEST_SUITE_P(Faults, ConfigFaultTest, ::testing::ValuesIn(kConfigFaults),
                         [](const ::testing::TestParamInfo<ConfigFault>& info) { return testName(info.param.label); });

// A file the YAML reader cannot read, or a value of the wrong kind: the
// reader's text under the program's category, and no failure message.
struct ReaderFault
{
  // Shown by PrintTo and turned into the instance name by testName.
  const char* label;
  // Written as cfg/remap.yaml, which the description points at.
  std::string remap;
  // Written as cfg/s.yaml even when empty, for rows whose fault lies in the remap file.
  std::string schedule;
  std::string readerText;  // beginning of the reader's message
};

// clang-format off
const std::vector<ReaderFault> kReaderFaults = {
  { "remap file is not YAML", "g: [unclosed\n", "", "yaml-cpp: error at line" },
  { "schedule is not YAML", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n", "- {name: A, offset: 0\n",
    "yaml-cpp: error at line" },
  { "offset is not an integer", "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n",
    "- {name: A, offset: twelve, type: float}\n", "yaml-cpp: error at line 1, column" },
  { "entry's package is a sequence", "g:\n  e:\n    package: [cfg]\n    schedule_file: /s.yaml\n", "",
    "yaml-cpp: error at line 3, column" },
};
// clang-format on

void PrintTo(const ReaderFault& fault, std::ostream* os) { *os << fault.label; }

// Uses the same fixture as ConfigFaultTest, parameterised by ReaderFault rows.
class ReaderFaultTest : public TopicMakerTest, public ::testing::WithParamInterface<ReaderFault>
{
};

// Unlike ConfigFaultTest, the reader's message comes under kMain, and no kFailed line follows it.
TEST_P(ReaderFaultTest, EndsTheRunWithTheReadersText)
{
  const ReaderFault& fault = GetParam();
  PackageRoot root;
  root.add("cfg", "remap.yaml", fault.remap);
  root.add("cfg", "s.yaml", fault.schedule);
  startServers(description("cfg", "/remap.yaml"));
  auto r = runMaker();
  EXPECT_EQ(1, r.exitCode) << report(r);
  auto all = lines(r.err);
  ASSERT_FALSE(all.empty());
  // A find result of 0 means the last line begins with the error prefix followed by the reader's
  // text. The rest of the reader's message, such as the column number, is not compared.
  EXPECT_EQ(0u, all.back().find(errorLine(kMain, fault.readerText))) << report(r);
  EXPECT_FALSE(hasLine(r.err, kFailed));
  // Each row's fault comes before the first item is made, so no topic may exist.
  EXPECT_TRUE(resourceNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReaderFaultTest, ::testing::ValuesIn(kReaderFaults),
                         [](const ::testing::TestParamInfo<ReaderFault>& info) { return testName(info.param.label); });

// A file the run may not read: larger than 16 MiB or not a regular file
// (also behind a symbolic link). The remap file is cfg/remap.yaml unless the
// row places another.
struct Placement
{
  // Shown only through SCOPED_TRACE, since the rows are looped over in a single test rather than
  // parameterised.
  const char* label;
  std::string relativePath;                      // the element's relative_file_path
  std::function<void(PackageRoot& root)> place;  // writes the files
  std::string message;                           // the routine's error; {ROOT} is the package folder
};

// Names cfg's /s.yaml as the schedule of group g, entry e; it is used by rows whose fault lies in
// the schedule file.
const std::string kScheduleEntry = "g:\n  e:\n    package: cfg\n    schedule_file: /s.yaml\n";

// Sets the file's length in place, so a six-byte file grows past the 16777216-byte limit named in
// the messages without its content being written out.
void resize(PackageRoot& root, const std::string& package, const std::string& file, std::uintmax_t size)
{
  // The file must already exist, so each row calls root.add before resizing.
  fs::resize_file(fs::path(root.packagePath(package)) / file, size);
}

void link(PackageRoot& root, const std::string& package, const std::string& file, const fs::path& target)
{
  fs::create_symlink(target, fs::path(root.packagePath(package)) / file);
}

// clang-format off
const std::vector<Placement> kPlacements = {
  { "remap file above 16 MiB", "/remap.yaml",
    [](PackageRoot& root) { root.add("cfg", "remap.yaml", "a: {}\n"); resize(root, "cfg", "remap.yaml", (16u << 20) + 1); },
    "Shared memory remap config file {ROOT}/cfg/remap.yaml cannot be read: larger than 16777216 bytes!" },
  { "schedule file above 16 MiB", "/remap.yaml",
    [](PackageRoot& root) { root.add("cfg", "remap.yaml", kScheduleEntry); root.add("cfg", "s.yaml", "");
                            // (16u << 20) + 1 is 16777217, one byte above the limit.
                            resize(root, "cfg", "s.yaml", (16u << 20) + 1); },
    "Shared memory schedule file {ROOT}/cfg/s.yaml cannot be read: larger than 16777216 bytes!" },
  { "schedule linked to a device", "/remap.yaml",
    [](PackageRoot& root) { root.add("cfg", "remap.yaml", kScheduleEntry); link(root, "cfg", "s.yaml", "/dev/zero"); },
    "Shared memory schedule file {ROOT}/cfg/s.yaml cannot be read: not a regular file!" },
  { "remap file that is a FIFO", "/remap.yaml",
    [](PackageRoot& root) { ::mkfifo((root.packagePath("cfg") + "/remap.yaml").c_str(), 0600); },
    "Shared memory remap config file {ROOT}/cfg/remap.yaml cannot be read: not a regular file!" },
  { "schedule that is a FIFO", "/remap.yaml",
    [](PackageRoot& root) { root.add("cfg", "remap.yaml", kScheduleEntry);
                            ::mkfifo((root.packagePath("cfg") + "/s.yaml").c_str(), 0600); },
    "Shared memory schedule file {ROOT}/cfg/s.yaml cannot be read: not a regular file!" },
};
// clang-format on

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Each row gets a new package tree and new servers. Unlike ConfigFaultTest, this test only
// requires the routine's line to appear somewhere in the error output.
TEST_F(TopicMakerTest, FilesThatAreNotRegularOrTooLargeAreNotRead)
{
  for (const Placement& placement : kPlacements)
  {
    SCOPED_TRACE(placement.label);
    PackageRoot root;
    // cfg must exist before place runs, because the FIFO rows create files directly in cfg's
    // folder.
    root.add("cfg", "", "");
    placement.place(root);
    startServers(description("cfg", placement.relativePath));
    std::string message = placement.message;
    // Every {ROOT} is replaced here, not only the first one.
    replaceAll(message, "{ROOT}", fs::path(root.packagePath("cfg")).parent_path().string());

    auto r = runMaker();
    EXPECT_EQ(1, r.exitCode) << report(r);
    EXPECT_TRUE(hasLine(r.err, errorLine(kRoutine, message))) << report(r);
    // The rows expect no topic at all, whether the refused file is the remap file or the schedule.
    EXPECT_TRUE(resourceNames().empty());
  }
}

// A path is the package's folder followed by the relative path, read as the
// file system reads it: through "..", and through symbolic links, also out
// of the package (a configuration folder linked to a robot's own place).
TEST_F(TopicMakerTest, PathsAreReadAsTheFileSystemReadsThem)
{
  PackageRoot root;
  // A folder outside every package, reached only through the link named config below.
  test_support::TempDir robotPlace("topic-maker-robot");
  // Four entries reach a schedule in four ways: through the linked folder, through sub/.., through
  // a linked file, and up out of cfg into the package other.
  writeFile(fs::path(robotPlace.path()) / "remap.yaml",
            remapEntry("g", "e", "cfg", "/config/s.yaml") + remapEntry("h", "e", "cfg", "/sub/../s.yaml") +
                remapEntry("i", "e", "cfg", "/linked.yaml") + remapEntry("j", "e", "cfg", "/../other/s.yaml"));
  // Read for group g: /config/s.yaml resolves into this folder through the link.
  writeFile(fs::path(robotPlace.path()) / "s.yaml", "- {name: A, offset: 0, type: float}\n");
  root.add("cfg", "s.yaml", "- {name: A, offset: 0, type: float}\n");
  // Creates cfg/sub, so that /sub/../s.yaml passes through an existing folder before climbing back
  // to cfg/s.yaml.
  root.add("cfg", "sub/keep", "");
  // Target of both /linked.yaml and /../other/s.yaml; the latter leaves cfg for its sibling
  // package.
  root.add("other", "s.yaml", "- {name: A, offset: 0, type: float}\n");
  // With cfg/config pointing at the outside folder, the remap file itself is read from outside the
  // package.
  link(root, "cfg", "config", robotPlace.path());
  // A relative link, resolved from cfg's folder to the schedule in other.
  link(root, "cfg", "linked.yaml", "../other/s.yaml");
  startServers(description("cfg", "/config/remap.yaml"));

  auto r = runMaker();
  EXPECT_EQ(0, r.exitCode) << report(r);
  // Each of the four groups yields its single item A, so four topics in total.
  EXPECT_EQ((std::vector<std::string>{ "/g/e/A", "/h/e/A", "/i/e/A", "/j/e/A" }), resourceNames());
}

}  // namespace
}  // namespace topic_maker_test
