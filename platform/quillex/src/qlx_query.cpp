// qlx_query: looks into a running QLXCore: lists its resources, or prints
// the value of one resource.

#include "command_line.h"

#include <quillex/QLXClient.h>

#include <xmlrpc-c/girerr.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace
{
const char* const kUsage =
    "Usage: qlx_query [--uri URI] list\n"
    "       qlx_query [--uri URI] read NAME\n"
    "\n"
    "Looks into a running QLXCore.\n"
    "  list        every resource, ordered by name: name, element type, offset,\n"
    "              size in bytes and byte order, then the count\n"
    "  read NAME   the resource's value, one element after the other, decoded by\n"
    "              its element type and byte order\n"
    "\n"
    "Options:\n"
    "  --uri URI   the server (default: $QLX_CORE_URI, else http://127.0.0.1:11312)\n"
    "  --help      show this text and exit\n"
    "\n"
    "Arguments of the form NAME:=VALUE (roslaunch's __name:=, __log:= and\n"
    "remappings) are accepted and ignored.\n";

int usageError(const std::string& message)
{
  std::cerr << "qlx_query: " << message << "\n" << kUsage;
  return 2;
}

// Duplicates the element sizes the core uses; 0 marks a type this tool cannot decode.
int elementSize(const std::string& type)
{
  if (type == "float64")
    return 8;
  if (type == "float32" || type == "int32" || type == "uint32")
    return 4;
  if (type == "int16" || type == "uint16")
    return 2;
  return 0;
}

// The element's bytes as an unsigned number, in the resource's byte order.
uint64_t rawElement(const unsigned char* p, int size, bool bigEndian)
{
  // Example: bytes 01 02 give 0x0102 when big-endian and 0x0201 when little-endian.
  uint64_t v = 0;
  for (int i = 0; i < size; ++i)
    v = (v << 8) | p[bigEndian ? i : size - 1 - i];
  return v;
}

std::string formatElement(const std::string& type, uint64_t raw)
{
  char text[64];
  if (type == "float64")
  {
    double d;
    std::memcpy(&d, &raw, sizeof d);
    // 17 significant digits for a double and 9 for a float are enough to read the exact value
    // back.
    std::snprintf(text, sizeof text, "%.17g", d);
  }
  else if (type == "float32")
  {
    uint32_t bits = static_cast<uint32_t>(raw);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
  }
  else if (type == "int32")
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(static_cast<uint32_t>(raw)));
  else if (type == "int16")
    std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(static_cast<uint16_t>(raw)));
  else
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(raw));
  return text;
}

int list(const QLX::QLXClient& client)
{
  std::vector<QLX::ResourceInfo> resources = client.listResources();
  // At least 4 wide so the NAME heading fits above short names.
  size_t width = 4;
  for (const auto& r : resources)
    width = std::max(width, r.name.size());
  std::printf("%-*s  %-7s  %6s  %6s  %s\n", static_cast<int>(width), "NAME", "TYPE", "OFFSET", "SIZE", "ORDER");
  for (const auto& r : resources)
    std::printf("%-*s  %-7s  %6d  %6d  %s\n", static_cast<int>(width), r.name.c_str(), r.type.c_str(), r.offset, r.size,
                r.byteOrder.c_str());
  std::printf("%zu resource%s\n", resources.size(), resources.size() == 1 ? "" : "s");
  return 0;
}

int read(const QLX::QLXClient& client, const std::string& name)
{
  QLX::ResourceInfo info = client.getResourceInfo(name);
  int size = elementSize(info.type);
  if (size == 0)
  {
    std::cerr << "qlx_query: " << name << " has the unknown element type '" << info.type << "'\n";
    return 1;
  }
  QLX::Resource resource(info);
  const auto* bytes = static_cast<const unsigned char*>(resource.getPtr(QLX::Resource::READ));
  // Any byte order other than "little" is decoded as big-endian.
  bool bigEndian = info.byteOrder != "little";
  // Element by element, whatever the resource's size.
  const std::size_t total = info.size > 0 ? static_cast<std::size_t>(info.size) : 0;
  const std::size_t step = static_cast<std::size_t>(size);
  std::printf("%s = ", name.c_str());
  for (std::size_t at = 0; at + step <= total; at += step)
  {
    if (at > 0)
      std::fputc(' ', stdout);
    std::fputs(formatElement(info.type, rawElement(bytes + at, size, bigEndian)).c_str(), stdout);
  }
  std::printf(" (%s, %s)\n", info.type.c_str(), info.byteOrder.c_str());
  // Output is buffered, so write errors show up only at the flush; checking it gives a nonzero
  // exit when the value was not fully written.
  if (std::fflush(stdout) != 0)
  {
    std::cerr << "qlx_query: cannot write the value: " << std::strerror(errno) << "\n";
    return 1;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv)
{
  namespace po = boost::program_options;
  po::options_description options;
  options.add_options()("help,h", "")("uri", QLX::command_line::repeatable(),
                                      "")("rest", po::value<std::vector<std::string>>(), "");
  po::variables_map given;
  try
  {
    po::store(QLX::command_line::parse(argc, argv, options), given);
  }
  catch (const po::unknown_option& e)
  {
    return usageError("unknown option " + e.get_option_name());
  }
  catch (const po::invalid_command_line_syntax& e)
  {
    return usageError(e.get_option_name() + " needs a value");
  }
  catch (const po::error& e)
  {
    return usageError(e.what());
  }
  if (given.count("help"))
  {
    std::cout << kUsage;
    return 0;
  }
  // The last --uri given wins; without one, QLX::localCoreUri supplies the address.
  const std::string uri = given.count("uri") ? QLX::command_line::last(given, "uri") : QLX::localCoreUri();
  std::vector<std::string> words;
  if (given.count("rest"))
    for (const std::string& word : given["rest"].as<std::vector<std::string>>())
      if (!QLX::command_line::rosArgument(word))
        words.push_back(word);
  if (words.empty())
    return usageError("say list or read NAME");
  // Exactly one form is accepted: "list" alone, or "read" with one name.
  if (!((words[0] == "list" && words.size() == 1) || (words[0] == "read" && words.size() == 2)))
    return usageError("unexpected arguments");

  try
  {
    QLX::QLXClient client(uri);
    // Checked first so that a missing server gets a clear message instead of a transport error
    // from the first call.
    if (!client.alive())
    {
      std::cerr << "qlx_query: no QLXCore answers at " << uri << "; start QLXCore or pass --uri\n";
      return 1;
    }
    return words[0] == "list" ? list(client) : read(client, words[1]);
  }
  catch (const QLX::QLXException& e)
  {
    std::cerr << "qlx_query: " << e.what() << "\n";
  }
  catch (const girerr::error& e)
  {
    std::cerr << "qlx_query: " << uri << ": " << e.what() << "\n";
  }
  return 1;
}
