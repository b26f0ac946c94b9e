// The core's checks of a request before the XML-RPC library sees it.
#include "http_request.h"
#include "malformed_values.h"
#include "request_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using QLX::checkRequest;
using QLX::HttpRequestReader;

// Puts CRLF and whitespace text between the elements, as real clients do, so the checker has to
// accept text between tags.
std::string methodCall(const std::string& method, const std::string& params)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodCall><methodName>" + method +
         "</methodName>\r\n<params>" + params + "</params></methodCall>\r\n";
}

std::string paramOf(const std::string& value) { return "<param><value>" + value + "</value></param>"; }

TEST(RequestCheck, AcceptsWhatClientsSend)
{
  // clang-format off
  const std::vector<std::string> bodies = {
    methodCall("qlx.ping", ""),
    methodCall("qlx.createResource", paramOf("<string>/a/b</string>") + paramOf("<string>int16</string>") + paramOf("<i4>0</i4>") +
                                   paramOf("<int>-2</int>") + paramOf("<string>big</string>") +
                                   paramOf("<string>a &amp; b &lt;c&gt; &#x0d;&#233;</string>")),
    methodCall("qlx.getResourceInfo", paramOf("plain text is a string")),
    methodCall("x", paramOf("<i8>-9223372036854775808</i8>") + paramOf("<double>-1.5e+20</double>") +
                  paramOf("<double>.5</double>") + paramOf("<double>1000000000000000000000.0</double>") +
                  paramOf("<double>+1.</double>") + paramOf("<i4>+7</i4>") + paramOf("<boolean>1</boolean>") +
                  paramOf("<struct><member><name>k</name><value><array><data/></array></value></member></struct>")),
    "<methodCall><methodName>qlx.listResources</methodName></methodCall>",
  };
  // clang-format on
  for (const auto& body : bodies)
  {
    SCOPED_TRACE(body);
    QLX::RequestCheck check = checkRequest(body);
    // An empty problem string means the body is accepted.
    EXPECT_EQ("", check.problem);
  }
  // The method name is returned only for accepted bodies; params counts the top-level <param>
  // elements.
  EXPECT_EQ("qlx.ping", checkRequest(methodCall("qlx.ping", "")).method);
  EXPECT_EQ(0u, checkRequest(methodCall("qlx.ping", "")).params);
  EXPECT_EQ(6u, checkRequest(bodies[1]).params);
  // The nested arrays and struct inside the single param do not add to the count, so the result is
  // 1.
  EXPECT_EQ(1u, checkRequest(methodCall("m", paramOf("<array><data><value><struct><member><name>param</name><value>"
                                                     "<array><data><value><i4>1</i4></value></data></array></value>"
                                                     "</member></struct></value></data></array>")))
                    .params);
}

TEST(RequestCheck, RefusesWhatTheParserMustNotSee)
{
  // 900 array levels that are opened and never closed; the expected problem is the depth limit
  // rather than the early end, so depth is reported first.
  std::string deep = "<value>";
  for (int i = 0; i < 900; ++i)
    deep += "<array><data><value>";
  struct Case
  {
    std::string body;
    std::string problem;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { methodCall("m", paramOf("<i8><value/></i8>")), "holds an element" },
    { methodCall("m", paramOf("<i4/>")), "holds no number" },
    { methodCall("m", "<param>" + deep), "nested deeper than 32 levels" },
    { "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">]><methodCall>&lol;</methodCall>",
      "DTDs, entity declarations" },
    { methodCall("m", paramOf("<string>&lol9;</string>")), "entity references" },
    { methodCall("m", paramOf("<string>&#xFFFFFFFFF;</string>")), "entity references" },
    { methodCall("m", paramOf("<string><![CDATA[<i8>S</i8>]]></string>")), "comments and CDATA" },
    { methodCall("m", "<!-- x -->"), "comments and CDATA" },
    { methodCall("m", "<?pi x?>"), "processing instructions" },
    { methodCall("m", paramOf("<string a=\">\">x</string>")), "attributes are not accepted" },
    { methodCall("m", paramOf("<string>x</value>")), "closes no open element" },
    { methodCall("m", "") + "<methodCall/>", "more than one root" },
    { "junk" + methodCall("m", ""), "text outside the root" },
    { "<methodCall><methodName>m</methodName>", "ends before its root element" },
    { "", "ends before its root element" },
    { "<methodCall", "ends inside a tag" },
    { "<?xml version=\"1.0\"", "malformed XML declaration" },
    // Elements where a call has none.
    { "<methodResponse><params/></methodResponse>", "<methodResponse> is not a method call" },
    { methodCall("m", "<value><string>x</string></value>"), "<value> has no place in <params>" },
    { methodCall("m", paramOf("<struct><value/></struct>")), "<value> has no place in <struct>" },
    { methodCall("m", paramOf("<array><member/></array>")), "<member> has no place in <array>" },
    { methodCall("m", paramOf("<string><b>x</b></string>")), "<string> holds an element" },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.body.substr(0, 200));
    QLX::RequestCheck check = checkRequest(c.body);
    // Matching is by substring, so only the key phrase of each message is fixed.
    EXPECT_NE(std::string::npos, check.problem.find(c.problem)) << check.problem;
    // Every refused body leaves method empty, so nothing can be dispatched from it.
    EXPECT_EQ("", check.method);
  }
}

