/*
 * Tests the registry kept by RobotVariableFactory::makeVariable: each name can be handed out once
 * per factory, for any of the six value types. RecordingFactory overrides the six creation
 * operations. Each override logs "operation(name)" into calls, optionally throws, and then
 * forwards to the base operation. The typed tests use Dispatch to look up which operation a value
 * type should reach, and they read the log to show that the duplicate check runs before any
 * creation and that a failed creation leaves the name free. Plain tests cover direct creation,
 * separate factories, exact name matching and the exception texts.
 */
#include <robot_variables/RobotVariableExceptions.h>
#include <robot_variables/RobotVariableFactory.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using robot_variable::RobotVariable;
using robot_variable::RobotVariableAlreadyExistsException;
using robot_variable::RobotVariableFactory;
using robot_variable::RobotVariableFactoryNullException;

namespace
{
// Records which creation operation ran, with which name, and can be told to
// fail the next creations.
class RecordingFactory : public RobotVariableFactory
{
public:
  // A type of its own, so a test can tell an injected failure apart from the factory's
  // RobotVariableAlreadyExistsException.
  struct CreationFailed : std::runtime_error
  {
    CreationFailed() : std::runtime_error("creation failed") {}
  };

  std::vector<std::string> calls;
  // Number of upcoming creation calls that throw. Each failing call uses one up, so with 2 the
  // first two calls fail and the third reaches the base.
  int failuresLeft = 0;

  std::shared_ptr<RobotVariable<double>> makeDoubleVariable(std::string name) override
  {
    // The lambda captures name by reference, which holds because record calls it before this
    // override returns. The qualified base call keeps it from recursing into the override.
    return record("makeDoubleVariable", name, [&] { return RobotVariableFactory::makeDoubleVariable(name); });
  }
  std::shared_ptr<RobotVariable<float>> makeFloatVariable(std::string name) override
  {
    return record("makeFloatVariable", name, [&] { return RobotVariableFactory::makeFloatVariable(name); });
  }
  std::shared_ptr<RobotVariable<int>> makeInt32Variable(std::string name) override
  {
    return record("makeInt32Variable", name, [&] { return RobotVariableFactory::makeInt32Variable(name); });
  }
  std::shared_ptr<RobotVariable<unsigned int>> makeUnsignedInt32Variable(std::string name) override
  {
    return record("makeUnsignedInt32Variable", name,
                  [&] { return RobotVariableFactory::makeUnsignedInt32Variable(name); });
  }
  std::shared_ptr<RobotVariable<short>> makeInt16Variable(std::string name) override
  {
    return record("makeInt16Variable", name, [&] { return RobotVariableFactory::makeInt16Variable(name); });
  }
  std::shared_ptr<RobotVariable<unsigned short>> makeUnsignedInt16Variable(std::string name) override
  {
    return record("makeUnsignedInt16Variable", name,
                  [&] { return RobotVariableFactory::makeUnsignedInt16Variable(name); });
  }

private:
  // decltype(make()) gives each override its own shared_ptr return type.
  template <typename Make>
  auto record(const std::string& operation, const std::string& name, Make make) -> decltype(make())
  {
    // The call is logged before the decision to fail, so failed attempts are counted too; the
    // failed-creation test expects three entries for two failures and one success.
    calls.push_back(operation + "(" + name + ")");
    if (failuresLeft > 0)
    {
      --failuresLeft;
      throw CreationFailed();
    }
    return make();
  }
};

// Only declared, so a value type without one of the six specialisations fails to compile instead
// of yielding a wrong operation name.
template <typename T>
struct Dispatch;
template <>
struct Dispatch<double>
{
  static constexpr const char* operation = "makeDoubleVariable";
};
template <>
struct Dispatch<float>
{
  static constexpr const char* operation = "makeFloatVariable";
};
template <>
struct Dispatch<int>
{
  static constexpr const char* operation = "makeInt32Variable";
};
template <>
struct Dispatch<unsigned int>
{
  static constexpr const char* operation = "makeUnsignedInt32Variable";
};
template <>
struct Dispatch<short>
{
  static constexpr const char* operation = "makeInt16Variable";
};
template <>
struct Dispatch<unsigned short>
{
  static constexpr const char* operation = "makeUnsignedInt16Variable";
};

template <typename T>
class FactoryTypedTest : public ::testing::Test
{
};
using ValueTypes = ::testing::Types<double, float, int, unsigned int, short, unsigned short>;
TYPED_TEST_SUITE(FactoryTypedTest, ValueTypes);

TYPED_TEST(FactoryTypedTest, MakeVariableCallsTheOperationOfItsTypeOnce)
{
  RecordingFactory factory;
  // For unsigned short, for example, the log must hold exactly
  // {"makeUnsignedInt16Variable(/node/Field)"}.
  auto variable = factory.makeVariable<TypeParam>("/node/Field");
  ASSERT_TRUE(variable);
  EXPECT_EQ(factory.calls, std::vector<std::string>{ std::string(Dispatch<TypeParam>::operation) + "(/node/Field)" });
}

TYPED_TEST(FactoryTypedTest, NameIsRefusedForEveryTypeOnceHandedOut)
{
  // The first variable of each case is made as TypeParam; the second, of the
  // same name, as each of the six types in turn, while the first is alive and
  // after it is gone. None of them reaches a creation operation.
  auto secondAttempts = std::vector<std::function<void(RobotVariableFactory&)>>{
    [](RobotVariableFactory& f) { f.makeVariable<double>("/taken"); },
    [](RobotVariableFactory& f) { f.makeVariable<float>("/taken"); },
    [](RobotVariableFactory& f) { f.makeVariable<int>("/taken"); },
    [](RobotVariableFactory& f) { f.makeVariable<unsigned int>("/taken"); },
    [](RobotVariableFactory& f) { f.makeVariable<short>("/taken"); },
    [](RobotVariableFactory& f) { f.makeVariable<unsigned short>("/taken"); },
  };
  // The false pass drops the only shared_ptr before the second attempt, which shows the name stays
  // taken after its variable is gone.
  for (bool firstAlive : { true, false })
  {
    for (std::size_t i = 0; i < secondAttempts.size(); ++i)
    {
      SCOPED_TRACE(std::string(firstAlive ? "first alive" : "first destroyed") + ", second type #" + std::to_string(i));
      // A fresh factory for each of the twelve cases, so "/taken" is free when each case starts.
      RecordingFactory factory;
      auto first = factory.makeVariable<TypeParam>("/taken");
      if (!firstAlive)
      {
        first.reset();
      }
      // Drops the first creation's entry, so only the second attempt's calls are checked.
      factory.calls.clear();

      EXPECT_THROW(secondAttempts[i](factory), RobotVariableAlreadyExistsException);
      EXPECT_TRUE(factory.calls.empty()) << "the duplicate check must come before any creation";
      // After a refusal the factory still accepts a new name.
      EXPECT_NO_THROW(factory.makeVariable<TypeParam>("/other"));
    }
  }
}

TYPED_TEST(FactoryTypedTest, FailedCreationPassesItsExceptionAndLeavesTheNameFree)
{
  RecordingFactory factory;
  factory.failuresLeft = 2;

  // The injected exception comes out as CreationFailed, unwrapped. Because the third attempt with
  // the same name succeeds, neither failure registered the name.
  EXPECT_THROW(factory.makeVariable<TypeParam>("/flaky"), RecordingFactory::CreationFailed);
  EXPECT_THROW(factory.makeVariable<TypeParam>("/flaky"), RecordingFactory::CreationFailed);
  auto variable = factory.makeVariable<TypeParam>("/flaky");

  ASSERT_TRUE(variable);
  // Three entries: every attempt reached the creation operation once.
  EXPECT_EQ(factory.calls.size(), 3u);
  EXPECT_THROW(factory.makeVariable<TypeParam>("/flaky"), RobotVariableAlreadyExistsException);
}

TEST(RobotVariableFactory, CreationOperationsDoNotRegister)
{
  RobotVariableFactory factory;
  // The direct operation returns a zero-valued variable but reserves nothing, so makeVariable with
  // the same name succeeds next.
  auto direct = factory.makeDoubleVariable("/direct");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->get(), 0.0);

