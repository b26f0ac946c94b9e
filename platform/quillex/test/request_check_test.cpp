// The core's checks of a request before the XML-RPC library sees it.
#include "http_request.h"
#include "request_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using QLX::checkRequest;
using QLX::HttpRequestReader;

std::string call(const std::string& method, const std::string& params)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodCall><methodName>" + method +
         "</methodName>\r\n<params>" + params + "</params></methodCall>\r\n";
}

std::string param(const std::string& value)
{
  return "<param><value>" + value + "</value></param>";
}

TEST(RequestCheck, AcceptsWhatClientsSend)
{
  const std::vector<std::string> bodies = {
    call("qlx.ping", ""),
    call("qlx.createResource", param("<string>/a/b</string>") + param("<string>int16</string>") + param("<i4>0</i4>") +
                                   param("<int> -2 </int>") + param("<string>big</string>") +
                                   param("<string>a &amp; b &lt;c&gt; &#x0d;&#233;</string>")),
    call("qlx.getResourceInfo", param("plain text is a string")),
    call("x", param("<i8>-9223372036854775808</i8>") + param("<double>-1.5e+20</double>") +
                  param("<double>.5</double>") + param("<double>1000000000000000000000.0</double>") +
                  param("<boolean>1</boolean>") + param("<nil/>") +
                  param("<struct><member><name>k</name><value><array><data/></array></value></member></struct>")),
    "<methodCall><methodName>qlx.listResources</methodName></methodCall>",
  };
  for (const auto& body : bodies)
  {
    SCOPED_TRACE(body);
    QLX::RequestCheck check = checkRequest(body);
    EXPECT_EQ("", check.problem);
  }
  EXPECT_EQ("qlx.ping", checkRequest(call("qlx.ping", "")).method);
  EXPECT_EQ(0u, checkRequest(call("qlx.ping", "")).params);
  EXPECT_EQ(6u, checkRequest(bodies[1]).params);
  EXPECT_EQ(1u, checkRequest(call("m", param("<array><data><value><struct><member><name>param</name><value>"
                                             "<array><data><value><i4>1</i4></value></data></array></value>"
                                             "</member></struct></value></data></array>")))
                    .params);
}

TEST(RequestCheck, RefusesWhatTheParserMustNotSee)
{
  std::string deep = "<value>";
  for (int i = 0; i < 900; ++i)
    deep += "<array><data><value>";
  struct Case
  {
    std::string body;
    std::string problem;
  };
  const std::vector<Case> cases = {
    { call("qlx.getResourceInfo", param("<i8>S</i8>")), "not a well-formed i8" },
    { call("m", param("<i8>9223372036854775808</i8>")), "not a well-formed i8" },
    { call("m", param("<int>2147483648</int>")), "not a well-formed int" },
    { call("m", param("<i4>1 2</i4>")), "not a well-formed i4" },
    { call("m", param("<i4></i4>")), "not a well-formed i4" },
    { call("m", param("<i4/>")), "holds no number" },
    { call("m", param("<int>&#53;</int>")), "not a well-formed int" },
    { call("m", param("<double>nan</double>")), "not a well-formed double" },
    { call("m", param("<double>1e</double>")), "not a well-formed double" },
    { call("m", param("<double>1e99999</double>")), "not a well-formed double" },
    { call("m", param("<boolean>true</boolean>")), "not a well-formed boolean" },
    { call("m", param("<i8><value/></i8>")), "holds an element" },
    { call("m", deep), "nested deeper than 32 levels" },
    { "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">]><methodCall>&lol;</methodCall>",
      "DTDs, entity declarations" },
    { call("m", param("<string>&lol9;</string>")), "entity references" },
    { call("m", param("<string>&#xFFFFFFFFF;</string>")), "entity references" },
    { call("m", param("<string><![CDATA[<i8>S</i8>]]></string>")), "comments and CDATA" },
    { call("m", "<!-- x -->"), "comments and CDATA" },
    { call("m", "<?pi x?>"), "processing instructions" },
    { call("m", param("<string a=\">\">x</string>")), "attributes are not accepted" },
    { call("m", param("<string>x</value>")), "closes no open element" },
    { call("m", "") + "<methodCall/>", "more than one root" },
    { "junk" + call("m", ""), "text outside the root" },
    { "<methodCall><methodName>m</methodName>", "ends before its root element" },
    { "", "ends before its root element" },
    { "<methodCall", "ends inside a tag" },
    { "<?xml version=\"1.0\"", "malformed XML declaration" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.body.substr(0, 200));
    QLX::RequestCheck check = checkRequest(c.body);
    EXPECT_NE(std::string::npos, check.problem.find(c.problem)) << check.problem;
    EXPECT_EQ("", check.method);
  }
}

