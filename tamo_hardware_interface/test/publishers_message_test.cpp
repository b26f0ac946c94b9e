// What each monitoring publisher's messages carry: names, array sizes,
// header and values, for every accepted cycle and after a new layout.
#include "publisher_harness.h"

#include <string>
#include <vector>

namespace publishers_test
{
// Each publisher on its topic with none, one and two joints or sensors. The
// joint publishers keep the list's order; the sensor publishers go by name,
// so the two-item cases list names against their sorted order. setSample
// sends nothing (the first message is the first cycle's), and every accepted
// cycle goes out with its own stamp and values.
TEST_F(PublishersTest, EachPublisherNamesSizesAndFillsItsEntries)
{
  struct Case
  {
    Kind kind;
    std::vector<std::string> items;     // in the order of the list passed
    std::vector<std::string> expected;  // entry names in the message
  };
  // clang-format off
  const std::vector<Case> cases = {
    { Kind::JointState, {}, {} },
    { Kind::JointState, { "l_hip" }, { "l_hip" } },
    { Kind::JointState, { "r_knee", "l_hip" }, { "r_knee", "l_hip" } },
    { Kind::JointCommand, {}, {} },
    { Kind::JointCommand, { "l_hip" }, { "l_hip" } },
    { Kind::JointCommand, { "r_knee", "l_hip" }, { "r_knee", "l_hip" } },
    { Kind::ForceTorque, {}, {} },
    { Kind::ForceTorque, { "l_foot" }, { "l_foot", "l_footOffset" } },
    { Kind::ForceTorque, { "r_foot", "l_foot" }, { "l_foot", "l_footOffset", "r_foot", "r_footOffset" } },
    { Kind::Imu, {}, {} },
    { Kind::Imu, { "pelvis_imu" }, { "pelvis_imu" } },
    { Kind::Imu, { "torso_imu", "head_imu" }, { "head_imu", "torso_imu" } },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.kind << " with " << c.items.size() << " item(s)");
    auto h = connectedHarness(c.kind, c.items);
    h->setValues(1000);
    h->setSample(c.items);

    const ros::Time t1(100, 1);
    h->publish(t1, c.items);
    ASSERT_TRUE(h->waitReceived(1));
    expectMessage(*h, h->received().at(0), 0, t1, c.expected);

    // The first sample was taken (it arrived): the next cycle is accepted.
    h->setValues(2000);
    const ros::Time t2(100, 2000002);
    h->publish(t2, c.items);
    ASSERT_TRUE(h->waitReceived(2));
    auto got = h->received();
    ASSERT_EQ(2u, got.size());
    expectMessage(*h, got.at(1), 1, t2, c.expected);
  }
}

// Laying the sample out again for fewer items shortens every array and
// rewrites the names. (It also sets the sample's number back to 0, which
// roscpp's own numbering hides: see expectMessage.)
TEST_F(PublishersTest, SecondSetSampleWithFewerItemsShortensTheArrays)
{
  struct Case
  {
    Kind kind;
    std::vector<std::string> expectedBefore;
    std::vector<std::string> expectedAfter;
  };
  // Two items "b_item" and "a_item" first, then "a_item" alone.
  const std::vector<Case> cases = {
    { Kind::JointState, { "b_item", "a_item" }, { "a_item" } },
    { Kind::JointCommand, { "b_item", "a_item" }, { "a_item" } },
    { Kind::ForceTorque, { "a_item", "a_itemOffset", "b_item", "b_itemOffset" }, { "a_item", "a_itemOffset" } },
    { Kind::Imu, { "a_item", "b_item" }, { "a_item" } },
  };
  const std::vector<std::string> two = { "b_item", "a_item" }, one = { "a_item" };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.kind);
    auto h = connectedHarness(c.kind, two);
    h->setValues(1);
    h->setSample(two);
    h->publish(ros::Time(1, 0), two);
    ASSERT_TRUE(h->waitReceived(1));
    expectMessage(*h, h->received().at(0), 0, ros::Time(1, 0), c.expectedBefore);

    h->setSample(one);
    h->setValues(2);
    h->publish(ros::Time(2, 0), one);
    ASSERT_TRUE(h->waitReceived(2));
    expectMessage(*h, h->received().at(1), 1, ros::Time(2, 0), c.expectedAfter);
  }
}

}  // namespace publishers_test
