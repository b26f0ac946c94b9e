/*
 * Checks RobotSide's enum numbers, its side names and its iteration order, then
 * SideDependentList's map-backed storage. For SideDependentList it checks that set replaces a
 * value, that get on an absent side adds an entry, that copies keep separate maps but share
 * pointees, and that sides sort right before left.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <tamo_transmissions/RobotSide.h>
#include <tamo_transmissions/SideDependentList.h>

TEST(RobotSide, NumbersAndNamesOfTheSides)
{
  EXPECT_EQ(0, static_cast<int>(RobotSide::RIGHT));
  EXPECT_EQ(1, static_cast<int>(RobotSide::LEFT));
  EXPECT_EQ("left", RobotSide::getCamelCaseNameForStartOfExpression(RobotSide::LEFT));
  EXPECT_EQ("right", RobotSide::getCamelCaseNameForStartOfExpression(RobotSide::RIGHT));
  // Value 7 is neither enumerator, yet it still maps to "right"; only LEFT is shown to map to
  // "left".
  EXPECT_EQ("right", RobotSide::getCamelCaseNameForStartOfExpression(static_cast<RobotSide::Side>(7)));
}

TEST(RobotSide, ValuesVisitRightThenLeft)
{
  std::vector<RobotSide::Side> visited;
  for (RobotSide::Side side : RobotSide::values)
    visited.push_back(side);
  EXPECT_EQ((std::vector<RobotSide::Side>{ RobotSide::RIGHT, RobotSide::LEFT }), visited);
}

TEST(SideDependentList, SetReplacesTheValueOfASide)
{
  control_utils::SideDependentList<int> list;
  list.set(RobotSide::LEFT, 3);
  list.set(RobotSide::LEFT, 4);
  EXPECT_EQ(4, list.get(RobotSide::LEFT));
  // Two sets on the same side leave a single entry in sideMap, so the second set overwrote the
  // first.
  EXPECT_EQ(1u, list.sideMap.size());
}

TEST(SideDependentList, GetOfAMissingSideStoresAnEmptyValue)
{
  control_utils::SideDependentList<std::shared_ptr<int>> list;
  // The absent side comes back as an empty shared_ptr, and the next assertion shows that reading
  // it added RIGHT to the map.
  EXPECT_EQ(nullptr, list.get(RobotSide::RIGHT));
  ASSERT_EQ(1u, list.sideMap.size());
  EXPECT_EQ(RobotSide::RIGHT, list.sideMap.begin()->first);
}

TEST(SideDependentList, CopiesAreIndependentButSharePointees)
{
  control_utils::SideDependentList<std::shared_ptr<int>> original;
  auto shared = std::make_shared<int>(1);
  original.set(RobotSide::RIGHT, shared);

  control_utils::SideDependentList<std::shared_ptr<int>> copy = original;
  copy.set(RobotSide::LEFT, std::make_shared<int>(2));
  *copy.get(RobotSide::RIGHT) = 5;

  EXPECT_EQ(1u, original.sideMap.size());
  // The copy's RIGHT entry points at the same int as the original's, so writing 5 through the copy
  // shows up in the original.
  EXPECT_EQ(5, *original.get(RobotSide::RIGHT));
  EXPECT_EQ(2u, copy.sideMap.size());
}

TEST(SideDependentList, RightOrdersBeforeLeft)
{
  control_utils::SideDependentList<int> list;
  list.set(RobotSide::LEFT, 1);
  list.set(RobotSide::RIGHT, 0);
  // LEFT was set first, yet RIGHT (0) is the first key, so the map's order follows the side values
  // and not the order of the calls.
  EXPECT_EQ(RobotSide::RIGHT, list.sideMap.begin()->first);
}
