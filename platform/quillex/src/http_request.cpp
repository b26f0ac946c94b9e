/*
 * Reads one HTTP request incrementally and builds the answers. feed takes bytes as they arrive: it
 * gathers the header up to kMaxHeaderBytes, parses it once the blank line appears, then keeps
 * exactly Content-Length body bytes or, for a body over the limit, only counts them away in Drain
 * so a refusal can follow. fail records a status and a reason and frees both buffers. takeContinue
 * reports once that a "100 Continue" should be sent, and httpAnswer and httpError build complete
 * answers that close the connection.
 */
#include "http_request.h"

#include <algorithm>
#include <cctype>

namespace QLX
{
namespace
{
std::string lower(std::string s)
{
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only spaces and tabs are trimmed; an all-blank value gives an empty string.
std::string trim(const std::string& s)
{
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return "";
  return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

// Any status not listed here gets the reason "Error".
const char* reason(int status)
{
  switch (status)
  {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}
}  // namespace

HttpRequestReader::HttpRequestReader(std::size_t maxBody, std::string path) : maxBody_(maxBody), path_(std::move(path))
{
}

// Clearing both buffers frees their memory as soon as the request is lost.
void HttpRequestReader::fail(int status, const std::string& why)
{
  state_ = State::Failed;
  status_ = status;
  refusal_ = why;
  header_.clear();
  body_.clear();
}

// Returns how many of the bytes were consumed; bytes beyond the request's end are left unconsumed.
std::size_t HttpRequestReader::feed(const char* data, std::size_t size)
{
  std::size_t used = 0;
  if (state_ == State::Header)
  {
    // The end of the header may straddle two reads.
    std::size_t before = header_.size();
    // header_ never grows past kMaxHeaderBytes + 4, enough for a terminator that ends right at the
    // limit; once it is that full, take is 0.
    std::size_t take = std::min(size, kMaxHeaderBytes + 4 - std::min(before, kMaxHeaderBytes + 4));
    header_.append(data, take);
    // The search starts three bytes back, so "\r\n\r" in one read and "\n" in the next is still
    // found.
    std::size_t end = header_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
    if (end == std::string::npos)
    {
      if (header_.size() > kMaxHeaderBytes)
        fail(431, "request header longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
      return take;
    }
    // The header, terminator included, must fit within kMaxHeaderBytes.
    if (end + 4 > kMaxHeaderBytes)
    {
      fail(431, "request header longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
      return take;
    }
    // Counts only this read's bytes up to the terminator; body bytes that came in the same read
    // are fed on below.
    used = end + 4 - before;
    // Drops the bytes appended past the terminator, since they belong to the body.
    header_.resize(end + 4);
    parseHeader();
    if (state_ == State::Body || state_ == State::Drain)
      used += feed(data + used, size - used);
    return used;
  }
  if (state_ == State::Body)
  {
    // Never takes past length_, so bytes after the body are left unconsumed.
    std::size_t take = std::min(size, length_ - body_.size());
    body_.append(data, take);
    if (body_.size() == length_)
      state_ = State::Done;
    return take;
  }
  if (state_ == State::Drain)
  {
    // Drain counts the body's bytes without keeping any of them.
    std::size_t take = std::min(size, length_ - drained_);
    drained_ += take;
    if (drained_ == length_)
      state_ = State::Refused;
    return take;
  }
  // Done, Refused and Failed consume nothing.
  return 0;
}

void HttpRequestReader::parseHeader()
{
  std::size_t lineEnd = header_.find("\r\n");
  std::string requestLine = header_.substr(0, lineEnd);
  std::size_t s1 = requestLine.find(' ');
  std::size_t s2 = s1 == std::string::npos ? s1 : requestLine.find(' ', s1 + 1);
  // Needs two spaces with "HTTP/" right after the second, as in "POST /path HTTP/1.1".
  if (s2 == std::string::npos || requestLine.compare(s2 + 1, 5, "HTTP/") != 0)
    return fail(400, "malformed request line");
  std::string method = requestLine.substr(0, s1);
  std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  if (method != "POST")
    return fail(405, "only POST is served");
  if (target != path_)
    return fail(404, "nothing at " + target.substr(0, 200) + "; the server answers at " + path_);

  bool haveLength = false;
  std::size_t length = 0;
  // header_ ends in "\r\n\r\n", so every find below succeeds and the loop stops at the empty line.
  std::size_t at = lineEnd + 2;
  while (at < header_.size())
  {
    std::size_t end = header_.find("\r\n", at);
    if (end == at)
      break;
    std::string line = header_.substr(at, end - at);
    at = end + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
      return fail(400, "malformed header line");
    std::string key = lower(line.substr(0, colon));
    std::string value = trim(line.substr(colon + 1));
    if (key == "content-length")
    {
      // Digits only, at most 12 of them, so stoull cannot overflow: the largest is 999999999999.
      if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos)
        return fail(400, "malformed Content-Length");
      std::size_t v = std::stoull(value);
      // A repeated Content-Length with the same value is allowed; a different value is refused.
      if (haveLength && v != length)
        return fail(400, "conflicting Content-Length headers");
      haveLength = true;
      length = v;
    }
    else if (key == "transfer-encoding")
      return fail(501, "Transfer-Encoding is not served; send a Content-Length");
    else if (key == "expect")
    {
      // The expectation is compared case-insensitively.
      if (lower(value) != "100-continue")
        return fail(400, "unknown expectation '" + value.substr(0, 100) + "'");
      continueWanted_ = true;
    }
  }
  header_.clear();
  if (!haveLength)
    return fail(411, "a Content-Length is needed");
  length_ = length;
  if (length > maxBody_)
  {
    refusal_ = "request refused: body of " + std::to_string(length) + " bytes is larger than the limit of " +
               std::to_string(maxBody_);
    // A client waiting for "100 Continue" reads the fault without sending.
    if (continueWanted_)
    {
      continueWanted_ = false;
      state_ = State::Refused;
    }
    else if (length > kMaxDrainBytes)
      fail(413, refusal_);
    else
      state_ = length == 0 ? State::Refused : State::Drain;
    return;
  }
  // Reserves the exact body size up front, since it is already known to be within maxBody_.
  body_.reserve(length);
  state_ = length == 0 ? State::Done : State::Body;
}

bool HttpRequestReader::takeContinue()
{
  // True only once, and only while the body is still expected.
  if (!continueWanted_ || state_ != State::Body)
    return false;
  continueWanted_ = false;
  return true;
}

std::string httpAnswerHeader(std::size_t bodySize)
{
  // Connection: close, since each connection carries one request.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(bodySize) +
         "\r\nConnection: close\r\n\r\n";
}

std::string httpAnswer(const std::string& xml) { return httpAnswerHeader(xml.size()) + xml; }

std::string httpError(int status, const std::string& text)
{
  // A plain-text body ending in a newline, which Content-Length counts.
  std::string body = text + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace QLX
