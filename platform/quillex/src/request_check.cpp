/*
 * Screens an XML-RPC request body in one forward pass and returns the first reason to refuse it
 * or, when it is accepted, the method name and parameter count. checkRequest keeps a stack of open
 * element names and the raw text seen since the last tag. Each opening tag is judged by
 * placementProblem against the top of the stack. The text of each number element is judged by
 * numberProblem when its closing tag arrives. referenceLength screens every '&' in text, and the
 * small predicates decide what counts as white space, a name character or a digit.
 */
#include "request_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace QLX
{
namespace
{
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name scan stops at the first character not in this set. A space, '/' or '>' ends the name,
// and any other character left before '>' is taken as an attribute, e.g. "<a=".
bool isNameChar(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer within [low, high].
bool integerWithin(const std::string& text, long long low, long long high)
{
  // A single leading sign is skipped for the digit check but stays in the text, because strtoll
  // reads it.
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Refuses the empty text and a lone sign. The 24-character cap keeps the input short yet above
  // the 20 characters of "-9223372036854775808".
  if (i == text.size() || text.size() > 24)
    return false;
  for (std::size_t k = i; k < text.size(); ++k)
    if (!isDigit(text[k]))
      return false;
  // errno is cleared so that ERANGE marks overflow of long long. For example, strtoll clamps
  // "9223372036854775808" to LLONG_MAX, which the range test alone would pass for i8.
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0 && v >= low && v <= high;
}

// [+-] digits [. digits] [e [+-] digits], at least one digit before the exponent.
bool wellFormedDouble(const std::string& text)
{
  if (text.empty() || text.size() > 1100)
    return false;
  std::size_t i = 0, digits = 0;
  if (text[i] == '+' || text[i] == '-')
    ++i;
  while (i < text.size() && isDigit(text[i]))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.')
  {
    ++i;
    while (i < text.size() && isDigit(text[i]))
      ++i, ++digits;
  }
  // Digits on both sides of the point count together, so ".5" and "5." pass while "." and "+e3" do
  // not.
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
  {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    std::size_t exponent = 0;
    while (i < text.size() && isDigit(text[i]))
      ++i, ++exponent;
    // The exponent needs one to four digits: "1e" and "1e10000" are refused and "1e-308" passes.
    if (exponent == 0 || exponent > 4)
      return false;
  }
  // Any trailing character, white space included, refuses the text.
  return i == text.size();
}

// Empty when the content of a number element is well formed. The text must
// be the number alone: the library's own parser of i8 crashes on anything
// else, white space included.
std::string numberProblem(const std::string& element, const std::string& text)
{
  bool ok = true;
  if (element == "int" || element == "i4")
    ok = integerWithin(text, INT32_MIN, INT32_MAX);
  else if (element == "i8")
    ok = integerWithin(text, INT64_MIN, INT64_MAX);
  else if (element == "double")
    ok = wellFormedDouble(text);
  else if (element == "boolean")
    ok = text == "0" || text == "1";
  if (ok)
    return "";
  // The text is cut to 40 characters plus "...", and control or non-ASCII bytes become '?', so the
  // message stays a single printable line of bounded length.
  std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      c = '?';
  return "<" + element + "> holds '" + shown + "', not a well-formed " + element;
}

bool isNumberElement(const std::string& name)
{
  return name == "int" || name == "i4" || name == "i8" || name == "double" || name == "boolean";
}

// The value types the core serves; every other one (nil, base64,
// dateTime.iso8601, the library's ex: forms) is refused unparsed.
bool isServedValueType(const std::string& name)
{
  return name == "string" || isNumberElement(name) || name == "array" || name == "struct";
}

// Empty when an element of this name may stand inside the given parent (the
// empty parent: at the root), else why not.
std::string placementProblem(const std::string& name, const std::string& parent)
{
  // Parents missing from this map, other than "value", take text only: for example <string>,
  // <int>, <name> and <methodName>.
  static const std::map<std::string, std::vector<std::string>> children = {
    { "", { "methodCall" } },   { "methodCall", { "methodName", "params" } },
    { "params", { "param" } },  { "param", { "value" } },
    { "array", { "data" } },    { "data", { "value" } },
    { "struct", { "member" } }, { "member", { "name", "value" } },
  };
  // Plain text directly in <value> is not an element and never reaches this check.
  if (parent == "value")
    return isServedValueType(name) ? "" :
                                     "<" + name +
                                         "> is not a value type the core serves (string, int, i4, i8, double, "
                                         "boolean, array, struct)";
  auto it = children.find(parent);
  if (it == children.end())
    return "<" + parent + "> holds an element, <" + name + ">";
  for (const std::string& allowed : it->second)
    if (name == allowed)
      return "";
  // E.g. <param><int> with no <value> between them gives "<int> has no place in <param> of a
  // method call".
  return parent.empty() ? "<" + name + "> is not a method call" :
                          "<" + name + "> has no place in <" + parent + "> of a method call";
}

// Length of an accepted reference at text[i] == '&', 0 when refused.
std::size_t referenceLength(const std::string& text, std::size_t i)
{
  // compare() past the end of the text simply fails to match, so a '&' near the end is safe to
  // test.
  for (const char* known : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
    if (text.compare(i, std::char_traits<char>::length(known), known) == 0)
      return std::char_traits<char>::length(known);
  std::size_t k = i + 1;
  if (k >= text.size() || text[k] != '#')
    return 0;
  ++k;
  // Only a lowercase 'x' opens a hex reference, so "&#X41;" is refused.
  bool hex = k < text.size() && text[k] == 'x';
  if (hex)
    ++k;
  std::size_t start = k;
  // Up to nine digits are read so that more than eight can be detected and refused. Traced:
  // "&#65;" gives 5, "&#x41;" gives 6, and both "&#;" and "&#123456789;" give 0.
  while (k < text.size() && k - start <= 8 &&
         (isDigit(text[k]) || (hex && ((text[k] >= 'a' && text[k] <= 'f') || (text[k] >= 'A' && text[k] <= 'F')))))
    ++k;
  if (k == start || k - start > 8 || k >= text.size() || text[k] != ';')
    return 0;
  return k + 1 - i;
}
}  // namespace

RequestCheck checkRequest(const std::string& body, std::size_t maxDepth)
{
  RequestCheck out;
  // Each refusal clears the method and count gathered so far, so a refused result carries only its
  // problem.
  auto refuse = [&](const std::string& why) {
    out.problem = why;
    out.method.clear();
    out.params = 0;
    return out;
  };

  std::size_t i = 0;
  // A UTF-8 byte order mark and leading white space are skipped before looking for an XML
  // declaration.
  if (body.compare(0, 3, "\xef\xbb\xbf") == 0)
    i = 3;
  while (i < body.size() && isSpace(body[i]))
    ++i;
  if (body.compare(i, 5, "<?xml") == 0)
  {
    std::size_t end = body.find("?>", i);
    // A '<' before "?>" means the declaration is broken, e.g. "<?xml <methodCall>".
    if (end == std::string::npos || body.find('<', i + 1) < end)
      return refuse("malformed XML declaration");
    i = end + 2;
  }

  std::vector<std::string> open;
  bool rootDone = false;
  std::string text;  // content of the innermost element since its last tag
  while (i < body.size())
  {
    char c = body[i];
    if (c != '<')
    {
      std::size_t next = body.find('<', i);
      if (next == std::string::npos)
        next = body.size();
      // References are only checked; they stay raw in text. So a number written as "&#49;" is
      // later refused by numberProblem, and the method name keeps its references as written.
      for (std::size_t k = i; k < next; ++k)
      {
        if (body[k] == '&')
        {
          std::size_t len = referenceLength(body, k);
          if (len == 0)
            return refuse("entity references other than XML's own are not accepted");
          // Moves k to the last character of the reference; the loop's ++k then steps past it.
          k += len - 1;
        }
        else if (open.empty() && !isSpace(body[k]))
          return refuse("text outside the root element");
      }
      if (!open.empty())
        text.append(body, i, next - i);
      i = next;
      continue;
    }

    // A tag.
    if (i + 1 >= body.size())
      return refuse("malformed XML: the body ends inside a tag");
    // "<!" opens a DOCTYPE, a comment or a CDATA section alike, so one test refuses all three.
    if (body[i + 1] == '!')
      return refuse("DTDs, entity declarations, comments and CDATA are not accepted");
    if (body[i + 1] == '?')
      return refuse("processing instructions are not accepted");
    bool closing = body[i + 1] == '/';
    std::size_t k = i + (closing ? 2 : 1);
    std::size_t nameStart = k;
    while (k < body.size() && isNameChar(body[k]))
      ++k;
    if (k == nameStart)
      return refuse("malformed XML: a tag without a name");
    std::string name = body.substr(nameStart, k - nameStart);
    while (k < body.size() && isSpace(body[k]))
      ++k;
    bool selfClosing = false;
    if (!closing && k < body.size() && body[k] == '/')
    {
      selfClosing = true;
      ++k;
    }
    if (k >= body.size())
      return refuse("malformed XML: the body ends inside a tag");
    // In a closing tag any leftover character makes the tag malformed. In an opening tag it can
    // only be the start of an attribute.
    if (body[k] != '>')
      return refuse(closing ? "malformed XML: a closing tag of <" + name + "> with more than its name" :
                              "attributes are not accepted (in <" + name + ">)");
    i = k + 1;

    if (closing)
    {
      // A closing tag must match the innermost open element. Once the root has closed, the stack
      // is empty, so any later closing tag is refused here.
      if (open.empty() || open.back() != name)
        return refuse("malformed XML: </" + name + "> closes no open element of that name");
      // Number elements take no child elements, so text here is exactly the content between <int>
      // and </int>.
      if (isNumberElement(name))
      {
        std::string problem = numberProblem(name, text);
        if (!problem.empty())
          return refuse(problem);
      }
      if (name == "methodName")  // placed only in <methodCall>
        out.method = text;
      open.pop_back();
      text.clear();
      if (open.empty())
        rootDone = true;
      continue;
    }

    if (rootDone)
      return refuse("malformed XML: more than one root element");
    // The root is checked against the empty parent, so only <methodCall> may open the document.
    std::string misplaced = placementProblem(name, open.empty() ? std::string() : open.back());
    if (!misplaced.empty())
      return refuse(misplaced);
    // A self-closing element is placed and checked but never pushed, so it adds no depth.
    if (selfClosing)
    {
      if (isNumberElement(name))
        return refuse("<" + name + "/> holds no number");
      if (open.empty())
        rootDone = true;
      text.clear();
      continue;
    }
    // Depth is checked before the push: with maxDepth 32, the 33rd nested opening tag is refused.
    if (open.size() >= maxDepth)
      return refuse("elements nested deeper than " + std::to_string(maxDepth) + " levels");
    if (name == "param")  // placed only in <params>
      ++out.params;
    open.push_back(name);
    text.clear();
  }
  // Reached for an empty body, one holding only white space or a declaration, and one that ends
  // with elements still open.
  if (!rootDone || !open.empty())
    return refuse("malformed XML: the body ends before its root element does");
  return out;
}

}  // namespace QLX
