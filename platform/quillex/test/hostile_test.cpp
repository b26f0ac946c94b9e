// Hostile and careless clients against a real QLXCore on loopback: the
// server stays up, keeps its memory bounded, answers a legitimate client
// throughout, and each refusal is a fault a client can read.
#include "malformed_values.h"

#include <quillex/QLXClient.h>
#include <test_support/eventually.h>
#include <test_support/loopback_socket.h>
#include <test_support/process.h>
#include <test_support/process_memory.h>
#include <test_support/qlx_core.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <xmlrpc-c/base.hpp>
#include <xmlrpc-c/xml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using QLX::QLXClient;
using QLX::QLXException;

using Socket = test_support::LoopbackSocket;

std::string post(const std::string& body, const std::string& extraHeaders = "")
{
  return test_support::httpPost(body, extraHeaders);
}

std::string call(const std::string& method, const std::string& params)
{
  return "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params>" + params +
         "</params></methodCall>";
}

std::string param(const std::string& value) { return "<param><value>" + value + "</value></param>"; }

// The fault text of an HTTP answer carrying an XML-RPC fault, else a
// description of what came instead.
std::string faultOf(const std::string& answer)
{
  if (answer.compare(0, 15, "HTTP/1.1 200 OK") != 0)
    return "not an HTTP 200 answer: " + answer.substr(0, 200);
  std::size_t body = answer.find("\r\n\r\n");
  xmlrpc_c::rpcOutcome outcome;
  try
  {
    xmlrpc_c::xml::parseResponse(answer.substr(body + 4), &outcome);
  }
  catch (const std::exception& e)
  {
    return std::string("unreadable answer: ") + e.what();
  }
  if (outcome.succeeded())
    return "no fault";
  return outcome.getFault().getDescription();
}

std::string exchange(int port, const std::string& request)
{
  Socket s(port);
  s.send(request);
  return s.receiveAll();
}

std::string billionLaughs()
{
  std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE methodCall [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i < 10; ++i)
  {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k)
      dtd += "&lol" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  return dtd + "]>" + call("qlx.getResourceInfo", param("<string>&lol9;</string>"));
}

std::string deeplyNested(int levels)
{
  std::string open, close;
  for (int i = 0; i < levels; ++i)
  {
    open += "<value><array><data>";
    close = "</data></array></value>" + close;
  }
  return call("qlx.getResourceInfo", "<param>" + open + close + "</param>");
}

// A legitimate client is answered: alive() gives up after about a second.
void expectServed(const test_support::QlxCore& core, const std::string& where)
{
  QLXClient client(core.uri());
  EXPECT_TRUE(client.alive()) << where;
  EXPECT_EQ("int16", client.getResourceInfo("/legit/field").type) << where;
}

