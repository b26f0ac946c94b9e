// The program's command line and the core it reaches.
#include "topic_maker_fixture.h"

#include <test_support/free_port.h>
#include <test_support/logger_services.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace topic_maker_test
{
namespace
{
// roslaunch appends its remapping arguments; they must not break the options.
TEST_F(TopicMakerTest, RosArgumentsOnTheCommandLineAreLeftToRos)
{
  PackageRoot root;
  root.add("cfg", "remap.yaml", remapEntry("g", "e", "cfg", "/s.yaml"));
  root.add("cfg", "s.yaml", "- {name: A, offset: 0, type: float}\n");
  startServers(description("cfg", "/remap.yaml"));
  test_support::TempDir logs("topic-maker-log");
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
  auto r = runMaker({ "--qlxUri", core_->uri() });
  EXPECT_EQ(0, r.exitCode) << report(r);
  EXPECT_NO_THROW(client_->getResourceInfo("/g/e/A"));
}

// Without a core, the run ends before it needs a ROS master.
TEST_F(TopicMakerTest, CoreNotAliveFailsWithoutNeedingAMaster)
{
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
  auto r = runMaker({ "--qlxUri", "ftp://127.0.0.1:1" });
  EXPECT_EQ(1, r.exitCode) << report(r);
  EXPECT_EQ(std::vector<std::string>{ errorLine(kMain, transportText) }, lines(r.err));
}

TEST_F(TopicMakerTest, HelpPrintsTheOptionsAndDoesNothingElse)
{
  // Neither a master nor a core is there.
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  ::setenv("QLX_CORE_URI", "http://127.0.0.1:11999", 1);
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
  // roscpp's own logger listing goes through tamo_logger_services'.
  EXPECT_EQ("libtamo_logger_services.so", test_support::loggerListingLibrary(QLX_TOPIC_MAKER));
}

TEST_F(TopicMakerTest, UnknownOptionFailsWithStatusOne)
{
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  auto r = runMaker({ "--bogus" });
  EXPECT_EQ(1, r.exitCode) << report(r);
  EXPECT_NE(std::string::npos, r.err.find("bogus")) << r.err;
  EXPECT_EQ("", r.out);
}

// A node name, namespace or remapping that ROS refuses ends the run with
// status 1 and ROS's reason, before a master or a core is needed.
TEST_F(TopicMakerTest, InvalidRosArgumentsFailWithStatusOne)
{
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  struct Case
  {
    std::string arg;
    std::string reason;
  };
  const Case cases[] = {
    { "__name:=bad/name", "Invalid node name [bad/name]: node names cannot contain /" },
    { "__name:=1abc", "Character [1] is not valid as the first character" },
    { "__ns:=a b", "Namespace [/a b] is invalid: " },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.arg);
    auto r = runMaker({ c.arg });
    EXPECT_EQ(1, r.exitCode) << report(r);
    EXPECT_NE(std::string::npos, r.err.find(errorLine(kMain, "Invalid ROS argument: " + c.reason))) << r.err;
  }
}

std::string fileText(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the topic maker and signals it once its output holds `cue`; its
// exit status (-1 when it did not end by itself) and its output.
std::pair<int, std::string> stopOnCue(int sig, const std::string& cue)
{
  test_support::TempDir dir("topic-maker-stop");
  const std::string output = dir.path() + "/output";
  test_support::ChildProcess child({ QLX_TOPIC_MAKER }, output);
  // A guard only: a cue that never comes fails the checks after it.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child.running() && fileText(output).find(cue) == std::string::npos && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  child.signal(sig);
  if (!child.wait(60.0) || !WIFEXITED(child.status()))
    return { -1, fileText(output) };
  return { WEXITSTATUS(child.status()), fileText(output) };
}

// A stop is a stop: SIGINT or SIGTERM while the run waits for the ROS master,
// or while it creates topics, ends it with status 0 and no error or warning
// of its own; the topics created before it stay.
TEST_F(TopicMakerTest, AStopEndsTheRunWithStatusZeroAndNoErrorLine)
{
  PackageRoot root;
  std::string schedule;
  std::vector<std::string> topics;
  for (int i = 0; i < 3000; ++i)
  {
    schedule += "- {name: F" + std::to_string(i) + ", offset: 0, type: float}\n";
    topics.push_back("/g/e/F" + std::to_string(i));
  }
  root.add("cfg", "remap.yaml", remapEntry("g", "e", "cfg", "/s.yaml"));
  root.add("cfg", "s.yaml", schedule);
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::freePort());
  for (int sig : { SIGINT, SIGTERM })
  {
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE(name);
    startServers(description("cfg", "/remap.yaml"));
    const std::string master = std::getenv("ROS_MASTER_URI");
    const std::string stopped =
        "INFO " + kMain + ": qlx_topic_maker stopped by " + name + "; topics created before the stop stay.";

    // Waiting for a master that is not there (roscpp says it retries).
    ::setenv("ROS_MASTER_URI", nowhere.c_str(), 1);
    auto [status, output] = stopOnCue(sig, "Failed to contact master");
    ::setenv("ROS_MASTER_URI", master.c_str(), 1);
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(hasLine(output, stopped)) << output;
    for (const auto& line : lines(output))
    {
      if (line.find("Failed to contact master") == std::string::npos)
      {
        EXPECT_TRUE(line.rfind("ERROR", 0) != 0 && line.find("[ERROR]") == std::string::npos &&
                    line.rfind("WARN", 0) != 0 && line.find("[ WARN]") == std::string::npos)
            << line;
      }
    }
    EXPECT_TRUE(resourceNames().empty());

    // Between topics: those made before the stop are the schedule's first.
    std::tie(status, output) = stopOnCue(sig, "Creating topic");
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(linesStartingWith(output, "ERROR").empty() && linesStartingWith(output, "WARN").empty()) << output;
    const auto made = resourceNames();
    const std::set<std::string> first(topics.begin(), topics.begin() + std::min(made.size(), topics.size()));
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()), first);
    if (!hasLine(output, stopped))
    {
      EXPECT_EQ(made.size(), topics.size()) << "neither stopped nor complete";
    }
  }
}

