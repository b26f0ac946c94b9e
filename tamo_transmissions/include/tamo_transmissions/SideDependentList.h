#ifndef TAMO_TRANSMISSIONS_SIDE_DEPENDENT_LIST_H
#define TAMO_TRANSMISSIONS_SIDE_DEPENDENT_LIST_H

#include <map>

#include <tamo_transmissions/RobotSide.h>

namespace control_utils
{
// One value per robot side, with value semantics.
template <typename T>
class SideDependentList
{
public:
  void set(const RobotSide::Side& side, const T& value) { sideMap[side] = value; }

  // A side with no value yet gets a default-constructed one, which is returned.
  T get(const RobotSide::Side& side) { return sideMap[side]; }

  std::map<RobotSide::Side, T> sideMap;
};

}  // namespace control_utils

#endif
