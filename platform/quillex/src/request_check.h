#ifndef QUILLEX_REQUEST_CHECK_H
#define QUILLEX_REQUEST_CHECK_H

// The core's first look at a request body, before the XML-RPC library parses
// it: plain XML elements only (no DTD, entity declaration, comment, CDATA,
// processing instruction or attribute), no entity reference beyond XML's own
// five and character references, a bounded nesting depth, only the elements
// of a call (methodCall, methodName, params, param, value, array, data,
// struct, member, name) each where a call has it, only the value types the
// core serves (string, int, i4, i8, double, boolean, array, struct: no nil,
// base64, dateTime.iso8601 or the library's ex: forms), and well-formed
// numbers in int, i4, i8, double and boolean, written without white space.

#include <cstddef>
#include <string>

namespace QLX
{
struct RequestCheck
{
  std::string problem;     // empty when the body may go on to the parser
  std::string method;      // the text of methodCall/methodName, as written
  std::size_t params = 0;  // number of methodCall/params/param
};

// Deepest element nesting a request may have.
constexpr std::size_t kMaxRequestDepth = 32;

RequestCheck checkRequest(const std::string& body, std::size_t maxDepth = kMaxRequestDepth);

}  // namespace QLX

#endif
