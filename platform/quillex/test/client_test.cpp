/*
 * Exercises QLXClient end to end against a live core started by test_support::QlxCore, which most
 * tests create as a local and reach through core.uri(). The tests check creation, lookup, listing
 * and abstract info, and that bytes written through a Resource mapping appear in other processes
 * and clients. They also check URI parsing and how each failure surfaces: core refusals throw
 * QLXException, while transport failures throw girerr::error. SilentListener stands in for a
 * server that accepts connections but never answers, for the timeout and ping tests.
 */
#include <quillex/QLXClient.h>
#include <test_support/free_port.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>

#include <xmlrpc-c/girerr.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using QLX::QLXClient;
using QLX::QLXException;
using QLX::Resource;

// Two lowercase hex digits per byte, in memory order; buf holds the two digits and the terminating
// NUL. Example: bytes {0x3f, 0xf0} give "3ff0".
std::string hexOf(const void* p, size_t n)
{
  std::string out;
  char buf[3];
  for (size_t i = 0; i < n; ++i)
  {
    std::snprintf(buf, sizeof(buf), "%02x", static_cast<const unsigned char*>(p)[i]);
    out += buf;
  }
  return out;
}

TEST(QlxClient, CreatingAnExistingNameThrowsAndKeepsTheFirst)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  Resource first = client.createResource("/left_leg/ankle/JointAPS_Angle_Rad", "float64", 0, 8, "big", "angle");
  // Marks the first object so the later read shows the refused creations left both its bytes and
  // its info untouched.
  static_cast<unsigned char*>(first.getPtr(Resource::WRITE))[0] = 0x42;

  EXPECT_THROW(client.createResource("/left_leg/ankle/JointAPS_Angle_Rad", "float64", 0, 8, "big", "angle"),
               QLXException);
  // Another type or size does not make it a new resource either.
  EXPECT_THROW(client.createResource("/left_leg/ankle/JointAPS_Angle_Rad", "int16", 4, 2, "big", ""), QLXException);

  QLX::ResourceInfo info = client.getResourceInfo("/left_leg/ankle/JointAPS_Angle_Rad");
  EXPECT_EQ("float64", info.type);
  EXPECT_EQ("angle", info.description);
  // A fresh getResource reaches the same object as first, since the marked byte is read back.
  EXPECT_EQ(0x42, static_cast<unsigned char*>(client.getResource(info.name).getPtr(Resource::READ))[0]);
}

TEST(QlxClient, ResourceInfoReportsWhatWasCreated)
{
  struct Case
  {
    const char* name;
    const char* type;
    int offset;
    int size;
    const char* byteOrder;
    const char* description;
  };
  // Offsets differ from zero and sizes span several elements, e.g. 64 bytes of int32, so the info
  // must echo the arguments rather than derive them.
  const Case cases[] = {
    { "/left_leg/ankle/Six_Axis_01", "float32", 12, 4, "big", "" },
    { "/sim/trigger/update_trigger", "int16", 0, 2, "big", "step trigger" },
    { "/node/StatReg1", "uint16", 6, 2, "big", "status register" },
    { "/node/Block", "int32", 3, 64, "little", "an array of int32" },
    { "/node/Count", "uint32", 0, 4, "big", "" },
    { "/node/Position", "float64", 100, 8, "big", "" },
  };
  test_support::QlxCore core;
  QLXClient client(core.uri());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    client.createResource(c.name, c.type, c.offset, c.size, c.byteOrder, c.description);
    QLX::ResourceInfo info = client.getResourceInfo(c.name);
    EXPECT_EQ(c.name, info.name);
    EXPECT_EQ(c.type, info.type);
    EXPECT_EQ(c.offset, info.offset);
    EXPECT_EQ(c.size, info.size);
    EXPECT_EQ(c.byteOrder, info.byteOrder);
    EXPECT_EQ(c.description, info.description);
    EXPECT_TRUE(info.abstractInfo.empty());
    // The offset places nothing: the whole size is mapped from byte 0, zero-filled.
    EXPECT_EQ(c.size, info.objectSize);
    Resource r(info);
    // Every byte reads as zero, so two '0' hex digits per byte, e.g. 16 for the 8-byte float64.
    EXPECT_EQ(std::string(2 * c.size, '0'), hexOf(r.getPtr(Resource::READ), c.size));
  }
}