TEST(QlxCoreHostile, MalformedRequestsAreRefusedWithAFault)
{
  struct Case
  {
    std::string what;
    std::string body;
    std::string fault;
  };
  const std::string i8S = "<value><i8>S</i8></value>";
  // clang-format off
  const std::vector<Case> cases = {
    { "non-numeric i8 in getResourceInfo", call("qlx.getResourceInfo", "<param>" + i8S + "</param>"),
      "not a well-formed i8" },
    { "non-numeric i8 in createResource",
      call("qlx.createResource", param("<string>/x</string>") + param("<string>int16</string>") +
                                     "<param>" + i8S + "</param>" + param("<int>2</int>") +
                                     param("<string>big</string>") + param("<string></string>")),
      "not a well-formed i8" },
    { "non-numeric i8 in ping", call("qlx.ping", "<param>" + i8S + "</param>"), "not a well-formed i8" },
    { "i8 with a space after it", call("qlx.ping", param("<i8>5 </i8>")), "not a well-formed i8" },
    { "non-numeric ex:i8 in ping", call("qlx.ping", param("<ex:i8>S</ex:i8>")), "not a value type the core serves" },
    { "non-numeric ex:i8 in getResourceInfo", call("qlx.getResourceInfo", param("<ex:i8>S</ex:i8>")),
      "not a value type the core serves" },
    { "ex:i8 out of range in ping", call("qlx.ping", param("<ex:i8>99999999999999999999999</ex:i8>")),
      "not a value type the core serves" },
    { "ex:i8 out of range in getResourceInfo",
      call("qlx.getResourceInfo", param("<ex:i8>99999999999999999999999</ex:i8>")),
      "not a value type the core serves" },
    { "int out of range", call("qlx.getResourceInfo", param("<int>99999999999</int>")), "not a well-formed int" },
    { "bad double", call("qlx.getResourceInfo", param("<double>1.2.3</double>")), "not a well-formed double" },
    { "bad boolean", call("qlx.getResourceInfo", param("<boolean>yes</boolean>")), "not a well-formed boolean" },
    { "900 levels deep", deeplyNested(900), "nested deeper than 32 levels" },
    { "entity expansion", billionLaughs(), "DTDs, entity declarations" },
    { "undeclared entity", call("qlx.getResourceInfo", param("<string>&lol9;</string>")), "entity references" },
    { "CDATA", call("qlx.getResourceInfo", param("<string><![CDATA[x]]></string>")), "CDATA" },
    { "attribute", call("qlx.getResourceInfo", "<param><value a='1'><string>x</string></value></param>"),
      "attributes are not accepted" },
    { "not XML", "hello", "text outside the root element" },
    { "several calls in one", call("system.multicall", param("<array><data></data></array>")), "no such method" },
    { "shutdown", call("system.shutdown", param("<string>x</string>")), "no such method" },
  };
  // clang-format on
  test_support::QlxCore core;
  QLXClient(core.uri()).createResource("/legit/field", "int16", 0, 2, "big", "");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::string fault = faultOf(exchange(core.port(), post(c.body)));
    EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
    ASSERT_TRUE(core.running());
    expectServed(core, c.what);
  }
  // Refusals are counted in the core's log.
  std::ifstream log(core.logPath());
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("QLXCore: refused ")) << text;
}

// Every malformed number of every number type, and every value type the core
// does not serve, in a call of each method: a fault, and the core serves on.
TEST(QlxCoreHostile, MalformedNumbersAndUnservedValueTypesAreRefused)
{
  struct Case
  {
    std::string value;
    std::string fault;
  };
  std::vector<Case> cases;
  for (const auto& numbers : quillex_test::malformedNumbers())
    for (const std::string& text : numbers.texts)
      cases.push_back({ std::string("<") + numbers.type + ">" + text + "</" + numbers.type + ">",
                        std::string("not a well-formed ") + numbers.type });
  for (const std::string& value : quillex_test::unservedValues())
    cases.push_back({ value, "is not a value type the core serves" });
  const std::vector<std::string> methods = { "qlx.ping", "qlx.getResourceInfo", "qlx.createResource",
                                             "qlx.setAbstractInfo", "qlx.listResources" };
  test_support::QlxCore core;
  QLXClient(core.uri()).createResource("/legit/field", "int16", 0, 2, "big", "");
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    const Case& c = cases[i];
    const std::string& method = methods[i % methods.size()];
    SCOPED_TRACE(method + " " + c.value);
    std::string fault = faultOf(exchange(core.port(), post(call(method, param(c.value)))));
    EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
    ASSERT_TRUE(core.running());
  }
  expectServed(core, "after every malformed value");
}

TEST(QlxCoreHostile, HttpOutsideTheProtocolIsAnHttpError)
{
  struct Case
  {
    std::string request;
    std::string status;
  };
  const std::vector<Case> cases = {
    { "GET /RPC2 HTTP/1.1\r\n\r\n", "HTTP/1.1 405" },
    { "POST /RPC2 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501" },
    { "POST /RPC2 HTTP/1.1\r\n\r\n", "HTTP/1.1 411" },
    { "POST /RPC2 HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n", "HTTP/1.1 413" },
    { "POST /RPC2 HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431" },
  };
  test_support::QlxCore core;
  QLXClient(core.uri()).createResource("/legit/field", "int16", 0, 2, "big", "");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.request.substr(0, 60));
    std::string answer = exchange(core.port(), c.request);
    EXPECT_EQ(0u, answer.find(c.status)) << answer.substr(0, 200);
    expectServed(core, c.status);
  }
}

