// Feeds bytes to the robot description check and, where it lets them pass,
// to the parsers behind the description's readers: TinyXML (the readers here,
// the transmission parser and urdfdom), TinyXML again on the printed document
// where the check lets that pass too (what the simulator's world hands its
// URDF loader once it has added limit attributes) and tinyxml2 (the URDF
// loader's own). A parsed tree deeper than the check's bound, or joints that
// form no tree of at most its bound, are a find, also where the stack would
// have held.
#include <tamo_description_check/DescriptionCheck.h>
#include <test_support/xml_depth.h>

#include <tinyxml.h>
#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace
{
[[noreturn]] void find(const char* what, const char* fault)
{
  std::fprintf(stderr, "%s: %s\n", what, fault);
  std::abort();
}

void requireWithinBound(const TiXmlDocument& document, const char* what)
{
  const int depth = test_support::tinyXmlDepth(document);
  if (depth > tamo_description_check::kMaxDescriptionDepth)
  {
    std::fprintf(stderr, "%s: elements nest %d levels deep, past the check's bound\n", what, depth);
    std::abort();
  }
}

// Under every top-level element, no link is the child of two joints, and
// every link's parent joints, followed up one by one, reach a link without
// one within the bound (a joint from a link to itself, or a loop, never do).
void requireJointTree(const TiXmlDocument& document, const char* what)
{
  for (const TiXmlElement* top = document.FirstChildElement(); top != nullptr; top = top->NextSiblingElement())
  {
    std::map<std::string, std::string> parentOf;
    for (const TiXmlElement* joint = top->FirstChildElement("joint"); joint != nullptr;
         joint = joint->NextSiblingElement("joint"))
    {
      const TiXmlElement* parent = joint->FirstChildElement("parent");
      const TiXmlElement* child = joint->FirstChildElement("child");
      if (parent == nullptr || child == nullptr || parent->Attribute("link") == nullptr ||
          child->Attribute("link") == nullptr)
        continue;
      if (!parentOf.emplace(child->Attribute("link"), parent->Attribute("link")).second)
        find(what, "a link is the child of two joints");
    }
    for (const auto& link : parentOf)
    {
      int joints = 0;
      for (auto up = parentOf.find(link.first); up != parentOf.end(); up = parentOf.find(up->second))
        if (++joints > tamo_description_check::kMaxJointDepth)
          find(what, "a link lies past the check's bound of joints from any root");
    }
  }
}

// The check reads the joints of a text that parses; it leaves one that does
// not to its readers.
void requireChecked(const TiXmlDocument& document, const char* what)
{
  requireWithinBound(document, what);
  if (!document.Error())
    requireJointTree(document, what);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!tamo_description_check::descriptionProblem(text).empty())
    return 0;

  TiXmlDocument document;
  document.Parse(text.c_str());
  requireChecked(document, "the parsed text");
  if (document.RootElement() != nullptr)
  {
    TiXmlPrinter printer;
    document.Accept(&printer);
    const std::string printedText = printer.CStr();
    if (tamo_description_check::descriptionProblem(printedText).empty())
    {
      TiXmlDocument printed;
      printed.Parse(printedText.c_str());
      requireChecked(printed, "the printed document");
    }
  }

  tinyxml2::XMLDocument second;
  second.Parse(text.data(), text.size());
  return 0;
}