TEST(QlxClient, AbstractInfoIsStoredWithTheResource)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  client.createResource("/left_leg/ankle/StatReg1", "uint16", 0, 2, "big", "");
  client.setAbstractInfo("/left_leg/ankle/StatReg1", "module", "strenda_registers");
  client.setAbstractInfo("/left_leg/ankle/StatReg1", "type", "StatReg1");
  // A second set of the same key replaces the value, so the map ends with two entries, not three.
  client.setAbstractInfo("/left_leg/ankle/StatReg1", "type", "StatReg2");  // replaces

  QLX::ResourceInfo info = client.getResourceInfo("/left_leg/ankle/StatReg1");
  std::map<std::string, std::string> expected{ { "module", "strenda_registers" }, { "type", "StatReg2" } };
  EXPECT_EQ(expected, info.abstractInfo);

  Resource r = client.getResource("/left_leg/ankle/StatReg1");
  EXPECT_EQ("strenda_registers", r.getAbstractInfo("module"));
  EXPECT_EQ("StatReg2", r.getAbstractInfo("type"));
  EXPECT_THROW(r.getAbstractInfo("missing"), QLXException);
  // An empty key is refused by the core.
  EXPECT_THROW(client.setAbstractInfo("/left_leg/ankle/StatReg1", "", "x"), QLXException);
}

TEST(QlxClient, MissingNamesThrowQlxException)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  client.createResource("/a/present", "int16", 0, 2, "big", "");
  EXPECT_THROW(client.getResource("/a/absent"), QLXException);
  EXPECT_THROW(client.getResourceInfo("/a/absent"), QLXException);
  EXPECT_THROW(client.setAbstractInfo("/a/absent", "module", "m"), QLXException);
  // A trailing slash makes a different name, so "/a/present/" is not found.
  EXPECT_THROW(client.getResourceInfo("/a/present/"), QLXException);
  EXPECT_THROW(client.getResourceInfo(""), QLXException);
  // A name that is not valid UTF-8 is looked up like any other and fails as missing.
  EXPECT_THROW(client.getResourceInfo("/a/\xff"), QLXException);
}

TEST(QlxClient, RefusedArgumentsThrowWithTheReason)
{
  struct Case
  {
    std::string name;
    std::string type;
    int offset;
    int size;
    std::string byteOrder;
    std::string reason;  // part of the fault text
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "", "float64", 0, 8, "big", "empty" },
    { "/a/b", "double", 0, 8, "big", "unknown element type 'double'" },
    { "/a/b", "float", 0, 4, "big", "unknown element type" },
    { "/a/b", "", 0, 4, "big", "unknown element type" },
    { "/a/b", "float64", 0, 0, "big", "not positive" },
    { "/a/b", "float64", 0, -8, "big", "not positive" },
    { "/a/b", "float64", 0, 4, "big", "does not hold one float64" },
    { "/a/b", "int32", 0, 3, "big", "does not hold one int32" },
    { "/a/b", "int16", -1, 2, "big", "offset -1 is negative" },
    { "/a/b", "int16", 0, 2, "middle", "byte order" },
    { "/a/\nb", "int16", 0, 2, "big", "control character" },
    { "/a/\x7f", "int16", 0, 2, "big", "control character" },
    { "/a/\x01", "int16", 0, 2, "big", "control character" },
    { "/a/\xff\xfe", "int16", 0, 2, "big", "not valid UTF-8" },
    { "/a/\xc0\xaf", "int16", 0, 2, "big", "not valid UTF-8" },  // overlong "/"
    { "/a/\xe2\x82", "int16", 0, 2, "big", "not valid UTF-8" },  // cut short
    { std::string(201, 'x'), "int16", 0, 2, "big", "longer than" },
    { std::string(100, '.'), "int16", 0, 2, "big", "too long once encoded" },
  };
  // clang-format on
  test_support::QlxCore core;
  QLXClient client(core.uri());
  for (const Case& c : cases)
  {
    SCOPED_TRACE("name '" + c.name + "' type '" + c.type + "' size " + std::to_string(c.size));
    try
    {
      client.createResource(c.name, c.type, c.offset, c.size, c.byteOrder, "");
      ADD_FAILURE() << "created";
    }
    catch (const QLXException& e)
    {
      // Only a substring of the fault text is compared, so the wording around the reason may
      // change.
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.reason)) << e.what();
    }
  }
  // No refusal leaves a resource or a shared-memory object behind.
  EXPECT_TRUE(client.listResources().empty());
  EXPECT_TRUE(core.objects().empty());
  // A refused name stays free.
  EXPECT_NO_THROW(client.createResource("/a/b", "int16", 0, 2, "big", ""));
}

