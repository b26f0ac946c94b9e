// Numbers in the simulation bridge's messages.
#ifndef TAMO_GAZEBO_SRC_FIGURES_H
#define TAMO_GAZEBO_SRC_FIGURES_H

#include <cmath>
#include <cstdio>
#include <string>

namespace tamo_gazebo
{
// Six significant digits, as printf's %g writes them ("inf" included); NaN
// is "nan", whatever its sign bit.
inline std::string figure(double value)
{
  if (std::isnan(value))
    return "nan";
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}
}  // namespace tamo_gazebo

#endif