// Eight clients at once, each sending entity bombs: every one is refused
// and the core's memory does not grow with them.
TEST(QlxCoreHostile, EntityExpansionFromSeveralClientsAtOnce)
{
  test_support::QlxCore core;
  QLXClient(core.uri()).createResource("/legit/field", "int16", 0, 2, "big", "");
  long before = test_support::residentKiB(core.pid());
  const std::string bomb = post(billionLaughs());
  std::atomic<int> refused{ 0 }, other{ 0 };
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
      {
        std::string fault = faultOf(exchange(core.port(), bomb));
        ++(fault.find("entity declarations") != std::string::npos ? refused : other);
      }
    });
  for (int i = 0; i < 5; ++i)
    expectServed(core, "during the bombs");
  for (auto& t : clients)
    t.join();
  EXPECT_EQ(200, refused.load());
  EXPECT_EQ(0, other.load());
  long after = test_support::residentKiB(core.pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(after, before + 16 * 1024) << "resident KiB before " << before << ", after " << after;
  expectServed(core, "after the bombs");
}

// Each cap refuses with a fault that names the option that sets it.
TEST(QlxCoreHostile, OversizedFieldsAreRefusedByTheCaps)
{
  test_support::QlxCore::Options options;
  options.args = { "--max-resources", "4", "--max-total-bytes", "40000", "--max-name-length", "40" };
  test_support::QlxCore small(options);
  test_support::QlxCore defaults(test_support::QlxCore::Options{ false, "", "", {} });
  QLXClient toSmall(small.uri()), toDefaults(defaults.uri());
  toDefaults.createResource("/legit/field", "int16", 0, 2, "big", "");
  toSmall.createResource("/legit/field", "int16", 0, 2, "big", "");

  struct Case
  {
    std::string what;
    std::function<void()> attempt;
    std::string fault;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "description", [&] { toDefaults.createResource("/a/d", "int16", 0, 2, "big", std::string(4097, 'd')); },
      "longer than the limit of 4096 (QLXCore --max-description)" },
    { "400 KB description", [&] { toDefaults.createResource("/a/d", "int16", 0, 2, "big", std::string(400000, 'd')); },
      "request refused: body of" },
    { "abstract info",
      [&] { toDefaults.setAbstractInfo("/legit/field", "module", std::string(16379, 'm')); },
      "over the limit of 16384 (QLXCore --max-abstract-info)" },
    { "600 KB abstract info", [&] { toDefaults.setAbstractInfo("/legit/field", "k", std::string(600000, 'v')); },
      "request refused: body of" },
    { "resource size", [&] { toDefaults.createResource("/a/s", "int16", 0, 1048578, "big", ""); },
      "larger than the limit of 1048576 bytes (QLXCore --max-resource-size)" },
    { "2^31-1 bytes", [&] { toDefaults.createResource("/a/s", "int16", 0, INT_MAX, "big", ""); },
      "(QLXCore --max-resource-size)" },
    { "name length", [&] { toSmall.createResource(std::string(41, 'n'), "int16", 0, 2, "big", ""); },
      "longer than 40 bytes" },
    { "total bytes", [&] { toSmall.createResource("/a/t", "int16", 0, 39900, "big", ""); },
      "(QLXCore --max-total-bytes)" },
    { "resource count",
      [&] {
        for (int i = 0; i < 4; ++i)
          toSmall.createResource("/a/c" + std::to_string(i), "int16", 0, 2, "big", "");
      },
      "holds 4 resources, its limit (QLXCore --max-resources)" },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    try
    {
      c.attempt();
      ADD_FAILURE() << "accepted";
    }
    catch (const QLXException& e)
    {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.fault)) << e.what();
    }
    expectServed(small, c.what);
    expectServed(defaults, c.what);
  }
  EXPECT_TRUE(toDefaults.getResourceInfo("/legit/field").abstractInfo.empty());
  EXPECT_THROW(toDefaults.getResourceInfo("/a/s"), QLXException);
  // What stays within the caps is stored.
  toDefaults.setAbstractInfo("/legit/field", "module", std::string(16378, 'm'));
  toDefaults.createResource("/a/d", "int16", 0, 2, "big", std::string(4096, 'd'));
  EXPECT_EQ(16378u, toDefaults.getResourceInfo("/legit/field").abstractInfo.at("module").size());
}