TEST(QlxClient, ListsEveryResourceByName)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  EXPECT_TRUE(client.listResources().empty());
  client.createResource("/z/last", "uint16", 2, 2, "big", "z");
  client.createResource("/a/first", "float32", 0, 8, "big", "a");
  client.setAbstractInfo("/a/first", "module", "m");

  std::vector<QLX::ResourceInfo> all = client.listResources();
  ASSERT_EQ(2u, all.size());
  // The list is ordered by name, not by creation: "/a/first" comes first though it was created
  // second.
  EXPECT_EQ("/a/first", all[0].name);
  EXPECT_EQ("float32", all[0].type);
  EXPECT_EQ(8, all[0].size);
  EXPECT_EQ("m", all[0].abstractInfo.at("module"));
  EXPECT_EQ("/z/last", all[1].name);
  EXPECT_EQ(2, all[1].offset);
  // Each entry is enough to map the resource.
  for (const auto& info : all)
    EXPECT_NO_THROW(Resource{ info });
}

TEST(QlxClient, ListsACoreWhoseListingIsLargerThanXmlRpcsDefaultLimit)
{
  // About 760 bytes of answer per resource: 1,000 pass xmlrpc-c's 512 KiB.
  test_support::QlxCore core;
  QLXClient client(core.uri());
  char name[64];
  for (int i = 0; i < 1000; ++i)
  {
    // i / 40 puts 40 fields under each node. For i = 999 the name is "/robot/node_24/Field_0999",
    // which is also the last one by name.
    std::snprintf(name, sizeof(name), "/robot/node_%02d/Field_%04d", i / 40, i);
    client.createResource(name, "float64", 0, 8, "big", "");
  }
  std::vector<QLX::ResourceInfo> all = client.listResources();
  ASSERT_EQ(1000u, all.size());
  EXPECT_EQ("/robot/node_24/Field_0999", all.back().name);
}

TEST(QlxClient, BytesWrittenInOneProcessAreSeenInAnother)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  Resource mine = client.createResource("/right_leg/ankle/JointAPS_Angle_Rad", "float64", 0, 8, "big", "");
  const unsigned char bytes[8] = { 0x3f, 0xf0, 0, 0, 0, 0, 0, 1 };
  std::memcpy(mine.getPtr(Resource::WRITE), bytes, 8);

  // QLX_PEER is a separate program: "read NAME SIZE" prints the bytes in hex with a newline, and
  // "write NAME HEX" stores them. 20 is the run limit passed to test_support::run.
  auto read = test_support::run({ QLX_PEER, core.uri(), "read", "/right_leg/ankle/JointAPS_Angle_Rad", "8" }, 20);
  ASSERT_EQ(0, read.exitCode) << read.err;
  EXPECT_EQ("3ff0000000000001\n", read.out);

  auto write = test_support::run(
      { QLX_PEER, core.uri(), "write", "/right_leg/ankle/JointAPS_Angle_Rad", "c000deadbeef0102" }, 20);
  ASSERT_EQ(0, write.exitCode) << write.err;
  // The peer's write shows through this process's own mapping without mapping it again.
  EXPECT_EQ("c000deadbeef0102", hexOf(mine.getPtr(Resource::READ), 8));

  auto missing = test_support::run({ QLX_PEER, core.uri(), "read", "/nothing/here", "2" }, 20);
  // A missing name makes the peer exit with 1 and name the resource on stderr.
  EXPECT_EQ(1, missing.exitCode);
  EXPECT_NE(std::string::npos, missing.err.find("/nothing/here")) << missing.err;
}

