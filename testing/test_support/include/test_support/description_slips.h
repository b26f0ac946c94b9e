#ifndef TEST_SUPPORT_DESCRIPTION_SLIPS_H
#define TEST_SUPPORT_DESCRIPTION_SLIPS_H

// The slips a hand makes in the numbers of a robot description: a dropped
// decimal point (0.5839 becomes 05839) or a dropped minus sign of an exponent
// (3.01e-05 becomes 3.01e05).

#include <stdexcept>
#include <string>

namespace test_support
{
enum class Slip
{
  DroppedPoint,
  DroppedExponentMinus
};

inline const char* slipName(Slip slip)
{
  return slip == Slip::DroppedPoint ? "a dropped decimal point" : "a dropped minus of an exponent";
}

// The description with the value of `attribute` (value, ixx, ...) in the
// <inertial> of link `link` slipped; throws std::invalid_argument when the
// link, its attribute or a place for the slip is missing.
inline std::string slipped(std::string text, const std::string& link, const std::string& attribute, Slip slip)
{
  const std::size_t linkAt = text.find("<link name=\"" + link + "\"");
  const std::size_t inertialAt = text.find("<inertial>", linkAt);
  const std::size_t at = text.find(" " + attribute + "=\"", inertialAt);
  if (linkAt == std::string::npos || inertialAt == std::string::npos || at == std::string::npos ||
      text.find("</link>", linkAt) < at)
    throw std::invalid_argument("no " + attribute + " in the <inertial> of link " + link);
  const std::size_t begin = at + attribute.size() + 3;
  const std::size_t end = text.find('"', begin);
  std::string value = text.substr(begin, end - begin);
  const std::size_t slipAt = value.find(slip == Slip::DroppedPoint ? "." : "e-");
  if (slipAt == std::string::npos)
    throw std::invalid_argument(attribute + " \"" + value + "\" of link " + link + " has no place for " +
                                slipName(slip));
  value.erase(slip == Slip::DroppedPoint ? slipAt : slipAt + 1, 1);
  return text.replace(begin, end - begin, value);
}

}  // namespace test_support

#endif
