// The program's command line and the core it reaches.
#include "topic_maker_fixture.h"

#include <test_support/free_port.h>

#include <string>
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
}

TEST_F(TopicMakerTest, UnknownOptionFailsWithStatusOne)
{
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  auto r = runMaker({ "--bogus" });
  EXPECT_EQ(1, r.exitCode) << report(r);
  EXPECT_NE(std::string::npos, r.err.find("bogus")) << r.err;
  EXPECT_EQ("", r.out);
}

}  // namespace
}  // namespace topic_maker_test
