/*
 * Checks the process helpers: run's captured output, exit status and timeout, ChildProcess
 * stopping and reaping its child, TempDir removal, and freePort's range, uniqueness and lock
 * files.
 */
#include <test_support/free_port.h>
#include <test_support/process.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using test_support::run;

TEST(Run, CollectsOutputAndExitStatus)
{
  struct Case
  {
    std::vector<std::string> argv;
    int exitCode;
    std::string out;
    std::string err;
  };
  // A shell that kills itself with SIGTERM is reported as 128 plus the signal number.
  const Case cases[] = {
    { { "sh", "-c", "echo out; echo err >&2; exit 3" }, 3, "out\n", "err\n" },
    { { "true" }, 0, "", "" },
    { { "sh", "-c", "kill -TERM $$" }, 128 + SIGTERM, "", "" },
  };
  for (const auto& c : cases)
  {
    auto r = run(c.argv);
    EXPECT_EQ(c.exitCode, r.exitCode) << c.argv.back();
    EXPECT_EQ(c.out, r.out) << c.argv.back();
    EXPECT_EQ(c.err, r.err) << c.argv.back();
  }
}

TEST(Run, KillsAProgramThatOutlivesItsTimeout)
{
  // After 0.3 s the sleep is killed, and a timed-out run reports exitCode -1.
  auto r = run({ "sleep", "30" }, 0.3);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(-1, r.exitCode);
}

TEST(ChildProcess, StopReapsTheChild)
{
  test_support::ChildProcess child({ "sleep", "30" });
  pid_t pid = child.pid();
  ASSERT_TRUE(child.running());
  // stop with its defaults ends the sleep by a signal. kill(pid, 0) then failing shows the child
  // was reaped, since an unreaped zombie would still answer.
  int status = child.stop();
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(-1, ::kill(pid, 0));
}

TEST(TempDir, IsRemovedWithItsContents)
{
  std::string path;
  {
    test_support::TempDir dir;
    path = dir.path();
    std::ofstream(path + "/file") << "x";
    ASSERT_TRUE(std::filesystem::exists(path + "/file"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FreePort, NothingListensThereAndNoPortIsHandedOutTwice)
{
  std::set<int> seen;
  for (int i = 0; i < 20; ++i)
  {
    // Each of 20 ports must lie in 20000 to 32000, have no listener, and differ from every earlier
    // one.
    int port = test_support::freePort();
    EXPECT_GE(port, 20000);
    EXPECT_LE(port, 32000);
    EXPECT_FALSE(test_support::portAnswers(port));
    EXPECT_TRUE(seen.insert(port).second) << port;
  }
}

// Another process on the machine never gets a port this one holds.
TEST(FreePort, HeldPortsAreRefusedToOtherProcesses)
{
  int port = test_support::freePort();
  std::string lock = "/tmp/tamo-test-ports/" + std::to_string(port) + ".lock";
  // flock --nonblock exits nonzero because this process still holds the port's lock file.
  auto r = test_support::run({ "flock", "--nonblock", lock, "true" });
  EXPECT_NE(0, r.exitCode);
}
