#ifndef TAMO_TRANSMISSIONS_ROBOT_SIDE_H
#define TAMO_TRANSMISSIONS_ROBOT_SIDE_H

#include <string>

namespace RobotSide
{
// The numbers are fixed: Python sees RIGHT as 0 and LEFT as 1.
enum Side : int
{
  RIGHT = 0,
  LEFT = 1
};

// Both sides, in the order in which they are visited.
const Side values[] = { RIGHT, LEFT };

// "left" or "right", as a path segment begins (e.g. "right_actuator").
inline std::string getCamelCaseNameForStartOfExpression(Side side) { return side == LEFT ? "left" : "right"; }

}  // namespace RobotSide

#endif