  auto registered = factory.makeVariable<double>("/direct");
  EXPECT_NE(registered, direct) << "makeVariable must hand out a new variable";
  EXPECT_THROW(factory.makeVariable<double>("/direct"), RobotVariableAlreadyExistsException);
}

TEST(RobotVariableFactory, FactoriesKeepIndependentRegistries)
{
  RobotVariableFactory first;
  RobotVariableFactory second;
  auto a = first.makeVariable<float>("/shared/Name");
  auto b = second.makeVariable<float>("/shared/Name");

  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // The change to a goes unnoticed by b, which still reads zero.
  a->set(1.5f, false);
  EXPECT_EQ(b->get(), 0.0f) << "in-memory variables of two factories are separate values";
  EXPECT_THROW(first.makeVariable<float>("/shared/Name"), RobotVariableAlreadyExistsException);
  EXPECT_THROW(second.makeVariable<float>("/shared/Name"), RobotVariableAlreadyExistsException);
}

TEST(RobotVariableFactory, NamesDifferingOnlySlightlyAreDistinct)
{
  RobotVariableFactory factory;
  // The names differ by case, a trailing slash, a missing leading slash or a trailing space, and
  // the empty name is included. Each is accepted once and refused the second time.
  const char* names[] = { "/a/B", "/a/b", "/a/B/", "a/B", "/a/B ", "" };
  for (const char* name : names)
  {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(factory.makeVariable<int>(name));
  }
  for (const char* name : names)
  {
    SCOPED_TRACE(name);
    EXPECT_THROW(factory.makeVariable<int>(name), RobotVariableAlreadyExistsException);
  }
}

TEST(RobotVariableExceptions, CarryTheirTexts)
{
  struct Case
  {
    // A reference, so the exceptions are locals declared before cases and outliving it.
    const std::exception& exception;
    const char* text;
  };
  const RobotVariableAlreadyExistsException alreadyExists;
  const RobotVariableFactoryNullException factoryNull;
  const Case cases[] = {
    { alreadyExists, "Can't create multiple robot variables with the same name!" },
    { factoryNull, "Robot variable factory is null!" },
  };
  for (const Case& c : cases)
  {
    // The texts must match character for character.
    EXPECT_STREQ(c.exception.what(), c.text);
  }
}

}  // namespace
