// Feeds bytes to the robot description check and, where it lets them pass,
// to the parsers behind the description's readers: TinyXML (the readers here,
// the transmission parser and urdfdom), TinyXML again on the printed document
// (what the simulator host hands its URDF loader) and tinyxml2 (the URDF
// loader's own). A parsed tree deeper than the check's bound is a find, also
// where the stack would have held.
#include <tamo_transmissions/DescriptionCheck.h>
#include <test_support/xml_depth.h>

#include <tinyxml.h>
#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
void requireWithinBound(const TiXmlDocument& document, const char* what)
{
  const int depth = test_support::tinyXmlDepth(document);
  if (depth > robot_transmission_interface::kMaxDescriptionDepth)
  {
    std::fprintf(stderr, "%s: elements nest %d levels deep, past the check's bound\n", what, depth);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!robot_transmission_interface::descriptionProblem(text).empty())
    return 0;

  TiXmlDocument document;
  document.Parse(text.c_str());
  requireWithinBound(document, "the parsed text");
  if (document.RootElement() != nullptr)
  {
    TiXmlPrinter printer;
    document.Accept(&printer);
    TiXmlDocument printed;
    printed.Parse(printer.CStr());
    requireWithinBound(printed, "the printed document");
  }

  tinyxml2::XMLDocument second;
  second.Parse(text.data(), text.size());
  return 0;
}