// Refused 400 KB creates leave the core's memory where it was.
TEST(QlxCoreHostile, RefusedStoresDoNotGrowTheCore)
{
  test_support::QlxCore core;
  QLXClient client(core.uri());
  client.createResource("/legit/field", "int16", 0, 2, "big", "");
  long before = test_support::residentKiB(core.pid());
  const std::string big(400000, 'd');
  for (int i = 0; i < 300; ++i)
    EXPECT_THROW(client.createResource("/a/" + std::to_string(i), "int16", 0, 2, "big", big), QLXException);
  EXPECT_LT(test_support::residentKiB(core.pid()), before + 16 * 1024);
  EXPECT_EQ(1u, client.listResources().size());
}

// Half-open connections (a request begun and never finished), more than the
// connection bound too: a legitimate client is answered all along.
TEST(QlxCoreHostile, HalfOpenConnectionsDoNotStarveOthers)
{
  struct Case
  {
    int connections;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = { { 100, {} }, { 300, { "--max-connections", "50" } } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.connections) + " connections");
    test_support::QlxCore::Options options;
    options.args = c.args;
    test_support::QlxCore core(options);
    QLXClient(core.uri()).createResource("/legit/field", "int16", 0, 2, "big", "");
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < c.connections; ++i)
    {
      idle.push_back(std::make_unique<Socket>(core.port()));
      if (i % 2)
        idle.back()->send("POST /RPC2 HTTP/1.1\r\nContent-Length: 1000\r\n\r\n<methodCall>");
      if (i % 25 == 0)
        expectServed(core, "while connections open");
    }
    for (int i = 0; i < 10; ++i)
      expectServed(core, "with every connection open");
    EXPECT_TRUE(core.running());
  }
}

// Clients that open connections as fast as they can and keep their latest
// ones open, idle or with half a request line, many more than the core
// serves; or that hold more than the file descriptors the core may open: a
// request sent at once on a connection of its own is answered all along.
TEST(QlxCoreHostile, ConnectionFloodsLeaveRoomForRequestsSentAtOnce)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    rlim_t descriptors;  // the core's limit, 0: its own
    bool churn;          // each client closes its oldest connection as it opens one
  };
  const std::vector<Case> cases = {
    { "opened past the connection bound", { "--max-connections", "32" }, 0, true },
    { "held past the descriptor limit", { "--max-connections", "64" }, 40, false },
  };
  const std::string ping = post(call("qlx.ping", ""));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::QlxCore::Options options;
    options.args = c.args;
    test_support::QlxCore core(options);
    if (c.descriptors > 0)
    {
      const rlimit limit{ c.descriptors, c.descriptors };
      ASSERT_EQ(0, ::prlimit(core.pid(), RLIMIT_NOFILE, &limit, nullptr)) << std::strerror(errno);
    }
    constexpr std::size_t kHeld = 50;
    std::atomic<bool> flooding{ true };
    std::atomic<int> opened{ 0 };
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t)
      flooders.emplace_back([&] {
        // Below the core and the pinging client: on a busy machine a flood
        // that outruns the core's share of the CPU fills its listen queue,
        // and a ping then waits there behind it (a remote flooder does not
        // take the server's CPU); on an idle one the flood runs as fast.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        std::deque<std::unique_ptr<Socket>> held;
        for (int i = 0; flooding; ++i)
        {
          if (!c.churn && held.size() == kHeld)
          {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
          }
          try
          {
            held.push_back(std::make_unique<Socket>(core.port()));
          }
          catch (const std::exception&)
          {
            continue;
          }
          if (i % 2)
            held.back()->send("POST /RPC2 HTTP/1.1\r\nContent-Le");
          if (held.size() > kHeld)
            held.pop_front();
          ++opened;
        }
      });
    ASSERT_TRUE(test_support::eventually([&] { return opened >= static_cast<int>(4 * kHeld); }, 30.0));
    for (int i = 0; i < 30; ++i)
    {
      std::string answer = exchange(core.port(), ping);
      EXPECT_EQ("no fault", faultOf(answer)) << "ping " << i;
    }
    flooding = false;
    for (auto& f : flooders)
      f.join();
    EXPECT_TRUE(core.running());
  }
}

