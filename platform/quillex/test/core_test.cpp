/*
 * Tests the core server process from outside: the shared-memory objects it makes under /dev/shm,
 * how names map onto them, and their removal on clean stop or by a later core or fixture. They
 * also cover the prefix lock that keeps two cores apart, command-line handling and exit codes, and
 * the address it listens on. Cores run either as test_support::QlxCore fixtures or as QLX_CORE_BIN
 * child processes, and object names read from ResourceInfo or from shmEntriesStartingWith.
 */
#include <quillex/QLXClient.h>
#include <test_support/free_port.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using QLX::QLXClient;
using QLX::Resource;

// Object names start with '/', so this gives the entry's path in the shared-memory folder.
std::string shmPath(const std::string& objectName) { return "/dev/shm" + objectName; }

TEST(QlxCore, EachResourceIsAPrivateZeroFilledObject)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  client.createResource("/left_leg/ankle/Six_Axis_01", "float32", 12, 24, "big", "");
  client.createResource("/left_leg/ankle/Six_Axis_02", "float32", 36, 4, "big", "");

  std::vector<std::string> objects = core.objects();
  ASSERT_EQ(2u, objects.size());
  for (const auto& info : client.listResources())
  {
    SCOPED_TRACE(info.name);
    // Every object name begins with "/", the core's prefix and a '.'.
    EXPECT_EQ(0u, info.objectName.rfind("/" + core.prefix() + ".", 0)) << info.objectName;
    struct stat st;
    ASSERT_EQ(0, ::stat(shmPath(info.objectName).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Objects are readable and writable by the owner only.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    // The file size equals the resource size, 24 bytes for the first one, whatever the offset.
    EXPECT_EQ(info.size, st.st_size);
    Resource r(info);
    const auto* bytes = static_cast<const unsigned char*>(r.getPtr(Resource::READ));
    EXPECT_TRUE(std::all_of(bytes, bytes + info.size, [](unsigned char b) { return b == 0; }));
  }
}

// Whatever a name holds, its object is one entry of the shared-memory folder
// under the core's prefix, and distinct names get distinct objects.
TEST(QlxCore, HostileNamesStayInsideTheSharedMemoryFolder)
{
  const std::string canary = "qlx-escape-" + std::to_string(::getpid());
  // clang-format off
  const std::vector<std::string> names = {
    "../../../../tmp/" + canary,
    "/../../../tmp/" + canary,
    "..",
    ".",
    "/",
    "//",
    "/a/./b",
    "a/b",
    "a.b",
    "a%2Fb",
    "%",
    "a b",
    "\\..\\..\\x",
    "$(touch /tmp/" + canary + ")",
    "*",
    "\xc3\xa9t\xc3\xa9",
    "'quoted' \"name\"",
  };
  // clang-format on
  test_support::QlxCore core;
  QLXClient client(core.uri());
  std::set<std::string> objects;
  for (size_t i = 0; i < names.size(); ++i)
  {
    const std::string& name = names[i];
    SCOPED_TRACE("name '" + name + "'");
    Resource r = client.createResource(name, "int16", 0, 2, "big", "");
    const std::string& object = r.getInfo().objectName;
    EXPECT_EQ(0u, object.rfind("/" + core.prefix() + ".", 0)) << object;
    // No '/' after the leading one, so each object is a single entry directly in /dev/shm.
    EXPECT_EQ(std::string::npos, object.find('/', 1)) << object;
    objects.insert(object);
    struct stat st;
    EXPECT_EQ(0, ::stat(shmPath(object).c_str(), &st)) << object;

    // Writing i + 1 at byte 1 and reading it back through getResource shows the name leads to the
    // same object again. i + 1 stays below 256 for this list.
    static_cast<unsigned char*>(r.getPtr(Resource::WRITE))[1] = static_cast<unsigned char>(i + 1);
    Resource again = client.getResource(name);
    EXPECT_EQ(i + 1, static_cast<unsigned char*>(again.getPtr(Resource::READ))[1]);
  }
  EXPECT_EQ(names.size(), objects.size());
  EXPECT_EQ(names.size(), core.objects().size());
  struct stat st;
  // The canary file would exist if a name had escaped into /tmp or been run by a shell.
  EXPECT_NE(0, ::stat(("/tmp/" + canary).c_str(), &st));
}

TEST(QlxCore, StopSignalsRemoveEveryObject)
{
  for (int sig : { SIGTERM, SIGINT })
  {
    SCOPED_TRACE(strsignal(sig));
    test_support::QlxCore core;
    QLXClient client(core.uri());
    client.createResource("/a/one", "float64", 0, 8, "big", "");
    client.createResource("/a/two", "uint16", 0, 2, "big", "");
    ASSERT_EQ(2u, core.objects().size());

    // Both SIGTERM and SIGINT make the core exit with status 0 and remove all of its entries under
    // the prefix.
    int status = core.stop(sig);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(core.objects().empty());
    EXPECT_TRUE(test_support::shmEntriesStartingWith(core.prefix()).empty());
  }
}

TEST(QlxCore, ObjectsOfACoreThatDiedAreClearedByTheNextOnItsPrefix)
{
  // The killed core's fixture lives on: its leftovers are the next core's to clear.
  test_support::QlxCore dead;
  {
    QLXClient client(dead.uri());
    Resource r = client.createResource("/a/field", "int16", 0, 2, "big", "");
    static_cast<unsigned char*>(r.getPtr(Resource::WRITE))[0] = 0x55;
  }
  dead.stop(SIGKILL);
  EXPECT_EQ(1u, dead.objects().size());
  // A new fixture given the dead core's prefix starts with no objects, and recreating the name
  // yields a zero-filled object rather than the old one.
  test_support::QlxCore next(test_support::QlxCore::Options{ true, dead.prefix(), "" });
  EXPECT_TRUE(next.objects().empty());
  QLXClient client(next.uri());
  Resource r = client.createResource("/a/field", "int16", 0, 2, "big", "");
  EXPECT_EQ(0, static_cast<unsigned char*>(r.getPtr(Resource::READ))[0]);
}

// The prefix's lock and objects, by their exact names.
std::vector<std::string> objectsUnder(const std::string& prefix)
{
  std::vector<std::string> out;
  for (const std::string& entry : test_support::shmEntriesStartingWith(prefix))
    if (entry == prefix || entry.compare(0, prefix.size() + 1, prefix + ".") == 0)
      out.push_back(entry);
  return out;
}

// EXPECT_FATAL_FAILURE's statement cannot use local variables, so the killed prefix is passed out
// through this global.
std::string g_killedPrefix;

// Kills its core, which leaves its lock and object behind, then fails.
void killTheCoreAndFail()
{
  test_support::QlxCore core;
  g_killedPrefix = core.prefix();
  QLXClient(core.uri()).createResource("/a/field", "int16", 0, 2, "big", "");
  core.stop(SIGKILL);
  // Two entries after the kill: the exact-prefix entry and the one object.
  ASSERT_EQ(2u, objectsUnder(g_killedPrefix).size());
  FAIL() << "failed with its core killed";
}

// A test that kills its core and then fails leaves nothing of the core in
// /dev/shm: the fixture removes it.
TEST(QlxCore, AKilledCoresObjectsAreRemovedWithItsFixtureAlsoWhenTheTestFails)
{
  // FAIL returns from the helper, destroying its fixture before the check below.
  EXPECT_FATAL_FAILURE(killTheCoreAndFail(), "failed with its core killed");
  EXPECT_EQ(std::vector<std::string>(), objectsUnder(g_killedPrefix));
}

TEST(QlxCore, ASecondCoreOnAPrefixInUseRefusesToStart)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  client.createResource("/a/kept", "int16", 0, 2, "big", "");

  auto second = test_support::run(
      { QLX_CORE_BIN, "--port", std::to_string(test_support::freePort()), "--prefix", core.prefix() }, 20);
  // The second core exits with 1 and names the prefix conflict, and the first core's object and
  // lookup stay intact.
  EXPECT_EQ(1, second.exitCode);
  EXPECT_NE(std::string::npos, second.err.find("another QLXCore already uses the object prefix")) << second.err;
  EXPECT_EQ(1u, core.objects().size());
  EXPECT_NO_THROW(client.getResource("/a/kept"));
}

