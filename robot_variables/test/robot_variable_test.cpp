/*
 * Tests RobotVariable's value storage and callbacks for six value types, using variables made by
 * RobotVariableFactory::makeVariable. A set stores a new value and runs the callbacks only when
 * notifying was asked for and the value changed. Callbacks run in the order they were added,
 * including ones added while a run is going on. Set allocates nothing, with AllocationCounter's
 * scope doing the counting. A throwing callback ends the run, and floating types follow the ==
 * rules for NaN and negative zero. getValueAsDouble must widen every type exactly. gtest builds a
 * new fixture, and so a new factory, for each test, so a test can use a name once without clashing
 * with other tests.
 */
#include <robot_variables/RobotVariableFactory.h>

#include <test_support/allocation_counter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using robot_variable::RobotVariable;
using robot_variable::RobotVariableFactory;
using test_support::AllocationCounter;

namespace
{
template <typename T>
class RobotVariableTypedTest : public ::testing::Test
{
protected:
  // Each test calls this once with the default name, because the factory refuses a name the second
  // time.
  std::shared_ptr<RobotVariable<T>> make(const std::string& name = "/node/Field")
  {
    return factory.makeVariable<T>(name);
  }

  RobotVariableFactory factory;
};

using ValueTypes = ::testing::Types<double, float, int, unsigned int, short, unsigned short>;
TYPED_TEST_SUITE(RobotVariableTypedTest, ValueTypes);

TYPED_TEST(RobotVariableTypedTest, NewVariableReadsZero)
{
  auto variable = this->make();
  ASSERT_TRUE(variable);
  EXPECT_EQ(variable->get(), TypeParam(0));
  EXPECT_EQ(variable->getValueAsDouble(), 0.0);
}

TYPED_TEST(RobotVariableTypedTest, SetStoresNewValuesAndNotifiesOnlyWhenAsked)
{
  using T = TypeParam;
  using Limits = std::numeric_limits<T>;
  struct Case
  {
    const char* what;
    T start;
    T value;
    bool notify;
    int expectedCalls;
  };
  // A case with notify true still expects zero calls when the value equals the start, as in max to
  // max. For unsigned types Limits::lowest() is 0, so "lowest value" goes from 1 to 0, which is
  // still a change.
  const Case cases[] = {
    { "equal value, notify", T(0), T(0), true, 0 },
    { "equal non-zero value, notify", Limits::max(), Limits::max(), true, 0 },
    { "new value, notify", T(0), T(1), true, 1 },
    { "new value, no notify", T(0), T(1), false, 0 },
    { "largest value, notify", T(1), Limits::max(), true, 1 },
    { "lowest value, notify", T(1), Limits::lowest(), true, 1 },
    { "back to zero, notify", Limits::max(), T(0), true, 1 },
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh factory per case, since every case uses "/v".
    RobotVariableFactory factory;
    auto variable = factory.makeVariable<T>("/v");
    // The start value is set without notifying before the callback exists, so only the set under
    // test can be counted.
    variable->set(c.start, false);
    int calls = 0;
    variable->addCallback([&calls] { ++calls; });

    variable->set(c.value, c.notify);

    EXPECT_EQ(variable->get(), c.value);
    EXPECT_EQ(variable->getValueAsDouble(), static_cast<double>(c.value));
    EXPECT_EQ(calls, c.expectedCalls);
  }
}

TYPED_TEST(RobotVariableTypedTest, CallbacksRunOnceEachInTheOrderAdded)
{
  auto variable = this->make();
  std::vector<int> order;
  for (int i = 0; i < 4; ++i)
  {
    variable->addCallback([&order, i] { order.push_back(i); });
  }

  variable->set(TypeParam(3), true);
  EXPECT_EQ(order, (std::vector<int>{ 0, 1, 2, 3 }));

  // Setting 3 again equals the stored value, so no callback runs.
  variable->set(TypeParam(3), true);
  EXPECT_EQ(order.size(), 4u) << "an equal value must not notify";
}

TYPED_TEST(RobotVariableTypedTest, CallbackAppendedDuringARunRunsInThatRun)
{
  auto variable = this->make();
  std::vector<std::string> order;
  // The callback captures a raw pointer; a stored callback holding the shared_ptr would keep its
  // own variable alive.
  RobotVariable<TypeParam>* raw = variable.get();
  const std::string tag = "first";
  variable->addCallback([&order, raw, tag] {
    // Enough appends to make the list grow while this callback runs; the
    // callback's own captures must stay readable afterwards.
    for (int i = 0; i < 8; ++i)
    {
      raw->addCallback([&order, i] { order.push_back("added" + std::to_string(i)); });
    }
    order.push_back(tag);
  });

  variable->set(TypeParam(1), true);

  // Nine entries: "first", then all eight appended callbacks, which run later in the same run and
  // in order, so "added7" comes last.
  ASSERT_EQ(order.size(), 9u);
  EXPECT_EQ(order.front(), "first");
  EXPECT_EQ(order.back(), "added7");
}

// Callbacks run where they are stored, never copied: set allocates nothing,
// whether a callback's captures live inside the std::function or beside it.
TYPED_TEST(RobotVariableTypedTest, SetRunsCapturingCallbacksWithoutAllocating)
{
  auto variable = this->make();
  int small = 0;
  std::vector<double> seen;
  // Reserved ahead, so pushing 40 values inside the counting scope does not allocate in the
  // vector.
  seen.reserve(64);
  // Long enough that the string's text is kept on the heap. Copying this callback during set would
  // therefore allocate and be counted.
  const std::string label = "a label too long to be kept inside the string itself";
  RobotVariable<TypeParam>* raw = variable.get();
  variable->addCallback([&small] { ++small; });
  variable->addCallback([&seen, raw, label] {
    if (!label.empty())
    {
      seen.push_back(raw->getValueAsDouble());
    }
  });

  AllocationCounter::reset();
  {
    AllocationCounter::Scope counting;
    for (int i = 1; i <= 40; ++i)
    {
      // i % 2 + 1 gives 2, 1, 2, 1, and so on from a start of 0, so each of the 40 sets is a
      // change and notifies. Since i = 40 sets 1, the last value seen is 1.0.
      variable->set(TypeParam(i % 2 + 1), true);
    }
  }
  EXPECT_EQ(AllocationCounter::allocations(), 0);
  EXPECT_EQ(small, 40);
  ASSERT_EQ(seen.size(), 40u);
  EXPECT_EQ(seen.back(), 1.0);

  // The counter sees an allocation when there is one.
  {
    AllocationCounter::Scope counting;
    // Copying the long label into this std::function allocates, which shows that the zero above is
    // not a blind counter.
    std::function<void()> copy = [label] { (void)label; };
  }
  EXPECT_GT(AllocationCounter::allocations(), 0);
}

// Callbacks that add callbacks, or set their own variable again, while they
// run: the running callback and its captures stay intact (the address
// sanitizer build checks), and the list keeps its order.
TYPED_TEST(RobotVariableTypedTest, CallbacksThatAddCallbacksOrSetAgainRunIntact)
{
  struct Case
  {
    const char* what;
    // Adds the variable's callbacks, recording into `order`.
    std::function<void(RobotVariable<TypeParam>&, std::vector<std::string>&)> add;
    std::vector<std::string> expected;
  };
  // In the first case, only the sixteenth appended callback (i == 15) logs. All sixteen run in the
  // same run, after "first".
  const Case cases[] = {
    { "small callback that adds many",
      [](RobotVariable<TypeParam>& v, std::vector<std::string>& order) {
        // Captures small enough to live inside the std::function.
        v.addCallback([&order, &v] {
          for (int i = 0; i < 16; ++i)
          {
            v.addCallback([&order, i] {
              if (i == 15)
              {
                order.push_back("added");
              }
            });
          }
          // Inside the run the variable already reads the new value, 5.
          order.push_back(v.getValueAsDouble() == 5.0 ? "first" : "first, wrong value");
        });
      },
      { "first", "added" } },
    { "callback that sets its variable again and adds",
      [](RobotVariable<TypeParam>& v, std::vector<std::string>& order) {
        v.addCallback([&order, &v] {
          order.push_back("clamp " + std::to_string(static_cast<int>(v.getValueAsDouble())));
          if (v.getValueAsDouble() > 3.0)
          {
            v.addCallback([&order] { order.push_back("added"); });
            // Trace for set(5). Clamp logs "clamp 5", appends "added", and sets 3. The nested run
            // logs "clamp 3", "second 3" and "added". The outer run then continues with second,
            // which now reads 3, and then the appended callback.
            v.set(TypeParam(3), true);
          }
        });
        v.addCallback(
            [&order, &v] { order.push_back("second " + std::to_string(static_cast<int>(v.getValueAsDouble()))); });
      },
      // The nested run runs the callback added before it, and the outer run
      // then goes on with the same list.
      { "clamp 5", "clamp 3", "second 3", "added", "second 3", "added" } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    RobotVariableFactory factory;
    auto variable = factory.makeVariable<TypeParam>("/v");
    std::vector<std::string> order;
    c.add(*variable, order);

    variable->set(TypeParam(5), true);
    EXPECT_EQ(order, c.expected);

    // Later runs see the added callbacks in the list, after the others.
    order.clear();
    // Setting 0 is a change from both 5 and 3, so all callbacks run again. Each case's last
    // callback logs "added".
    variable->set(TypeParam(0), true);
    EXPECT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "added");
  }
}

TYPED_TEST(RobotVariableTypedTest, FailingCallbackEndsTheRunAndKeepsTheValue)
{
  std::vector<std::string> ran;
  for (int failure = 0; failure < 2; ++failure)
  {
    SCOPED_TRACE(failure == 0 ? "callback throws" : "empty callback slot");
    ran.clear();
    // Both passes use the fixture's factory, so each needs a name of its own. template is needed
    // because factory belongs to a dependent base.
    auto variable = this->factory.template makeVariable<TypeParam>("/v" + std::to_string(failure));
    variable->addCallback([&ran] { ran.push_back("before"); });
    if (failure == 0)
    {
      variable->addCallback([] { throw std::logic_error("callback failed"); });
      variable->addCallback([&ran] { ran.push_back("after"); });
      EXPECT_THROW(variable->set(TypeParam(2), true), std::logic_error);
    }
    else
    {
      // Calling an empty std::function throws std::bad_function_call, which stands in for a
      // failing callback.
      variable->addCallback(std::function<void()>());
      variable->addCallback([&ran] { ran.push_back("after"); });
      EXPECT_THROW(variable->set(TypeParam(2), true), std::bad_function_call);
    }
    // Only the callback before the failure ran: the exception leaves set and ends the run.
    EXPECT_EQ(ran, std::vector<std::string>{ "before" });
    // The value was stored before the callbacks ran, so it stays even though set threw.
    EXPECT_EQ(variable->get(), TypeParam(2));
    EXPECT_EQ(variable->getValueAsDouble(), 2.0);
  }
}

// Reuses the typed fixture for the two floating types only.
template <typename T>
class FloatingVariableTest : public RobotVariableTypedTest<T>
{
};
using FloatingTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(FloatingVariableTest, FloatingTypes);

TYPED_TEST(FloatingVariableTest, NanNeverEqualsSoEverySetNotifies)
{
  auto variable = this->make();
  int calls = 0;
  variable->addCallback([&calls] { ++calls; });
  const TypeParam nan = std::numeric_limits<TypeParam>::quiet_NaN();

  // NaN never compares equal, even to itself, so both NaN sets count as changes and notify. The
  // later 1 differs from NaN, which makes the third call.
  variable->set(nan, true);
  EXPECT_TRUE(std::isnan(variable->get()));
  variable->set(nan, true);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(std::isnan(variable->getValueAsDouble()));

  variable->set(TypeParam(1), true);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(variable->get(), TypeParam(1));
}

TYPED_TEST(FloatingVariableTest, NegativeZeroEqualsZeroAndIsNotStored)
{
  auto variable = this->make();
  int calls = 0;
  variable->addCallback([&calls] { ++calls; });

  // -0 == 0 holds, so this set is no change: nothing is stored, nothing runs, and signbit shows
  // that +0 remains.
  variable->set(-TypeParam(0), true);

  EXPECT_FALSE(std::signbit(variable->get()));
  EXPECT_EQ(calls, 0);
}

TEST(RobotVariableValueAsDouble, IsExactForEveryType)
{
  struct Case
  {
    const char* what;
    std::function<double(RobotVariableFactory&)> setAndRead;
    double expected;
  };
  // decltype(value) picks the variable's type from each argument; short(-1), for example, makes a
  // short variable. Each case gets its own factory, so "/v" is reused.
  auto read = [](auto value) {
    return [value](RobotVariableFactory& factory) {
      auto variable = factory.makeVariable<decltype(value)>("/v");
      variable->set(value, false);
      return variable->getValueAsDouble();
    };
  };
  // Every 32-bit integer and every float is exactly representable in double, so equality is exact.
  // The widened 0.1f is compared against itself widened, not against the double 0.1.
  const Case cases[] = {
    { "unsigned int max", read(4294967295u), 4294967295.0 },
    { "short -1", read(short(-1)), -1.0 },
    { "short lowest", read(std::numeric_limits<short>::lowest()), -32768.0 },
    { "unsigned short max", read(std::numeric_limits<unsigned short>::max()), 65535.0 },
    { "int lowest", read(std::numeric_limits<int>::lowest()), -2147483648.0 },
    { "int max", read(std::numeric_limits<int>::max()), 2147483647.0 },
    { "float 0.1 widened, not rounded to 0.1", read(0.1f), static_cast<double>(0.1f) },
    { "float max", read(std::numeric_limits<float>::max()), static_cast<double>(std::numeric_limits<float>::max()) },
    { "double smallest subnormal", read(std::numeric_limits<double>::denorm_min()),
      std::numeric_limits<double>::denorm_min() },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    RobotVariableFactory factory;
    EXPECT_EQ(c.setAndRead(factory), c.expected);
  }
}

}  // namespace