// Connections that wait to be taken in all at once, idle or with half a
// request line, many more than the core serves, and among them one whose
// request is sent at once: that one is answered.
TEST(QlxCoreHostile, ABurstOfConnectionsLeavesRoomForARequestSentAtOnce)
{
  test_support::QlxCore::Options options;
  options.args = { "--max-connections", "32" };
  test_support::QlxCore core(options);
  const std::string ping = post(call("qlx.ping", ""));
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE("round " + std::to_string(round));
    // Stopped, the core leaves every connection waiting to be taken in.
    ASSERT_EQ(0, ::kill(core.pid(), SIGSTOP));
    std::vector<std::unique_ptr<Socket>> idle;
    auto open = [&](int count) {
      for (int i = 0; i < count; ++i)
      {
        idle.push_back(std::make_unique<Socket>(core.port()));
        if (i % 2)
          idle.back()->send("POST /RPC2 HTTP/1.1\r\nContent-Le");
      }
    };
    open(100);
    Socket pinging(core.port());
    pinging.send(ping);
    open(100);
    ASSERT_EQ(0, ::kill(core.pid(), SIGCONT));
    EXPECT_EQ("no fault", faultOf(pinging.receiveAll()));
  }
  EXPECT_TRUE(core.running());
}

// A core serving maxConnections at once, with "/legit/field" and 400
// resources whose listing (about 8 MB) is more than socket buffers take in;
// one listing at a time fits within what listings may take.
std::unique_ptr<test_support::QlxCore> coreWithALongListing(int maxConnections)
{
  test_support::QlxCore::Options options;
  options.args = { "--max-connections", std::to_string(maxConnections),
                   "--max-total-bytes", "2097152",
                   "--max-resources",   "512" };
  auto core = std::make_unique<test_support::QlxCore>(options);
  QLXClient client(core->uri());
  client.createResource("/legit/field", "int16", 0, 2, "big", "");
  for (int i = 0; i < 400; ++i)
    client.createResource("/slow/" + std::to_string(i), "uint16", 0, 2, "big", std::string(4096, '&'));
  return core;
}

// Clients that ask for a listing and never read it, twice as many as the
// connection bound: other calls are answered all along, and the listings
// past the quarter of the bound that listings may hold are refused at once.
// Once those clients are gone, a listing comes at once.
TEST(QlxCoreHostile, SlowListingReadersLeaveRoomForOtherCalls)
{
  const int maxConnections = 32;
  auto core = coreWithALongListing(maxConnections);
  QLXClient client(core->uri());

  const std::string list = post(call("qlx.listResources", ""));
  std::vector<std::unique_ptr<Socket>> readers;
  for (int i = 0; i < 2 * maxConnections; ++i)
  {
    readers.push_back(std::make_unique<Socket>(core->port()));
    readers.back()->send(list);
    if (i % 8 == 7)
      expectServed(*core, "while listings are asked for");
  }
  for (int i = 0; i < 10; ++i)
    expectServed(*core, "with every listing asked for");

  int busy = 0;
  for (auto& reader : readers)
  {
    std::string head;
    reader->drain(head, 1024, 0.2);
    if (faultOf(head).find("the core is busy: " + std::to_string(maxConnections / 4) +
                           " connections wait for or read a listing") != std::string::npos)
      ++busy;
  }
  EXPECT_GE(busy, 2 * maxConnections - maxConnections / 4);
  readers.clear();
  EXPECT_EQ(401u, client.listResources().size());
}

// Clients that ask for a listing and leave before it comes, while another
// holds the bytes listings may take: their listings are given up at once,
// and as many clients after them wait for theirs.
TEST(QlxCoreHostile, ListingsWhoseClientsLeftAreGivenUp)
{
  const int maxListings = 8;  // a quarter of the connection bound
  auto core = coreWithALongListing(4 * maxListings);
  const std::string list = post(call("qlx.listResources", ""));
  auto ask = [&](int count) {
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < count; ++i)
    {
      sockets.push_back(std::make_unique<Socket>(core->port()));
      sockets.back()->send(list);
    }
    return sockets;
  };
  const std::string busy =
      "the core is busy: " + std::to_string(maxListings) + " connections wait for or read a listing";
  // Which of the sockets were told the core is busy, within the time.
  auto busyOnes = [&](std::vector<std::unique_ptr<Socket>>& sockets, double seconds) {
    std::vector<std::string> heads(sockets.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
      for (std::size_t i = 0; i < sockets.size(); ++i)
        heads[i] += sockets[i]->receiveSome(4096, 0.01);
    int told = 0;
    for (const std::string& head : heads)
      told += faultOf(head).find(busy) != std::string::npos ? 1 : 0;
    return told;
  };

  Socket holder(core->port());
  holder.send(list);
  ASSERT_EQ("HTTP/1.1 200 OK", holder.receiveSome(15, 30.0));
  auto leaving = ask(maxListings);
  ASSERT_EQ(1, busyOnes(leaving, 1.0)) << "one past the listing connections";
  leaving.clear();
  auto waiting = ask(maxListings);
  EXPECT_EQ(1, busyOnes(waiting, 2.0)) << "one past the listing connections";
}

