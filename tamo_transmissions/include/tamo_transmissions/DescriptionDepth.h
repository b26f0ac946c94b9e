#ifndef TAMO_TRANSMISSIONS_DESCRIPTION_DEPTH_H
#define TAMO_TRANSMISSIONS_DESCRIPTION_DEPTH_H

#include <string>

namespace robot_transmission_interface
{
/** \brief Deepest nesting of elements that a robot description may have. A
 * robot description is a few levels deep; the XML parser recurses once per
 * level, so a hostile depth would overflow the stack. */
constexpr int kMaxDescriptionDepth = 100;

namespace detail
{
inline bool startsWith(const std::string& text, std::size_t at, const char* part)
{
  return text.compare(at, std::char_traits<char>::length(part), part) == 0;
}
}  // namespace detail

/** \brief Why a robot description must not be handed to the XML parser: its
 * elements nest deeper than kMaxDescriptionDepth. Empty when it may be (which
 * says nothing of whether it parses). Scans the text without parsing it.
 * Header-only: the robot interface uses this package's headers alone. */
inline std::string descriptionDepthProblem(const std::string& xml)
{
  const std::size_t n = xml.size();
  int depth = 0;
  std::size_t i = 0;
  while (i < n)
  {
    const std::size_t open = xml.find('<', i);
    if (open == std::string::npos)
      break;
    // Comments, character data, declarations and processing instructions
    // hold no elements.
    const char* end = nullptr;
    if (detail::startsWith(xml, open, "<!--"))
      end = "-->";
    else if (detail::startsWith(xml, open, "<![CDATA["))
      end = "]]>";
    else if (detail::startsWith(xml, open, "<?"))
      end = "?>";
    else if (detail::startsWith(xml, open, "<!") || detail::startsWith(xml, open, "</"))
      end = ">";
    if (end)
    {
      if (detail::startsWith(xml, open, "</") && depth > 0)
        --depth;
      const std::size_t close = xml.find(end, open + 1);
      if (close == std::string::npos)
        break;
      i = close + std::char_traits<char>::length(end);
      continue;
    }
    // A start tag: up to its '>', outside quoted attribute values.
    std::size_t j = open + 1;
    char quote = 0;
    for (; j < n; ++j)
    {
      const char c = xml[j];
      if (quote)
      {
        if (c == quote)
          quote = 0;
      }
      else if (c == '"' || c == '\'')
        quote = c;
      else if (c == '>')
        break;
    }
    if (j >= n)
      break;
    if (xml[j - 1] != '/' && ++depth > kMaxDescriptionDepth)
      return "the robot description nests its elements more than " + std::to_string(kMaxDescriptionDepth) +
             " levels deep; it is refused without being parsed";
    i = j + 1;
  }
  return "";
}

}  // namespace robot_transmission_interface

#endif
