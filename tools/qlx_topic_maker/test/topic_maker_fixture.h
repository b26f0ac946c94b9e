/*
 * Helpers for running the topic maker as a child process and checking what it writes to stderr,
 * line by line. PackageRoot builds throwaway ROS packages and puts them first on ROS_PACKAGE_PATH.
 * description() and remapEntry() produce the text those packages and the parameter hold.
 * TopicMakerTest keeps one core and a client to it. A test builds its packages first, then calls
 * startServers with the description, then runMaker, and only then queries the core through client_
 * or resourceNames().
 */
#ifndef QLX_TOPIC_MAKER_TEST_TOPIC_MAKER_FIXTURE_H
#define QLX_TOPIC_MAKER_TEST_TOPIC_MAKER_FIXTURE_H

// The topic maker as a program, against a real ROS master, a real QLXCore and
// ROS packages made for each case in a temporary folder: running it, its log
// lines, and the packages it reads.
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <quillex/QLXClient.h>
#include <ros/ros.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace topic_maker_test
{
namespace fs = std::filesystem;

// Log categories: kRoutine is the creation routine's and kMain is main's. Every run the tests
// accept ends its stderr with kFailed or kSucceeded.
inline const std::string kRoutine = "orvane.SimTools.createSharedMemoryTopics";
inline const std::string kMain = "orvane.qlx_topic_maker.main";
inline const std::string kFailed = "ERROR " + kMain + ": Failed creating shared memory topics!";
inline const std::string kSucceeded = "INFO " + kMain + ": qlx_topic_maker successfully created topics, exiting.";

// For example, errorLine(kMain, "x") gives "ERROR orvane.qlx_topic_maker.main: x".
inline std::string errorLine(const std::string& category, const std::string& message)
{
  return "ERROR " + category + ": " + message;
}

// Splits on '\n' and drops the newline, so "a\nb\n" gives {"a","b"} with no empty last entry.
// "a\n\nb" keeps the blank middle line, and empty text gives an empty vector.
inline std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

inline bool hasLine(const std::string& text, const std::string& wanted)
{
  for (const auto& l : lines(text))
    if (l == wanted)
      return true;
  return false;
}

// compare() with the prefix's length finds no match for a line shorter than the prefix, so that
// line is skipped. An empty prefix matches every line.
inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
  std::vector<std::string> out;
  for (const auto& l : lines(text))
    if (l.compare(0, prefix.size(), prefix) == 0)
      out.push_back(l);
  return out;
}

// Parent folders are made first so a nested relative path such as "shm/remap.yaml" can be written.
// An existing file is overwritten.
inline void writeFile(const fs::path& path, const std::string& content)
{
  fs::create_directories(path.parent_path());
  std::ofstream out(path);
  out << content;
}

// A folder of ROS packages that the programs started from here find first.
class PackageRoot
{
public:
  // The temporary folder is put before any earlier ROS_PACKAGE_PATH. If the variable was unset or
  // empty, the folder is the whole path.
  PackageRoot() : dir_("topic-maker-pkgs")
  {
    const char* previous = std::getenv("ROS_PACKAGE_PATH");
    previous_ = previous ? previous : "";
    std::string path = dir_.path() + (previous_.empty() ? "" : ":" + previous_);
    ::setenv("ROS_PACKAGE_PATH", path.c_str(), 1);
  }
  ~PackageRoot() { ::setenv("ROS_PACKAGE_PATH", previous_.c_str(), 1); }

  // Makes the package (if new) and writes one file into it.
  void add(const std::string& package, const std::string& relativePath, const std::string& content)
  {
    fs::path dir = fs::path(dir_.path()) / package;
    // package.xml is written only for the first add() to a package, so later calls only add files.
    // An empty relativePath makes just the package.
    if (!fs::exists(dir / "package.xml"))
      writeFile(dir / "package.xml", "<?xml version=\"1.0\"?>\n<package format=\"2\">\n  <name>" + package +
                                         "</name>\n  <version>0.0.1</version>\n  <description>test</description>\n"
                                         "  <maintainer email=\"t@t.invalid\">t</maintainer>\n"
                                         "  <license>none</license>\n</package>\n");
    if (!relativePath.empty())
      writeFile(dir / relativePath, content);
  }
  // The folder add() writes into; tests use it to predict the remap path the maker prints.
  std::string packagePath(const std::string& package) const { return (fs::path(dir_.path()) / package).string(); }

private:
  test_support::TempDir dir_;
  std::string previous_;
};

// relativePath is appended as given; the tests pass it with a leading '/'.
inline std::string description(const std::string& package, const std::string& relativePath)
{
  return "<robot name=\"r\">\n  <link name=\"base\"/>\n  <schedule_topic_creator_file package=\"" + package +
         "\" relative_file_path=\"" + relativePath + "\"/>\n</robot>\n";
}

// For example, ("trunk","left_actuator","robot_cfg","/linear.yaml") gives "trunk:\n
// left_actuator:\n    package: robot_cfg\n    schedule_file: /linear.yaml\n". Each call starts a
// new group key.
inline std::string remapEntry(const std::string& group, const std::string& entry, const std::string& package,
                              const std::string& scheduleFile)
{
  return group + ":\n  " + entry + ":\n    package: " + package + "\n    schedule_file: " + scheduleFile + "\n";
}

// extraArgs follow the program path in argv.
inline test_support::RunResult runMaker(const std::vector<std::string>& extraArgs = {})
{
  std::vector<std::string> argv{ QLX_TOPIC_MAKER };
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  return test_support::run(argv, 60.0);
}

// Appended to failed assertions so both of the run's streams are visible.
inline std::string report(const test_support::RunResult& r)
{
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Debug records are part of what the tests look at.
class TopicMakerTest : public ::testing::Test
{
protected:
  // Set before each test so the child prints the DEBUG records the tests compare.
  void SetUp() override { ::setenv("KELVO_LOG_PRIORITY", "DEBUG", 1); }

  // Starts the master and a new core (the one before, if any, is stopped
  // first), and sets the description.
  void startServers(const std::string& robotDescription)
  {
    // The client is dropped before the core it reaches. A fresh core per call means
    // resourceNames() sees only topics made since this call.
    test_support::processRosMaster("qlx_topic_maker_test");
    client_.reset();
    core_.reset();
    core_ = std::make_unique<test_support::QlxCore>();
    client_ = std::make_unique<QLX::QLXClient>(core_->uri());
    ros::param::set("/robot_description", robotDescription);
  }

  // Valid only after startServers, since client_ is null until then.
  std::vector<std::string> resourceNames() const
  {
    std::vector<std::string> names;
    for (const auto& info : client_->listResources())
      names.push_back(info.name);
    return names;
  }

  // Both stay null until startServers.
  std::unique_ptr<test_support::QlxCore> core_;
  std::unique_ptr<QLX::QLXClient> client_;
};

}  // namespace topic_maker_test

#endif
