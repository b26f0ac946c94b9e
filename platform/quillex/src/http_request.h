#ifndef QUILLEX_HTTP_REQUEST_H
#define QUILLEX_HTTP_REQUEST_H

// Reads one HTTP request as its bytes arrive: a POST to the core's path
// with a Content-Length, headers and body within bounds.

#include <cstddef>
#include <string>

namespace QLX
{
class HttpRequestReader
{
public:
  enum class State
  {
    Header,   // more bytes needed
    Body,     // more bytes needed
    Drain,    // a body over the limit is read and dropped, then refused
    Done,     // body() holds the whole request body
    Refused,  // answer with an XML-RPC fault: refusal()
    Failed    // answer with HTTP status() and refusal()
  };

  static constexpr std::size_t kMaxHeaderBytes = 8192;
  // A body over the limit but at most this long is read and dropped, so that
  // its sender can read the fault; a longer one is failed at once.
  static constexpr std::size_t kMaxDrainBytes = 64u << 20;

  HttpRequestReader(std::size_t maxBody, std::string path = "/RPC2");

  // Takes bytes of the connection; returns how many it used (the rest
  // belongs to no request).
  std::size_t feed(const char* data, std::size_t size);

  State state() const { return state_; }
  // True once, after the header asked for "100-continue" and the body is
  // wanted: the caller sends the interim answer.
  bool takeContinue();
  const std::string& body() const { return body_; }
  const std::string& refusal() const { return refusal_; }
  int status() const { return status_; }

private:
  void parseHeader();
  void fail(int status, const std::string& why);

  std::size_t maxBody_;
  std::string path_;
  State state_ = State::Header;
  std::string header_;
  std::string body_;
  std::size_t length_ = 0;
  std::size_t drained_ = 0;
  bool continueWanted_ = false;
  std::string refusal_;
  int status_ = 0;
};

// The HTTP answer around an XML body, its header alone (for a body of the
// given size, written after it), and a plain-text HTTP error.
std::string httpAnswer(const std::string& xml);
std::string httpAnswerHeader(std::size_t bodySize);
std::string httpError(int status, const std::string& text);

}  // namespace QLX

#endif