// Value types the core does not serve, the library's ex: forms among them,
// wherever a value may stand.
TEST(RequestCheck, RefusesValueTypesTheCoreDoesNotServe)
{
  // Each unserved value is tried as a param, inside an array and inside a struct member, which
  // shows the type check applies at every depth. The upper-case EX:I8 is refused as well.
  for (const std::string& v : quillex_test::unservedValues())
  {
    for (const std::string& body :
         { methodCall("m", paramOf(v)),
           methodCall("m", paramOf("<array><data><value>" + v + "</value></data></array>")),
           methodCall("m", paramOf("<struct><member><name>k</name><value>" + v + "</value></member></struct>")) })
    {
      SCOPED_TRACE(body);
      QLX::RequestCheck check = checkRequest(body);
      EXPECT_NE(std::string::npos, check.problem.find("is not a value type the core serves")) << check.problem;
    }
  }
}

// Every malformed number of every number type is refused; the text is the
// number alone.
TEST(RequestCheck, RefusesMalformedNumbersOfEveryType)
{
  for (const auto& c : quillex_test::malformedNumbers())
  {
    for (const std::string& text : c.texts)
    {
      // Builds an element such as "<i4>5 </i4>"; the expected problem names the type, for example
      // "not a well-formed i4".
      const std::string element = std::string("<") + c.type + ">" + text + "</" + c.type + ">";
      SCOPED_TRACE(element);
      QLX::RequestCheck check = checkRequest(methodCall("m", paramOf(element)));
      EXPECT_NE(std::string::npos, check.problem.find(std::string("not a well-formed ") + c.type)) << check.problem;
    }
  }
  // Their well-formed neighbours pass.
  for (const char* good : { "<int>-2147483648</int>", "<i4>+2147483647</i4>", "<i8>-9223372036854775808</i8>",
                            "<i8>9223372036854775807</i8>", "<double>-1.5e+20</double>", "<double>.5</double>",
                            "<double>1.</double>", "<boolean>0</boolean>" })
  {
    // These include the extremes of the 32-bit and 64-bit ranges, whose neighbours one step
    // outside are in the refused table, so the range boundaries are exact.
    SCOPED_TRACE(good);
    EXPECT_EQ("", checkRequest(methodCall("m", paramOf(good))).problem);
  }
}

// The declared Content-Length need not match the bytes that follow, which lets tests claim sizes
// they never send.
std::string header(const std::string& extra, std::size_t length)
{
  return "POST /RPC2 HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n" + extra +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Whole requests, fed a byte at a time and in one piece.
TEST(HttpRequestReader, ReadsRequestsInAnyPieces)
{
  const std::string body = methodCall("qlx.ping", "");
  const std::string request = header("", body.size()) + body;
  // Pieces of 1 byte, 7 bytes and the whole request; with 7 the last piece is shorter, and
  // std::min keeps it inside the request.
  for (std::size_t piece : { std::size_t(1), std::size_t(7), request.size() })
  {
    SCOPED_TRACE(piece);
    // 1000 is the body size limit, as the refusal text "limit of 1000" below shows.
    HttpRequestReader reader(1000);
    for (std::size_t at = 0; at < request.size(); at += piece)
      reader.feed(request.data() + at, std::min(piece, request.size() - at));
    ASSERT_EQ(HttpRequestReader::State::Done, reader.state());
    EXPECT_EQ(body, reader.body());
    // Without an Expect header there is no 100-continue to send.
    EXPECT_FALSE(reader.takeContinue());
  }
}

TEST(HttpRequestReader, AnswersAnExpectationOnceTheHeaderIsIn)
{
  HttpRequestReader reader(1000);
  std::string h = header("Expect: 100-continue\r\n", 5);
  reader.feed(h.data(), h.size());
  EXPECT_EQ(HttpRequestReader::State::Body, reader.state());
  // takeContinue consumes the pending answer: it is true once and then false.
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
  // clang-format off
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
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.request.substr(0, 80));
    HttpRequestReader reader(1000);
    reader.feed(c.request.data(), c.request.size());
    EXPECT_EQ(c.state, reader.state());
    EXPECT_EQ(c.status, reader.status());
    EXPECT_NE(std::string::npos, reader.refusal().find(c.text)) << reader.refusal();
    // No refused or failed request exposes a body.
    EXPECT_TRUE(reader.body().empty());
  }
}

}  // namespace