// True once the process blocks or catches SIGINT (its status in /proc).
bool takesSigint(pid_t pid)
{
  std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
  unsigned long long taken = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0)
      taken |= std::stoull(line.substr(7), nullptr, 16);
  return (taken & (1ull << (SIGINT - 1))) != 0;
}

// A stop from the moment the program takes signals at all ends the run with
// status 0 (the run would then wait for a ROS master that is not there).
TEST_F(TopicMakerTest, AStopAsSoonAsItTakesSignalsEndsTheRunWithStatusZero)
{
  test_support::QlxCore core;
  ::setenv("QLX_CORE_URI", core.uri().c_str(), 1);
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  for (int sig : { SIGINT, SIGTERM })
  {
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE(name);
    test_support::TempDir dir("topic-maker-early");
    const std::string output = dir.path() + "/output";
    test_support::ChildProcess child({ QLX_TOPIC_MAKER }, output);
    while (child.running() && !takesSigint(child.pid()))
    {
    }
    child.signal(sig);
    ASSERT_TRUE(child.wait(60.0));
    ASSERT_TRUE(WIFEXITED(child.status())) << "ended by signal " << WTERMSIG(child.status());
    EXPECT_EQ(0, WEXITSTATUS(child.status())) << fileText(output);
    EXPECT_TRUE(hasLine(fileText(output), "INFO " + kMain + ": qlx_topic_maker stopped by " + name +
                                              "; topics created before the stop stay."))
        << fileText(output);
  }
}

// While it creates topics, the topic maker answers the logger services of
// rqt_logger_level, and its run then ends as usual.
TEST_F(TopicMakerTest, AnswersTheLoggerServicesWhileItCreatesTopics)
{
  PackageRoot root;
  std::string schedule;
  const int count = 3000;
  for (int i = 0; i < count; ++i)
    schedule += "- {name: F" + std::to_string(i) + ", offset: 0, type: float}\n";
  root.add("cfg", "remap.yaml", remapEntry("g", "e", "cfg", "/s.yaml"));
  root.add("cfg", "s.yaml", schedule);
  startServers(description("cfg", "/remap.yaml"));

  test_support::TempDir dir("topic-maker-loggers");
  const std::string output = dir.path() + "/output";
  test_support::ChildProcess child({ QLX_TOPIC_MAKER }, output);
  while (child.running() && fileText(output).find("Creating topic") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ("", test_support::useLoggerServices("/shm_topic_maker")) << fileText(output);
  EXPECT_LT(resourceNames().size(), static_cast<std::size_t>(count)) << "the calls came after the topics were made";
  ASSERT_TRUE(child.wait(60.0));
  ASSERT_TRUE(WIFEXITED(child.status())) << fileText(output);
  EXPECT_EQ(0, WEXITSTATUS(child.status())) << fileText(output);
  EXPECT_TRUE(hasLine(fileText(output), kSucceeded)) << fileText(output);
  EXPECT_EQ(static_cast<std::size_t>(count), resourceNames().size());
}

// Calls that come from before the topic maker starts, and while it ends,
// leave its runs whole.
TEST_F(TopicMakerTest, LoggerCallsFromItsFirstMomentLeaveTheRunWhole)
{
  PackageRoot root;
  root.add("cfg", "remap.yaml", remapEntry("g", "e", "cfg", "/s.yaml"));
  root.add("cfg", "s.yaml", "- {name: F, offset: 0, type: float}\n");
  test_support::processRosMaster("qlx_topic_maker_test");
  test_support::LoggerPoller poller("/shm_topic_maker");
  for (int round = 0; round < 6; ++round)
  {
    SCOPED_TRACE(round);
    startServers(description("cfg", "/remap.yaml"));
    auto r = runMaker();
    EXPECT_EQ(0, r.exitCode) << report(r);
    EXPECT_TRUE(hasLine(r.err, kSucceeded)) << report(r);
  }
  EXPECT_GT(poller.answered(), 0);
}

}  // namespace
}  // namespace topic_maker_test