// A client that has read its listing and keeps its connection open, and the
// next listing: the core holds no more than the bytes its listings may take
// together, here a little more than one listing.
TEST(QlxCoreHostile, AListingReadIsFreedBeforeTheNextIsWritten)
{
  const std::size_t maxTotalBytes = 8u << 20, maxResources = 128;
  const std::size_t listingBound = 6 * maxTotalBytes + 2048 * maxResources + 4096;
  test_support::QlxCore::Options options;
  // clang-format off
  options.args = { "--max-total-bytes", std::to_string(maxTotalBytes),
                   "--max-resources", std::to_string(maxResources),
                   "--max-description", "65536" };
  // clang-format on
  test_support::QlxCore core(options);
  // Long descriptions that XML escapes fivefold, by four clients: a listing
  // takes most of the bound.
  std::vector<std::thread> fillers;
  std::vector<std::string> refusals(4);
  for (int t = 0; t < 4; ++t)
    fillers.emplace_back([&, t] {
      QLXClient client(core.uri());
      try
      {
        for (int i = 0;; ++i)
          client.createResource("/full/" + std::to_string(t) + "/" + std::to_string(i), "uint16", 0, 2, "big",
                                std::string(65536, '&'));
      }
      catch (const QLXException& e)
      {
        refusals[static_cast<std::size_t>(t)] = e.what();
      }
    });
  for (auto& f : fillers)
    f.join();
  for (const std::string& refusal : refusals)
    ASSERT_NE(std::string::npos, refusal.find("(QLXCore --max-total-bytes)")) << refusal;

  ASSERT_TRUE(test_support::resetPeakResident(core.pid()));
  const long before = test_support::residentKiB(core.pid());
  const std::string list = post(call("qlx.listResources", ""));
  Socket first(core.port()), second(core.port());
  first.send(list);
  // The first is being sent; the second waits until it is read.
  ASSERT_EQ("HTTP/1.1 200 OK", first.receiveSome(15, 30.0));
  second.send(list);
  std::string head;
  EXPECT_GT(first.drain(head, 0, 30.0), listingBound / 2);
  EXPECT_GT(second.drain(head, 0, 30.0), listingBound / 2);
  const long peak = test_support::peakResidentKiB(core.pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, static_cast<long>(listingBound / 1024) + 8 * 1024)
      << "resident KiB before the listings " << before << ", at most while they ran " << peak;
}

