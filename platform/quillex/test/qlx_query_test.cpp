// qlx_query against a real QLXCore.
#include <test_support/free_port.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>

#include <quillex/QLXClient.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs the qlx_query binary whose path comes from QLX_QUERY with the given arguments appended,
// passing 30.0 to test_support::run as its limit, and returns its exit code and captured output.
test_support::RunResult query(const std::vector<std::string>& args)
{
  std::vector<std::string> argv{ QLX_QUERY };
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run(argv, 30.0);
}

// Builds the failure message for an assertion; no newline goes between stdout and the "--- stderr"
// marker, so the layout reads well only when stdout ends in one.
std::string report(const test_support::RunResult& r)
{
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Maps the named resource from the description the core returns and copies the bytes into its
// write view; memcpy does not check the length, so bytes must not be longer than the resource's
// size.
void store(const QLX::QLXClient& client, const std::string& name, const std::vector<unsigned char>& bytes)
{
  QLX::Resource resource(client.getResourceInfo(name));
  std::memcpy(resource.getPtr(QLX::Resource::WRITE), bytes.data(), bytes.size());
}

// No --uri is passed, so the tool has to reach this core without being told where it is.
TEST(QlxQuery, ListsEveryResourceWithTypeOffsetSizeAndOrder)
{
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  client.createResource("/trunk/left_actuator/EncPosOffset_m", "float32", 32, 4, "big", "");
  client.createResource("/a/b", "uint16", 0, 6, "little", "three words");

  auto r = query({ "list" });
  ASSERT_EQ(0, r.exitCode) << report(r);
  // Rows are sorted by name, the reverse of the order they were created in. NAME is padded to the
  // longest name plus two spaces. The description "three words" does not appear in the listing.
  EXPECT_EQ(
      "NAME                                 TYPE     OFFSET    SIZE  ORDER\n"
      "/a/b                                 uint16        0       6  little\n"
      "/trunk/left_actuator/EncPosOffset_m  float32      32       4  big\n"
      "2 resources\n",
      r.out);
  EXPECT_EQ("", r.err);
}

TEST(QlxQuery, ListsAnEmptyCore)
{
  test_support::QlxCore core;
  auto r = query({ "--uri", core.uri(), "list" });
  ASSERT_EQ(0, r.exitCode) << report(r);
  // With no names to measure, the NAME column is only as wide as its heading plus two spaces.
  EXPECT_EQ("NAME  TYPE     OFFSET    SIZE  ORDER\n0 resources\n", r.out);
}

// roslaunch appends these to every node's command line.
TEST(QlxQuery, IgnoresRoslaunchArguments)
{
  test_support::QlxCore core;
  // "a:=b" shows that any argument of the NAME:=VALUE form is skipped, not only the ones starting
  // with "__"; the log path does not exist and the run still succeeds.
  auto r = query({ "--uri", core.uri(), "list", "__name:=query", "__log:=/nonexistent/query.log", "a:=b" });
  ASSERT_EQ(0, r.exitCode) << report(r);
  EXPECT_EQ("NAME  TYPE     OFFSET    SIZE  ORDER\n0 resources\n", r.out);
}

// Each element type decoded from its bytes in the resource's byte order.
TEST(QlxQuery, ReadsValuesByTypeAndByteOrder)
{
  // size is the resource's byte count and may hold several elements: the last row's 6 bytes of
  // uint16 are shown as three values separated by spaces.
  struct Row
  {
    std::string type;
    int size;
    std::string order;
    std::vector<unsigned char> bytes;
    std::string shown;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "float32", 4, "big", { 0x3f, 0xc0, 0x00, 0x00 }, "1.5" },
    { "float32", 4, "little", { 0x00, 0x00, 0xc0, 0x3f }, "1.5" },
    { "float32", 4, "big", { 0x3d, 0xcc, 0xcc, 0xcd }, "0.100000001" },
    { "float64", 8, "big", { 0xbf, 0xd0, 0, 0, 0, 0, 0, 0 }, "-0.25" },
    { "int32", 4, "big", { 0xff, 0xff, 0xff, 0xf9 }, "-7" },
    { "uint32", 4, "big", { 0xee, 0x6b, 0x28, 0x00 }, "4000000000" },
    { "int16", 2, "big", { 0xff, 0xfe }, "-2" },
    { "int16", 2, "little", { 0xfe, 0xff }, "-2" },
    { "uint16", 2, "big", { 0x00, 0x01 }, "1" },
    { "uint16", 6, "big", { 0x00, 0x01, 0x00, 0x02, 0xff, 0xff }, "1 2 65535" },
  };
  // clang-format on
  test_support::QlxCore core;
  QLX::QLXClient client(core.uri());
  for (size_t i = 0; i < rows.size(); ++i)
  {
    const Row& row = rows[i];
    // Every row gets its own name because all rows share one core.
    const std::string name = "/values/" + std::to_string(i);
    SCOPED_TRACE(name + " " + row.type + " " + row.order);
    client.createResource(name, row.type, 0, row.size, row.order, "");
    store(client, name, row.bytes);
    auto r = query({ "read", name });
    EXPECT_EQ(0, r.exitCode) << report(r);
    // The expected format is "NAME = VALUES (TYPE, ORDER)" followed by a newline.
    EXPECT_EQ(name + " = " + row.shown + " (" + row.type + ", " + row.order + ")\n", r.out);
  }
}

TEST(QlxQuery, FailuresSayWhatIsWrong)
{
  test_support::QlxCore core;
  // A port that test_support::freePort reports as free, so nothing is expected to answer there.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::freePort());

  // A missing resource gives exit 1, an error that names the resource, and nothing on stdout.
  auto missing = query({ "read", "/no/such" });
  EXPECT_EQ(1, missing.exitCode) << report(missing);
  EXPECT_NE(std::string::npos, missing.err.find("/no/such")) << missing.err;
  EXPECT_EQ("", missing.out);

  auto down = query({ "--uri", nowhere, "list" });
  EXPECT_EQ(1, down.exitCode) << report(down);
  EXPECT_EQ("qlx_query: no QLXCore answers at " + nowhere + "; start QLXCore or pass --uri\n", down.err);

  // Each of these is a usage error with exit 2: no command, read without a name, list with an
  // extra word, write, --uri without a value, and an unknown option.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, { "read" }, { "list", "extra" }, { "write", "/a" }, { "--uri" }, { "--bogus", "list" } })
  {
    auto usage = query(args);
    EXPECT_EQ(2, usage.exitCode) << report(usage);
    EXPECT_NE(std::string::npos, usage.err.find("Usage: qlx_query")) << usage.err;
  }

  auto help = query({ "--help" });
  EXPECT_EQ(0, help.exitCode);
  // find returning 0 means the usage text starts stdout, and --help counts as success, not as a
  // usage error.
  EXPECT_EQ(0u, help.out.find("Usage: qlx_query")) << help.out;
}

}  // namespace
