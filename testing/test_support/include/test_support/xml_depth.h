#ifndef TEST_SUPPORT_XML_DEPTH_H
#define TEST_SUPPORT_XML_DEPTH_H

// How deep TinyXML nested the elements of a document it read, walked without
// recursion, to hold the description check against the parser.
#include <tinyxml.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace test_support
{
inline int tinyXmlDepth(const TiXmlNode& document)
{
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> open{ { &document, 0 } };
  while (!open.empty())
  {
    const auto [node, depth] = open.back();
    open.pop_back();
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
      if (child->ToElement() != nullptr)
      {
        deepest = std::max(deepest, depth + 1);
        open.push_back({ child, depth + 1 });
      }
  }
  return deepest;
}
}  // namespace test_support

#endif