// A client trickling its request a byte at a time is cut off at the request
// time limit and holds nobody up meanwhile.
TEST(QlxCoreHostile, ASlowTricklerIsCutOff)
{
  test_support::QlxCore::Options options;
  options.args = { "--request-timeout", "2" };
  test_support::QlxCore core(options);
  QLXClient(core.uri()).createResource("/legit/field", "int16", 0, 2, "big", "");

  const std::string request = post(call("qlx.ping", ""));
  std::atomic<bool> cutOff{ false };
  std::atomic<std::size_t> sent{ 0 };
  std::string answer;
  std::thread trickler([&] {
    Socket s(core.port());
    for (std::size_t i = 0; i < request.size() && i < 300; ++i)
    {
      if (!s.send(request.substr(i, 1)))
        break;
      sent = i + 1;
      answer += s.receiveAll(0.05);
      if (!answer.empty())
        break;
    }
    answer += s.receiveAll(2.0);
    cutOff = true;
  });
  while (!cutOff)
  {
    expectServed(core, "while the trickler sends");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  trickler.join();
  EXPECT_LT(sent.load(), request.size());
  EXPECT_EQ(0u, answer.find("HTTP/1.1 408")) << answer;
  expectServed(core, "after the trickler");
}

TEST(QlxCoreHostile, AnOversizedBodyAnnouncedWithAnExpectationIsRefusedUnsent)
{
  test_support::QlxCore core;
  Socket s(core.port());
  s.send("POST /RPC2 HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5000000\r\n\r\n");
  std::string fault = faultOf(s.receiveAll());
  EXPECT_NE(std::string::npos, fault.find("body of 5000000 bytes is larger than the limit")) << fault;
}

TEST(QlxCoreHostile, CapOptionsAreCheckedAtStart)
{
  struct Case
  {
    std::vector<std::string> args;
    int exitCode;
    std::string text;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { { "--help" }, 0, "--max-total-bytes N" },
    { { "--max-resources", "0" }, 2, "--max-resources needs a whole number" },
    { { "--max-description", "x" }, 2, "--max-description needs" },
    { { "--max-abstract-info" }, 2, "--max-abstract-info needs" },
    { { "--max-name-length", "256" }, 2, "name length limit" },
    { { "--max-total-bytes", "1099511627776" }, 2, "clients accept" },
    { { "--request-timeout", "0" }, 2, "--request-timeout needs" },
    { { "--max-connections", "5000" }, 2, "--max-connections must be" },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    std::vector<std::string> argv{ QLX_CORE_BIN };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    auto result = test_support::run(argv, 20);
    EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
    const std::string& where = c.exitCode == 0 ? result.out : result.err;
    EXPECT_NE(std::string::npos, where.find(c.text)) << where;
  }
}

// The listing, written by the core itself, carries every text as the
// description of one resource does.
TEST(QlxCoreHostile, TheListingCarriesEveryTextAsStored)
{
  const std::vector<std::string> texts = {
    "",
    "plain",
    "a & b < c > d",
    "&amp; &lt; ]]> \"quoted\" 'single'",
    "line\r\nbreaks\n\rand\ttabs\r",
    "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
    "  spaces  ",
    std::string(4096, '&'),
  };
  test_support::QlxCore core;
  QLXClient client(core.uri());
  for (std::size_t i = 0; i < texts.size(); ++i)
  {
    std::string name = "/text/" + std::to_string(i) + (i % 2 ? "&<>" : "\xc3\xa9");
    client.createResource(name, i % 2 ? "uint16" : "float32", static_cast<int>(i), 4, i % 2 ? "little" : "big",
                          texts[i]);
    client.setAbstractInfo(name,
                           texts[(i + 1) % texts.size()].empty() ? "k" : texts[(i + 1) % texts.size()].substr(0, 100),
                           texts[i].substr(0, 8000));
    client.setAbstractInfo(name, "module", texts[(i + 2) % texts.size()]);
  }
  std::vector<QLX::ResourceInfo> listed = client.listResources();
  ASSERT_EQ(texts.size(), listed.size());
  for (const auto& l : listed)
  {
    SCOPED_TRACE(l.name);
    QLX::ResourceInfo one = client.getResourceInfo(l.name);
    EXPECT_EQ(one.name, l.name);
    EXPECT_EQ(one.type, l.type);
    EXPECT_EQ(one.offset, l.offset);
    EXPECT_EQ(one.size, l.size);
    EXPECT_EQ(one.byteOrder, l.byteOrder);
    EXPECT_EQ(one.description, l.description);
    EXPECT_EQ(one.abstractInfo, l.abstractInfo);
    EXPECT_EQ(one.objectName, l.objectName);
    EXPECT_EQ(one.objectSize, l.objectSize);
  }
  EXPECT_EQ(texts[7], client.getResourceInfo("/text/7&<>").description);
}

// Listings larger than half the bytes listings may take together, asked for
// by eight clients at once: each waits its turn and every answer arrives whole
// (exactly its Content-Length), all the same; pings are answered meanwhile.
TEST(QlxCoreHostile, ListingsThatCannotAllFitWaitTheirTurnAndArriveWhole)
{
  test_support::QlxCore::Options options;
  options.args = { "--max-total-bytes", "1048576", "--max-resources", "256" };
  test_support::QlxCore core(options);
  QLXClient client(core.uri());
  client.createResource("/legit/field", "int16", 0, 2, "big", "");
  int created = 0;
  try
  {
    for (;; ++created)
      client.createResource("/full/" + std::to_string(created), "uint16", 0, 2, "big", std::string(4096, '&'));
  }
  catch (const QLXException& e)
  {
    ASSERT_NE(std::string::npos, std::string(e.what()).find("(QLXCore --max-total-bytes)")) << e.what();
  }
  ASSERT_GT(created, 200);

  std::atomic<bool> listing{ true };
  std::atomic<int> pingsUnanswered{ 0 };
  std::thread pinger([&] {
    QLXClient pinging(core.uri());
    while (listing)
    {
      if (!pinging.alive())
        ++pingsUnanswered;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const std::string request = post(call("qlx.listResources", ""));
  std::vector<std::string> answers(8 * 3);
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i)
      {
        Socket s(core.port());
        s.send(request);
        answers[static_cast<std::size_t>(t * 3 + i)] = s.receiveAll(60.0);
      }
    });
  for (auto& c : clients)
    c.join();
  listing = false;
  pinger.join();
  EXPECT_EQ(0, pingsUnanswered.load());

  const std::size_t headerEnd = answers[0].find("\r\n\r\n");
  ASSERT_NE(std::string::npos, headerEnd) << answers[0].substr(0, 200);
  const std::string body = answers[0].substr(headerEnd + 4);
  EXPECT_NE(std::string::npos, answers[0].find("Content-Length: " + std::to_string(body.size()) + "\r\n"));
  const std::string nameMember = "<member><name>name</name>";
  std::size_t resources = 0;
  for (std::size_t at = body.find(nameMember); at != std::string::npos; at = body.find(nameMember, at + 1))
    ++resources;
  EXPECT_EQ(static_cast<std::size_t>(created) + 1, resources);
  // Larger than half of 6 * 1 MiB + 2048 * 256 + 4096 bytes: two never fit at once.
  EXPECT_GT(answers[0].size(), (6u * 1048576 + 2048 * 256 + 4096) / 2);
  for (const std::string& answer : answers)
    EXPECT_TRUE(answer == answers[0]) << answer.substr(0, 300);
  expectServed(core, "after the listings");
}

// Listings of ten thousand resources, by a client and by qlx_query, and
// the largest resource the caps allow read by qlx_query.
TEST(QlxCoreHostile, LargeAnswersReachTheirClients)
{
  test_support::QlxCore core;
  constexpr int kResources = 10000, kThreads = 4;
  std::vector<std::thread> creators;
  std::atomic<int> failures{ 0 };
  for (int t = 0; t < kThreads; ++t)
    creators.emplace_back([&, t] {
      QLXClient client(core.uri());
      for (int i = t; i < kResources; i += kThreads)
      {
        try
        {
          client.createResource("/many/field" + std::to_string(i), "float64", 0, 8, "big", "");
        }
        catch (...)
        {
          ++failures;
        }
      }
    });
  for (auto& t : creators)
    t.join();
  ASSERT_EQ(0, failures.load());
  QLXClient client(core.uri());
  client.setAbstractInfo("/many/field0", "module", std::string(16378, 'm'));
  EXPECT_EQ(static_cast<std::size_t>(kResources), client.listResources().size());

  auto list = test_support::run({ QLX_QUERY, "list" }, 60);
  EXPECT_EQ(0, list.exitCode) << list.err;
  EXPECT_NE(std::string::npos, list.out.find("\n10000 resources\n")) << list.out.substr(list.out.size() - 200);

  const int largest = 1048576;
  client.createResource("/big/block", "uint16", 0, largest, "little", "");
  auto read = test_support::run({ QLX_QUERY, "read", "/big/block" }, 60);
  ASSERT_EQ(0, read.exitCode) << read.err;
  EXPECT_EQ(0u, read.out.find("/big/block = 0 0 "));
  EXPECT_EQ(static_cast<long>(largest / 2 - 1), std::count(read.out.begin(), read.out.end(), ' ') - 4);
  EXPECT_NE(std::string::npos, read.out.find(" 0 (uint16, little)\n"));
}

}  // namespace
