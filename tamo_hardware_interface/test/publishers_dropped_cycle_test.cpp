// Cycles a publisher drops: one that meets the previous sample still
// waiting, and one offered another number of items than laid out.
#include "publisher_harness.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace publishers_test
{
// A cycle that finds the previous sample still waiting drops its own values;
// the waiting sample goes out unchanged, and the next accepted cycle's
// message follows it directly. Two cycles straight after each other almost
// always meet a waiting sample; the pair is repeated until one did.
TEST_F(PublishersTest, CycleMeetingAWaitingSampleIsDropped)
{
  const std::vector<std::string> items = { "b_item", "a_item" };
  for (Kind kind : kAllKinds)
  {
    SCOPED_TRACE(::testing::Message() << kind);
    auto h = connectedHarness(kind, items, 1000);
    h->setSample(items);

    bool dropped = false;
    size_t seen = 0;
    for (int attempt = 0; attempt < 200 && !dropped; ++attempt)
    {
      const ros::Time first(200, 2 * attempt + 1), second(200, 2 * attempt + 2);
      h->setValues(10 * attempt);
      h->publishTwice(first, second, items, [&] { h->setValues(10 * attempt + 5); });
      ASSERT_TRUE(h->waitReceived(seen + 1));
      std::this_thread::sleep_for(20ms);  // the second, if it was accepted
      auto got = h->received();
      ASSERT_LE(got.size(), seen + 2);
      const Observed& o = got.at(seen);
      EXPECT_EQ(seen, o.seq);
      EXPECT_EQ(first, o.stamp);
      if (got.size() == seen + 1)
      {
        dropped = true;
        h->setValues(10 * attempt);  // the values the waiting sample was filled with
        for (size_t i = 0; i < o.names.size(); ++i)
          EXPECT_EQ(h->expectedRow(o.names[i]), o.rows.at(i)) << "the waiting sample changed";
      }
      else
      {
        EXPECT_EQ(seen + 1, got.at(seen + 1).seq);
        EXPECT_EQ(second, got.at(seen + 1).stamp);
      }
      seen = got.size();
    }
    ASSERT_TRUE(dropped) << "no cycle met a waiting sample";

    // The next accepted cycle goes out next.
    const ros::Time next(300, 0);
    h->setValues(7);
    h->publish(next, items);
    ASSERT_TRUE(h->waitReceived(seen + 1));
    const Observed last = h->received().at(seen);
    EXPECT_EQ(seen, last.seq);
    EXPECT_EQ(next, last.stamp);
    for (size_t i = 0; i < last.names.size(); ++i)
      EXPECT_EQ(h->expectedRow(last.names[i]), last.rows.at(i));
  }
}

// A cycle offered another number of items than the sample was laid out for
// is dropped: nothing is written past the message's arrays and nothing goes
// out. The next cycle with the laid-out items goes out as the first message.
TEST_F(PublishersTest, CycleWithAnotherNumberOfItemsThanLaidOutIsDropped)
{
  struct Case
  {
    std::string what;
    bool layOutFirst;  // false: the mismatched cycles come before any layout
    std::vector<std::string> laidOut;
    std::vector<std::string> offered;
  };
  const std::vector<Case> cases = {
    { "two offered before any layout", false, {}, { "b_item", "a_item" } },
    { "one laid out, two offered", true, { "a_item" }, { "b_item", "a_item" } },
    { "two laid out, one offered", true, { "b_item", "a_item" }, { "a_item" } },
    { "none laid out, one offered", true, {}, { "a_item" } },
  };
  for (Kind kind : kAllKinds)
    for (const Case& c : cases)
    {
      SCOPED_TRACE(::testing::Message() << kind << ": " << c.what);
      auto h = connectedHarness(kind, { "b_item", "a_item" });
      h->setValues(3);
      if (c.layOutFirst)
        h->setSample(c.laidOut);
      h->publish(ros::Time(5, 0), c.offered);
      std::this_thread::sleep_for(1ms);
      h->publish(ros::Time(6, 0), c.offered);
      if (!c.layOutFirst)
        h->setSample(c.laidOut);

      h->publish(ros::Time(7, 0), c.laidOut);
      ASSERT_TRUE(h->waitReceived(1));
      std::this_thread::sleep_for(20ms);
      auto got = h->received();
      ASSERT_EQ(1u, got.size());
      EXPECT_EQ(0u, got[0].seq);
      EXPECT_EQ(ros::Time(7, 0), got[0].stamp);
      const size_t entriesPerItem = kind == Kind::ForceTorque ? 2 : 1;
      EXPECT_EQ(entriesPerItem * c.laidOut.size(), got[0].rows.size());
    }
}

}  // namespace publishers_test