TEST(QlxCore, APortInUseFailsWithAMessage)
{
  test_support::QlxCore core;
  // A different prefix makes the port the only conflict.
  auto second = test_support::run(
      { QLX_CORE_BIN, "--port", std::to_string(core.port()), "--prefix", core.prefix() + "-other" }, 20);
  EXPECT_EQ(1, second.exitCode);
  EXPECT_NE(std::string::npos, second.err.find("cannot listen on 127.0.0.1 port")) << second.err;
  EXPECT_TRUE(QLXClient(core.uri()).alive());
}

TEST(QlxCore, CommandLine)
{
  struct Case
  {
    std::vector<std::string> args;
    int exitCode;
    std::string text;  // in stdout for 0, else in stderr
  };
  // clang-format off
  const std::vector<Case> cases = {
    { { "--help" }, 0, "--bind ADDRESS" },
    { { "--port" }, 2, "--port needs" },
    { { "--port", "0" }, 2, "--port needs" },
    { { "--port", "65536" }, 2, "--port needs" },
    { { "--port", "12a" }, 2, "--port needs" },
    { { "--prefix", "../x" }, 2, "--prefix needs" },
    { { "--prefix", "a.b" }, 2, "--prefix needs" },
    { { "--prefix", "" }, 2, "--prefix needs" },
    { { "--verbose" }, 2, "unknown argument '--verbose'" },
    { { "--port", std::to_string(test_support::freePort()), "--bind", "localhost" }, 1, "not a numeric IP address" },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    std::vector<std::string> argv{ QLX_CORE_BIN };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    auto result = test_support::run(argv, 20);
    EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
    // Exit code 0 is expected to print to stdout, and 2 (bad arguments) or 1 (runtime failure) to
    // stderr. Per the cases, --port accepts 1 to 65535 only, and --prefix refuses empty text, '.'
    // and '/'.
    const std::string& where = c.exitCode == 0 ? result.out : result.err;
    EXPECT_NE(std::string::npos, where.find(c.text)) << where;
  }
}

