#ifndef TEST_SUPPORT_NESTED_ELEMENTS_H
#define TEST_SUPPORT_NESTED_ELEMENTS_H

// XML nested `depth` elements deep ("<a><a>...</a></a>"), for descriptions
// deeper than the XML parser may be given.
#include <string>

namespace test_support
{
inline std::string nestedElements(int depth)
{
  std::string xml;
  xml.reserve(static_cast<std::size_t>(depth) * 7);
  for (int i = 0; i < depth; ++i)
    xml += "<a>";
  for (int i = 0; i < depth; ++i)
    xml += "</a>";
  return xml;
}
}  // namespace test_support

#endif