TEST(QlxClient, RacingCreatorsGetExactlyOneSuccess)
{
  test_support::QlxCore core;
  constexpr int kClients = 6;
  constexpr int kRounds = 15;
  // Each thread uses only its own client, so no QLXClient object is shared between threads.
  std::vector<std::unique_ptr<QLXClient>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<QLXClient>(core.uri()));

  for (int round = 0; round < kRounds; ++round)
  {
    std::string name = "/race/field" + std::to_string(round);
    std::atomic<int> ready{ 0 }, created{ 0 }, refused{ 0 }, other{ 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
      threads.emplace_back([&, i] {
        // All threads spin until every one has started, so their createResource calls overlap as
        // closely as possible.
        ++ready;
        while (ready.load() < kClients)
          std::this_thread::yield();
        try
        {
          clients[i]->createResource(name, "float64", 0, 8, "big", "");
          ++created;
        }
        catch (const QLXException&)
        {
          ++refused;
        }
        catch (...)
        {
          ++other;
        }
      });
    for (auto& t : threads)
      t.join();
    // Exactly one creator wins each round; every other one gets a QLXException and none gets
    // another error.
    EXPECT_EQ(1, created.load()) << name;
    EXPECT_EQ(kClients - 1, refused.load()) << name;
    EXPECT_EQ(0, other.load()) << name;
  }
  // One resource per round survives, so the listing holds kRounds entries.
  EXPECT_EQ(static_cast<size_t>(kRounds), clients[0]->listResources().size());
}

TEST(QlxClient, ConstructionDoesNotContactTheServer)
{
  // freePort's port has no listener, so any contact at construction would fail.
  int port = test_support::freePort();
  QLXClient client("http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(port), client.uri());
  // alive() reports false instead of throwing when nothing listens.
  EXPECT_FALSE(client.alive());
}

TEST(QlxClient, MalformedUrisAreRefused)
{
  for (const char* uri :
       { "", "127.0.0.1:11312", "ftp://127.0.0.1:11312", "https://127.0.0.1:11312", "http://", "http:///RPC2" })
  {
    SCOPED_TRACE(uri);
    EXPECT_THROW(QLXClient{ uri }, QLXException);
  }
}

TEST(QlxClient, UriFormsThatReachTheCore)
{
  test_support::QlxCore core;
  QLXClient(core.uri()).createResource("/a/b", "int16", 0, 2, "big", "");
  const std::string port = std::to_string(core.port());
  // Each form is accepted: a trailing slash, an explicit /RPC2 path, a host name and an
  // IPv4-mapped IPv6 address.
  for (const std::string& uri : { core.uri(), core.uri() + "/", core.uri() + "/RPC2", "http://localhost:" + port,
                                  "http://[::ffff:127.0.0.1]:" + port })
  {
    SCOPED_TRACE(uri);
    QLXClient client(uri);
    EXPECT_TRUE(client.alive());
    EXPECT_EQ("int16", client.getResourceInfo("/a/b").type);
  }
}

TEST(QlxClient, TransportFailuresThrowGirerrError)
{
  int port = test_support::freePort();
  QLXClient client("http://127.0.0.1:" + std::to_string(port));
  // A failure to connect surfaces as girerr::error, not QLXException, for every call.
  EXPECT_THROW(client.createResource("/a/b", "int16", 0, 2, "big", ""), girerr::error);
  EXPECT_THROW(client.getResourceInfo("/a/b"), girerr::error);
  EXPECT_THROW(client.getResource("/a/b"), girerr::error);
  EXPECT_THROW(client.listResources(), girerr::error);
  EXPECT_THROW(client.setAbstractInfo("/a/b", "k", "v"), girerr::error);
}

TEST(QlxClient, ACoreThatStopsIsNoLongerAlive)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  EXPECT_TRUE(client.alive());
  core.stop();
  EXPECT_FALSE(client.alive());
  // Once the core is stopped, calls fail in transport with girerr::error.
  EXPECT_THROW(client.getResourceInfo("/a"), girerr::error);
}

// A loopback listener that accepts connections and never answers.
struct SilentListener
{
  int fd = -1;
  std::string uri;