std::string header(const std::string& extra, std::size_t length)
{
  return "POST /RPC2 HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n" + extra +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Whole requests, fed a byte at a time and in one piece.
TEST(HttpRequestReader, ReadsRequestsInAnyPieces)
{
  const std::string body = call("qlx.ping", "");
  const std::string request = header("", body.size()) + body;
  for (std::size_t piece : { std::size_t(1), std::size_t(7), request.size() })
  {
    SCOPED_TRACE(piece);
    HttpRequestReader reader(1000);
    for (std::size_t at = 0; at < request.size(); at += piece)
      reader.feed(request.data() + at, std::min(piece, request.size() - at));
    ASSERT_EQ(HttpRequestReader::State::Done, reader.state());
    EXPECT_EQ(body, reader.body());
    EXPECT_FALSE(reader.takeContinue());
  }
}

TEST(HttpRequestReader, AnswersAnExpectationOnceTheHeaderIsIn)
{
  HttpRequestReader reader(1000);
  std::string h = header("Expect: 100-continue\r\n", 5);
  reader.feed(h.data(), h.size());
  EXPECT_EQ(HttpRequestReader::State::Body, reader.state());
  EXPECT_TRUE(reader.takeContinue());
  EXPECT_FALSE(reader.takeContinue());
  reader.feed("abcde", 5);
  EXPECT_EQ(HttpRequestReader::State::Done, reader.state());
}

TEST(HttpRequestReader, RefusesRequestsOutOfBounds)
{
  struct Case
  {
    std::string request;
    HttpRequestReader::State state;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
    { header("", 2000) + std::string(2000, 'x'), HttpRequestReader::State::Refused, 0, "larger than the limit of 1000" },
    { header("", 2000) + std::string(100, 'x'), HttpRequestReader::State::Drain, 0, "larger than the limit" },
    { header("Expect: 100-continue\r\n", 2000), HttpRequestReader::State::Refused, 0, "larger than the limit" },
    { header("", 100u << 20), HttpRequestReader::State::Failed, 413, "larger than the limit" },
    { "GET /RPC2 HTTP/1.1\r\n\r\n", HttpRequestReader::State::Failed, 405, "only POST" },
    { "POST /other HTTP/1.1\r\nContent-Length: 1\r\n\r\n", HttpRequestReader::State::Failed, 404, "nothing at" },
    { "POST /RPC2 HTTP/1.1\r\n\r\n", HttpRequestReader::State::Failed, 411, "Content-Length" },
    { "POST /RPC2 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HttpRequestReader::State::Failed, 501,
      "Transfer-Encoding" },
    { "POST /RPC2 HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HttpRequestReader::State::Failed, 400, "Content-Length" },
    { "POST /RPC2 HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", HttpRequestReader::State::Failed, 400,
      "conflicting" },
    { "POST /RPC2 HTTP/1.1\r\nX: " + std::string(9000, 'a'), HttpRequestReader::State::Failed, 431, "header longer" },
    { "nonsense\r\n\r\n", HttpRequestReader::State::Failed, 400, "request line" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.request.substr(0, 80));
    HttpRequestReader reader(1000);
    reader.feed(c.request.data(), c.request.size());
    EXPECT_EQ(c.state, reader.state());
    EXPECT_EQ(c.status, reader.status());
    EXPECT_NE(std::string::npos, reader.refusal().find(c.text)) << reader.refusal();
    EXPECT_TRUE(reader.body().empty());
  }
}

}  // namespace