// roslaunch appends __name:=, __log:= and remappings to every node's command
// line; the server starts with them and stops cleanly.
TEST(QlxCore, StartsWithRoslaunchArguments)
{
  test_support::TempDir dir;
  int port = test_support::freePort();
  std::string prefix = "qlxtest-launch-" + std::to_string(::getpid());
  test_support::ChildProcess core({ QLX_CORE_BIN, "--port", std::to_string(port), "--prefix", prefix,
                                    "__name:=qlx_core", "__log:=" + dir.path() + "/qlx_core.log", "from:=to" },
                                  dir.path() + "/core.log");
  QLXClient client("http://127.0.0.1:" + std::to_string(port));
  // Polls up to 500 times at 10 ms while the process still runs, so a core that exits early ends
  // the wait at once.
  for (int i = 0; i < 500 && core.running() && !client.alive(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(client.alive());
  EXPECT_EQ(0, core.stop());
}

TEST(QlxCore, ListensOnlyWhereItIsBound)
{
  test_support::TempDir dir;
  int port = test_support::freePort();
  std::string prefix = "qlxtest-bind-" + std::to_string(::getpid());
  test_support::ChildProcess core(
      { QLX_CORE_BIN, "--port", std::to_string(port), "--bind", "127.0.0.2", "--prefix", prefix },
      dir.path() + "/core.log");
  QLXClient there("http://127.0.0.2:" + std::to_string(port));
  for (int i = 0; i < 500 && core.running() && !there.alive(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(there.alive());
  EXPECT_FALSE(QLXClient("http://127.0.0.1:" + std::to_string(port)).alive());
  core.stop();
  // A clean stop also leaves no entries under this prefix.
  EXPECT_TRUE(test_support::shmEntriesStartingWith(prefix).empty());
}

}  // namespace