  SilentListener()
  {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves port 0, so bind picks a free port and getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The socket listens but never accepts or reads, so a client connects and then waits without
    // an answer. A failure is only recorded, and uri is still built.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
    uri = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  ~SilentListener()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

// alive() and calls give up on their own on a server that never answers.
TEST(QlxClient, GivesUpOnASilentListener)
{
  SilentListener silent;
  QLXClient client(silent.uri);
  EXPECT_FALSE(client.alive());
  try
  {
    client.listResources();
    ADD_FAILURE() << "a call to a silent listener returned";
  }
  catch (const girerr::error& e)
  {
    // The message names the URI with "/RPC2" appended, the path the client uses when none is
    // given.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("no answer from " + silent.uri + "/RPC2 within"))
        << e.what();
  }
}

// A ping tells a core that answers, one that accepts connections but does
// not answer (stopped, as one kept busy by other clients seems), and none.
TEST(QlxClient, APingTellsABusyCoreFromNone)
{
  using Ping = QLXClient::PingResult;
  test_support::QlxCore core;
  QLXClient client(core.uri());
  SilentListener silent;
  EXPECT_EQ(Ping::Answered, client.ping());
  EXPECT_EQ(Ping::NoAnswer, QLXClient(silent.uri).ping());
  // SIGSTOP freezes the core while its listening socket still completes connections, which the
  // client sees as NoAnswer. SIGCONT lets the core answer again.
  ASSERT_EQ(0, ::kill(core.pid(), SIGSTOP));
  EXPECT_EQ(Ping::NoAnswer, client.ping());
  EXPECT_FALSE(client.alive());
  ASSERT_EQ(0, ::kill(core.pid(), SIGCONT));
  EXPECT_EQ(Ping::Answered, client.ping());
  core.stop();
  // After stop(), nothing listens on the port, so the ping reports NotListening.
  EXPECT_EQ(Ping::NotListening, client.ping());
}

TEST(QlxClient, AliveIsFalseForAnotherXmlRpcServer)
{
  // A ROS master speaks XML-RPC too, but is no QLXCore.
  test_support::TempDir home;
  int port = test_support::freePort();
  ::setenv("ROS_HOME", home.path().c_str(), 1);
  test_support::ChildProcess master({ "rosmaster", "--core", "-p", std::to_string(port) },
                                    home.path() + "/rosmaster.out");
  // Polls up to 1000 times at 10 ms, about ten seconds, for the master to accept connections.
  for (int i = 0; i < 1000 && !test_support::portAnswers(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(test_support::portAnswers(port));
  EXPECT_FALSE(QLXClient("http://127.0.0.1:" + std::to_string(port)).alive());
}

TEST(QlxClient, LocalCoreUriHonoursTheEnvironment)
{
  ::unsetenv("QLX_CORE_URI");
  EXPECT_EQ("http://127.0.0.1:11312", QLX::localCoreUri());
  ::setenv("QLX_CORE_URI", "", 1);
  EXPECT_EQ("http://127.0.0.1:11312", QLX::localCoreUri());
  ::setenv("QLX_CORE_URI", "http://127.0.0.1:4242", 1);
  EXPECT_EQ("http://127.0.0.1:4242", QLX::localCoreUri());
  ::unsetenv("QLX_CORE_URI");
}

TEST(QlxClient, TheFixtureExportsItsUriAndTwoCoresAreSeparate)
{
  ::unsetenv("QLX_CORE_URI");
  {
    test_support::QlxCore local;
    test_support::QlxCore remote(test_support::QlxCore::Options{ false, "", "" });
    // Only the default fixture exports its URI. The final check shows the variable is unset again
    // once both fixtures are gone.
    EXPECT_EQ(local.uri(), QLX::localCoreUri());
    EXPECT_NE(local.prefix(), remote.prefix());

    QLXClient a(QLX::localCoreUri());
    QLXClient b(remote.uri());
    a.createResource("/same/name", "int16", 0, 2, "big", "");
    b.createResource("/same/name", "int16", 0, 2, "big", "");
    static_cast<unsigned char*>(a.getResource("/same/name").getPtr(Resource::WRITE))[0] = 7;
    // The same name on two cores maps to separate objects: the 7 written through a does not reach
    // b.
    EXPECT_EQ(0, static_cast<unsigned char*>(b.getResource("/same/name").getPtr(Resource::READ))[0]);
  }
  EXPECT_EQ(nullptr, std::getenv("QLX_CORE_URI"));
}

}  // namespace
