/*
 * Holds the rules client and core share: element sizes, checks on names and text, the mapping from
 * resource names to shared-memory object names, and the conversion of a resource description to
 * and from an XML-RPC struct. The listing answer is written by one template, putListing, driven
 * either by a sink that only counts bytes or by one that appends them, so listAnswerSize and
 * appendListAnswer agree byte for byte. fromValue reverses toValue strictly: every field must be
 * present with the expected XML-RPC type, else QLXException is thrown.
 */
#include "protocol.h"

#include <cstdint>
#include <map>
#include <vector>

namespace QLX
{
namespace protocol
{
std::size_t elementSize(const std::string& type)
{
  // Built once on first call; lookups only read it, so concurrent calls after that first one share
  // it without writes.
  static const std::map<std::string, std::size_t> sizes = {
    { "float64", 8 }, { "float32", 4 }, { "int32", 4 }, { "uint32", 4 }, { "int16", 2 }, { "uint16", 2 },
  };
  auto it = sizes.find(type);
  return it == sizes.end() ? 0 : it->second;
}

std::string nameProblem(const std::string& name, std::size_t maxLength)
{
  if (name.empty())
    return "resource name is empty";
  if (name.size() > maxLength)
    return "resource name is longer than " + std::to_string(maxLength) + " bytes";
  // Bytes 0x80 and above pass here, so multi-byte UTF-8 names are accepted; only C0 controls and
  // DEL are refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f)
      return "resource name contains a control character";
  return "";
}

std::string textProblem(const std::string& text)
{
  // Walks the text one code point at a time; i always sits on the first byte of a character.
  std::size_t i = 0;
  while (i < text.size())
  {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
    {
      // Tab, newline and carriage return are the only C0 controls XML allows in character data;
      // DEL (0x7f) passes.
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return "contains a control character";
      ++i;
      continue;
    }
    std::size_t extra = 0;
    // The lead byte fixes how many continuation bytes follow. 0xc0, 0xc1 and 0xf5 to 0xff are
    // never valid leads, and a stray continuation byte (0x80 to 0xbf) also leaves extra at 0.
    if (c >= 0xc2 && c <= 0xdf)
      extra = 1;
    else if (c >= 0xe0 && c <= 0xef)
      extra = 2;
    else if (c >= 0xf0 && c <= 0xf4)
      extra = 3;
    // The last continuation byte is at i + extra, so that index must be below size; a sequence cut
    // off by the end of the text is refused.
    if (extra == 0 || i + extra >= text.size())
      return "is not valid UTF-8";
    // Keeps the payload bits of the lead byte: 5 for two bytes, 4 for three, 3 for four. For "é"
    // (0xc3 0xa9) this gives 0x03, then (0x03 << 6) | 0x29 = 0xe9.
    std::uint32_t code = c & (0x3f >> extra);
    for (std::size_t k = 1; k <= extra; ++k)
    {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80)
        return "is not valid UTF-8";
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
      return "is not valid UTF-8";
    i += extra + 1;
  }
  return "";
}

bool validPrefix(const std::string& prefix)
{
  // Same rule as the --prefix option states: 1 to 32 of [A-Za-z0-9-], with no dot, so the dot
  // after the prefix in objectName stays unambiguous.
  if (prefix.empty() || prefix.size() > 32)
    return false;
  for (char c : prefix)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  return true;
}

std::string encodeName(const std::string& name)
{
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name)
  {
    // Example: "arm/joint 1" becomes "arm.joint%201". A literal "." is escaped to "%2E", so every
    // "." in the output comes from a "/", which keeps encodings distinct.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      out += static_cast<char>(c);
    else if (c == '/')
      out += '.';
    else
    {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

std::string objectName(const std::string& prefix, const std::string& name)
{
  return "/" + prefix + "." + encodeName(name);
}

bool validObjectName(const std::string& objectName)
{
  // Size 2 to 256 leaves 1 to 255 bytes after the leading "/".
  if (objectName.size() < 2 || objectName.size() > 256 || objectName[0] != '/')
    return false;
  std::string rest = objectName.substr(1);
  if (rest == "." || rest == "..")
    return false;
  return rest.find('/') == std::string::npos && rest.find('\0') == std::string::npos;
}

xmlrpc_c::value toValue(const ResourceInfo& info)
{
  // Every abstract-info value is sent as an XML-RPC string.
  std::map<std::string, xmlrpc_c::value> attributes;
  for (const auto& kv : info.abstractInfo)
    attributes[kv.first] = xmlrpc_c::value_string(kv.second);
  std::map<std::string, xmlrpc_c::value> s;
  s["name"] = xmlrpc_c::value_string(info.name);
  s["type"] = xmlrpc_c::value_string(info.type);
  s["offset"] = xmlrpc_c::value_int(info.offset);
  s["size"] = xmlrpc_c::value_int(info.size);
  s["byteOrder"] = xmlrpc_c::value_string(info.byteOrder);
  s["description"] = xmlrpc_c::value_string(info.description);
  s["abstractInfo"] = xmlrpc_c::value_struct(attributes);
  s["objectName"] = xmlrpc_c::value_string(info.objectName);
  s["objectSize"] = xmlrpc_c::value_int(info.objectSize);
  return xmlrpc_c::value_struct(s);
}

namespace
{
// Where the listing is written: its bytes, or only their number.
struct CountingSink
{
  // Counts exactly what StringSink would append, call for call.
  std::size_t bytes = 0;
  void add(const char*, std::size_t size) { bytes += size; }
  void add(char) { ++bytes; }
};

struct StringSink
{
  std::string& out;
  void add(const char* text, std::size_t size) { out.append(text, size); }
  void add(char c) { out.push_back(c); }
};

template <typename Sink>
void put(Sink& sink, const char* text)
{
  sink.add(text, std::char_traits<char>::length(text));
}

template <typename Sink>
void put(Sink& sink, const std::string& text)
{
  sink.add(text.data(), text.size());
}

// Text as XML character data; a carriage return is kept as a reference.
template <typename Sink>
void putEscaped(Sink& sink, const std::string& text)
{
  for (char c : text)
  {
    switch (c)
    {
      case '&': put(sink, "&amp;"); break;
      case '<': put(sink, "&lt;"); break;
      case '>': put(sink, "&gt;"); break;
      // XML parsers turn a raw carriage return into a line feed, so it is written as a character
      // reference to reach the reader unchanged.
      case '\r': put(sink, "&#x0d;"); break;
      default: sink.add(c);
    }
  }
}

// Only for fixed keys given by this code, which are written unescaped.
template <typename Sink>
void putMember(Sink& sink, const char* key, const std::string& text)
{
  put(sink, "<member><name>");
  put(sink, key);
  put(sink, "</name><value><string>");
  putEscaped(sink, text);
  put(sink, "</string></value></member>\r\n");
}

template <typename Sink>
void putMember(Sink& sink, const char* key, int number)
{
  put(sink, "<member><name>");
  put(sink, key);
  put(sink, "</name><value><i4>");
  put(sink, std::to_string(number));
  put(sink, "</i4></value></member>\r\n");
}

template <typename Sink>
void putListing(Sink& sink, const ResourceSnapshot& resources)
{
  // The layout mirrors toValue: one array holding one struct per resource, with every member on
  // its own line.
  put(sink,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodResponse>\r\n<params>\r\n"
      "<param><value><array><data>\r\n");
  for (const auto& resource : resources)
  {
    const ResourceInfo& r = *resource;
    put(sink, "<value><struct>\r\n");
    putMember(sink, "name", r.name);
    putMember(sink, "type", r.type);
    putMember(sink, "offset", r.offset);
    putMember(sink, "size", r.size);
    putMember(sink, "byteOrder", r.byteOrder);
    putMember(sink, "description", r.description);
    put(sink, "<member><name>abstractInfo</name><value><struct>\r\n");
    for (const auto& kv : r.abstractInfo)
    {
      put(sink, "<member><name>");
      // Unlike the fixed member names, attribute keys come from clients and are escaped.
      putEscaped(sink, kv.first);
      put(sink, "</name><value><string>");
      putEscaped(sink, kv.second);
      put(sink, "</string></value></member>\r\n");
    }
    put(sink, "</struct></value></member>\r\n");
    putMember(sink, "objectName", r.objectName);
    putMember(sink, "objectSize", r.objectSize);
    put(sink, "</struct></value>\r\n");
  }
  put(sink, "</data></array></value></param>\r\n</params>\r\n</methodResponse>\r\n");
}
}  // namespace

std::size_t listAnswerSize(const ResourceSnapshot& resources)
{
  // Runs the full listing against a counting sink, so the size costs a second pass but needs no
  // memory for the text.
  CountingSink sink;
  putListing(sink, resources);
  return sink.bytes;
}

void appendListAnswer(std::string& out, const ResourceSnapshot& resources)
{
  // Appends after whatever out already holds; out is never cleared here.
  StringSink sink{ out };
  putListing(sink, resources);
}

namespace
{
const xmlrpc_c::value& member(const std::map<std::string, xmlrpc_c::value>& s, const char* key)
{
  auto it = s.find(key);
  // A missing member is an error of the core's answer and ends the whole conversion.
  if (it == s.end())
    throw QLXException(std::string("malformed resource description from the core: no '") + key + "'");
  return it->second;
}

std::string text(const std::map<std::string, xmlrpc_c::value>& s, const char* key)
{
  const xmlrpc_c::value& v = member(s, key);
  if (v.type() != xmlrpc_c::value::TYPE_STRING)
    throw QLXException(std::string("malformed resource description from the core: '") + key + "' is not a string");
  return xmlrpc_c::value_string(v);
}

int number(const std::map<std::string, xmlrpc_c::value>& s, const char* key)
{
  const xmlrpc_c::value& v = member(s, key);
  if (v.type() != xmlrpc_c::value::TYPE_INT)
    throw QLXException(std::string("malformed resource description from the core: '") + key + "' is not an int");
  return xmlrpc_c::value_int(v);
}
}  // namespace

ResourceInfo fromValue(const xmlrpc_c::value& value)
{
  if (value.type() != xmlrpc_c::value::TYPE_STRUCT)
    throw QLXException("malformed resource description from the core: not a struct");
  // Copied into a std::map so each member can be looked up by name.
  std::map<std::string, xmlrpc_c::value> s = xmlrpc_c::value_struct(value);
  ResourceInfo info;
  info.name = text(s, "name");
  info.type = text(s, "type");
  info.offset = number(s, "offset");
  info.size = number(s, "size");
  info.byteOrder = text(s, "byteOrder");
  info.description = text(s, "description");
  const xmlrpc_c::value& attributes = member(s, "abstractInfo");
  if (attributes.type() != xmlrpc_c::value::TYPE_STRUCT)
    throw QLXException("malformed resource description from the core: 'abstractInfo' is not a struct");
  std::map<std::string, xmlrpc_c::value> a = xmlrpc_c::value_struct(attributes);
  // Every attribute value must itself be a string; one of any other type throws and nothing is
  // returned.
  for (const auto& kv : a)
    info.abstractInfo[kv.first] = text(a, kv.first.c_str());
  info.objectName = text(s, "objectName");
  info.objectSize = number(s, "objectSize");
  return info;
}

}  // namespace protocol
}  // namespace QLX
