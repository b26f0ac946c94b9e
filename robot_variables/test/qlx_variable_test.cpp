/*
 * Runs the shared-memory robot variables against a transport core that each fixture starts, and
 * checks what lands in shared memory byte by byte. The typed suite repeats every check for the six
 * value types, taking each type's element type name and sample big-endian encodings from
 * TypeFacts; the floating suite adds NaN and negative zero. The fixture reads and writes resources
 * through handles of its own, and writeFromPeer writes from a separate process, so a variable's
 * get and its cached value can be compared with memory it never touched. The attach suite offers
 * unusable resources and checks that nothing is written and no name is registered.
 */
#include <robot_variables/QlxVariableFactory.h>
#include <robot_variables/RobotVariableExceptions.h>

#include <test_support/allocation_counter.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using robot_variable::RobotVariable;
using robot_variable::RobotVariableAlreadyExistsException;
using robot_variable_qlx::QlxVariableFactory;

namespace
{
using Bytes = std::vector<unsigned char>;

// Writes two lowercase hex digits per byte, for trace labels and for the peer's command line.
// digits holds two characters plus the terminator that snprintf writes.
std::string hex(const Bytes& bytes)
{
  std::string out;
  char digits[3];
  for (unsigned char b : bytes)
  {
    std::snprintf(digits, sizeof(digits), "%02x", b);
    out += digits;
  }
  return out;
}

// Values of each type with their big-endian bytes in shared memory.
template <typename T>
struct Encoding
{
  T value;
  Bytes bytes;
};

// Left undefined, so a value type without a specialisation fails to compile. Each specialisation
// gives the element type name the variable must create, plus sample values with their big-endian
// bytes.
template <typename T>
struct TypeFacts;
template <>
struct TypeFacts<double>
{
  static constexpr const char* type = "float64";
  static std::vector<Encoding<double>> encodings()
  {
    // Each list starts from a value other than zero, and each value differs from the one before
    // it, so every set in the tests writes.
    return { { 1.0, { 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 } },
             { -2.5, { 0xC0, 0x04, 0, 0, 0, 0, 0, 0 } },
             { std::numeric_limits<double>::denorm_min(), { 0, 0, 0, 0, 0, 0, 0, 0x01 } } };
  }
};
template <>
struct TypeFacts<float>
{
  static constexpr const char* type = "float32";
  static std::vector<Encoding<float>> encodings()
  {
    return { { 1.0f, { 0x3F, 0x80, 0x00, 0x00 } },
             { -2.0f, { 0xC0, 0x00, 0x00, 0x00 } },
             { 0.1f, { 0x3D, 0xCC, 0xCC, 0xCD } } };
  }
};
template <>
struct TypeFacts<int>
{
  static constexpr const char* type = "int32";
  static std::vector<Encoding<int>> encodings()
  {
    return { { -2, { 0xFF, 0xFF, 0xFF, 0xFE } },
             { 0x12345678, { 0x12, 0x34, 0x56, 0x78 } },
             { std::numeric_limits<int>::lowest(), { 0x80, 0x00, 0x00, 0x00 } } };
  }
};
template <>
struct TypeFacts<unsigned int>
{
  static constexpr const char* type = "uint32";
  static std::vector<Encoding<unsigned int>> encodings()
  {
    return { { 0x12345678u, { 0x12, 0x34, 0x56, 0x78 } },
             { 4294967295u, { 0xFF, 0xFF, 0xFF, 0xFF } },
             { 1u, { 0, 0, 0, 0x01 } } };
  }
};
template <>
struct TypeFacts<short>
{
  static constexpr const char* type = "int16";
  static std::vector<Encoding<short>> encodings()
  {
    return { { -2, { 0xFF, 0xFE } },
             { 0x1234, { 0x12, 0x34 } },
             { std::numeric_limits<short>::lowest(), { 0x80, 0x00 } } };
  }
};
template <>
struct TypeFacts<unsigned short>
{
  static constexpr const char* type = "uint16";
  static std::vector<Encoding<unsigned short>> encodings()
  {
    return { { 0x1234, { 0x12, 0x34 } }, { 65535, { 0xFF, 0xFF } }, { 1, { 0x00, 0x01 } } };
  }
};

class QlxVariableTestBase
{
protected:
  // Members are built in declaration order: core starts before client connects to its uri, and
  // client exists before factory borrows its address.
  QlxVariableTestBase() : client(core.uri()), factory(&client) {}

  // The bytes at the start of a resource, read through a handle of our own.
  Bytes sharedBytes(const std::string& name, std::size_t count)
  {
    // getResource gives a separate handle, so this read does not go through the variable's own
    // resource.
    QLX::Resource resource = client.getResource(name);
    const auto* p = static_cast<const unsigned char*>(resource.getPtr(QLX::Resource::READ));
    return Bytes(p, p + count);
  }

  void writeShared(const std::string& name, const Bytes& bytes)
  {
    QLX::Resource resource = client.getResource(name);
    // Writes raw bytes behind the variable's back, so its cached value stays as it was.
    std::memcpy(resource.getPtr(QLX::Resource::WRITE), bytes.data(), bytes.size());
  }

  // Writes the bytes from another process.
  void writeFromPeer(const std::string& name, const Bytes& bytes)
  {
    auto result = test_support::run({ SHM_WRITE_PEER, core.uri(), name, hex(bytes) }, 20.0);
    // The peer gets the core's uri, the resource name and the bytes as hex, and must exit with 0;
    // its stderr is shown on failure. ASSERT_EQ returns only from this helper.
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  test_support::QlxCore core;
  QLX::QLXClient client;
  QlxVariableFactory factory;
};

template <typename T>
class QlxVariableTypedTest : public QlxVariableTestBase, public ::testing::Test
{
};
using ValueTypes = ::testing::Types<double, float, int, unsigned int, short, unsigned short>;
TYPED_TEST_SUITE(QlxVariableTypedTest, ValueTypes);

TYPED_TEST(QlxVariableTypedTest, CreatesAResourceOfItsTypeHoldingZero)
{
  const std::string name = "/left_leg/ankle/Field";
  auto variable = this->factory.template makeVariable<TypeParam>(name);

  const QLX::ResourceInfo info = this->client.getResourceInfo(name);
  EXPECT_EQ(info.name, name);
  EXPECT_EQ(info.type, TypeFacts<TypeParam>::type);
  EXPECT_EQ(info.size, static_cast<int>(sizeof(TypeParam)));
  EXPECT_EQ(info.offset, 0);
  EXPECT_EQ(info.byteOrder, "big");
  EXPECT_EQ(info.description, "");
  // A fresh resource holds zero bytes and the cache starts at zero, so get and getValueAsDouble
  // agree.
  EXPECT_EQ(variable->get(), TypeParam(0));
  EXPECT_EQ(variable->getValueAsDouble(), 0.0);
  EXPECT_EQ(this->sharedBytes(name, sizeof(TypeParam)), Bytes(sizeof(TypeParam), 0));
}

TYPED_TEST(QlxVariableTypedTest, StoresAndReadsValuesBigEndian)
{
  const std::string name = "/node/Value";
  auto variable = this->factory.template makeVariable<TypeParam>(name);
  int calls = 0;
  variable->addCallback([&calls] { ++calls; });

  int expectedCalls = 0;
  for (const auto& encoding : TypeFacts<TypeParam>::encodings())
  {
    SCOPED_TRACE(hex(encoding.bytes));
    // Every sample differs from the shared value before it, so each set writes and runs the
    // callback once; expectedCalls counts these runs.
    variable->set(encoding.value, true);
    ++expectedCalls;
    EXPECT_EQ(this->sharedBytes(name, sizeof(TypeParam)), encoding.bytes);
    EXPECT_EQ(variable->get(), encoding.value);
    EXPECT_EQ(variable->getValueAsDouble(), static_cast<double>(encoding.value));
    EXPECT_EQ(calls, expectedCalls);
  }

  // And the other way: bytes put in shared memory read back as the value.
  variable->set(TypeParam(0), false);
  // writeShared bypasses set, so get follows memory while calls stays at expectedCalls.
  for (const auto& encoding : TypeFacts<TypeParam>::encodings())
  {
    SCOPED_TRACE(hex(encoding.bytes));
    this->writeShared(name, encoding.bytes);
    EXPECT_EQ(variable->get(), encoding.value);
  }
  EXPECT_EQ(calls, expectedCalls);
}

// set on the control path: two reads of the resource's pointers, a write and
// the callbacks, run where they are stored; nothing is allocated, also with a
// callback whose captures live beside its std::function.
TYPED_TEST(QlxVariableTypedTest, SetWithACapturingCallbackAllocatesNothing)
{
  const std::string name = "/node/Watched";
  auto variable = this->factory.template makeVariable<TypeParam>(name);
  // The label is longer than a short-string buffer, so the lambda's copy keeps its characters on
  // the heap. It is allocated at addCallback, before counting starts.
  const std::string label = "a label too long to be kept inside the string itself";
  long calls = 0;
  robot_variable::RobotVariable<TypeParam>* raw = variable.get();
  variable->addCallback([&calls, raw, label] {
    if (!label.empty() && raw->getValueAsDouble() != 0.0)
    {
      ++calls;
    }
  });

  // Only allocations made inside the Scope below are counted.
  test_support::AllocationCounter::reset();
  {
    test_support::AllocationCounter::Scope counting;
    for (int i = 1; i <= 40; ++i)
    {
      // i % 2 + 1 gives 2 at i = 1, then 1, then 2 and so on, so each value differs from the
      // shared one (first 0, then the previous value) and every set writes and notifies. i = 40
      // ends on 1.
      variable->set(TypeParam(i % 2 + 1), true);
    }
  }
  EXPECT_EQ(test_support::AllocationCounter::allocations(), 0);
  // raw is non-zero after each set, so the callback counts all 40 runs.
  EXPECT_EQ(calls, 40);
  EXPECT_EQ(variable->get(), TypeParam(1));
}

TYPED_TEST(QlxVariableTypedTest, AttachesToAnExistingResourceAndTakesItsValue)
{
  // A resource of another byte order is refused (see QlxVariableAttachTest).
  const auto encoding = TypeFacts<TypeParam>::encodings().front();
  const std::string name = "/prefilled/big";
  // The description "made elsewhere" would be lost if the variable recreated the resource instead
  // of attaching.
  this->client.createResource(name, TypeFacts<TypeParam>::type, 0, sizeof(TypeParam), "big", "made elsewhere");
  this->writeShared(name, encoding.bytes);

  // The variable's own create is refused because the resource exists, so it attaches and caches
  // the bytes written above.
  auto variable = this->factory.template makeVariable<TypeParam>(name);

  EXPECT_EQ(variable->getValueAsDouble(), static_cast<double>(encoding.value));
  EXPECT_EQ(variable->get(), encoding.value);
  EXPECT_EQ(this->client.getResourceInfo(name).description, "made elsewhere") << "attaching must not recreate";
}

TYPED_TEST(QlxVariableTypedTest, SeesWritesOfAnotherProcessThroughGetOnly)
{
  const std::string name = "/sensors/node/Reading";
  // get reads memory, while getValueAsDouble returns what the last set or attach stored, so the
  // two part after the peer's write.
  auto variable = this->factory.template makeVariable<TypeParam>(name);
  const auto encodings = TypeFacts<TypeParam>::encodings();
  variable->set(encodings[0].value, false);
  int calls = 0;
  variable->addCallback([&calls] { ++calls; });

  this->writeFromPeer(name, encodings[1].bytes);

  EXPECT_EQ(variable->get(), encodings[1].value);
  EXPECT_EQ(variable->getValueAsDouble(), static_cast<double>(encodings[0].value));

  // Setting what shared memory holds already does nothing, even though the
  // cache differs.
  variable->set(encodings[1].value, true);
  // set compares with shared memory, not with the cache, so this call neither writes nor runs the
  // callback.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(variable->getValueAsDouble(), static_cast<double>(encodings[0].value));

  // Setting the cached value, which shared memory no longer holds, writes it.
  variable->set(encodings[0].value, true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(this->sharedBytes(name, sizeof(TypeParam)), encodings[0].bytes);
}

TYPED_TEST(QlxVariableTypedTest, SameNameThroughTwoFactoriesSharesOneResource)
{
  // A second client and factory on the same core have a registry of their own but reach the same
  // resource.
  QLX::QLXClient otherClient(this->core.uri());
  QlxVariableFactory otherFactory(&otherClient);
  const auto encodings = TypeFacts<TypeParam>::encodings();

  auto first = this->factory.template makeVariable<TypeParam>("/shared/Value");
  first->set(encodings[0].value, false);
  // second finds the resource existing, attaches to it and caches the value that first wrote.
  auto second = otherFactory.makeVariable<TypeParam>("/shared/Value");

  EXPECT_EQ(second->getValueAsDouble(), static_cast<double>(encodings[0].value));
  second->set(encodings[1].value, false);
  EXPECT_EQ(first->get(), encodings[1].value);
  // The first factory still holds the name, even though the resource is shared.
  EXPECT_THROW(this->factory.template makeVariable<TypeParam>("/shared/Value"), RobotVariableAlreadyExistsException);

  // Releasing a variable leaves the resource and its value in place.
  first.reset();
  second.reset();
  // Destroying the variables removes neither the resource nor its bytes.
  EXPECT_EQ(this->sharedBytes("/shared/Value", sizeof(TypeParam)), encodings[1].bytes);
}

TYPED_TEST(QlxVariableTypedTest, NullClientRefusesEveryCreationAndRegistersNothing)
{
  QlxVariableFactory nullFactory(nullptr);
  // This is tried twice: a refused creation registers nothing, so the second try throws the same
  // error rather than RobotVariableAlreadyExistsException.
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    try
    {
      nullFactory.makeVariable<TypeParam>("/node/Value");
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "QLXClient pointer is NULL!");
      // The null-client error is a plain std::runtime_error, not the transport's exception type.
      EXPECT_EQ(dynamic_cast<const QLX::QLXException*>(&e), nullptr);
    }
  }
  // The null check comes before any call to the core, so no resource appears.
  EXPECT_TRUE(this->client.listResources().empty());
}

template <typename T>
class QlxFloatingVariableTest : public QlxVariableTypedTest<T>
{
};
using FloatingTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(QlxFloatingVariableTest, FloatingTypes);

TYPED_TEST(QlxFloatingVariableTest, NanAlwaysWritesAndNegativeZeroNever)
{
  const std::string name = "/node/Float";
  auto variable = this->factory.template makeVariable<TypeParam>(name);
  int calls = 0;
  variable->addCallback([&calls] { ++calls; });

  // Negative zero compares equal to the zero in memory, so nothing is written and the bytes stay
  // all zero.
  variable->set(-TypeParam(0), true);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(this->sharedBytes(name, sizeof(TypeParam)), Bytes(sizeof(TypeParam), 0));

  const TypeParam nan = std::numeric_limits<TypeParam>::quiet_NaN();
  // NaN never compares equal, so each of the two sets writes and notifies.
  variable->set(nan, true);
  variable->set(nan, true);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(std::isnan(variable->get()));
  EXPECT_TRUE(std::isnan(variable->getValueAsDouble()));
}

class QlxVariableAttachTest : public QlxVariableTestBase, public ::testing::Test
{
};

TEST_F(QlxVariableAttachTest, RefusesAResourceOfAnotherTypeSizeOrByteOrderAndLeavesTheNameFree)
{
  struct Case
  {
    const char* what;
    const char* existingType;
    int existingSize;
    const char* existingByteOrder;
    std::function<void(QlxVariableFactory&, const std::string&)> make;
    std::function<void(QlxVariableFactory&, const std::string&)> makeFitting;
  };
  // Returns a maker for the type of the tag argument; the tag's value is ignored. For example, 0u
  // gives unsigned int.
  auto make = [](auto typeTag) {
    return [](QlxVariableFactory& f, const std::string& name) { f.makeVariable<decltype(typeTag)>(name); };
  };
  // makeFitting is a type that does fit the resource, made afterwards to show the refused name
  // stayed free. The 8-byte float32 case and the little-endian cases have none.
  const Case cases[] = {
    { "double on float32", "float32", 4, "big", make(double()), make(float()) },
    { "float on float64", "float64", 8, "big", make(float()), make(double()) },
    { "int on float32 of the same size", "float32", 4, "big", make(int()), make(float()) },
    { "float on int32 of the same size", "int32", 4, "big", make(float()), make(int()) },
    { "unsigned int on int32", "int32", 4, "big", make(0u), make(int()) },
    { "short on uint16", "uint16", 2, "big", make(short()), make((unsigned short)0) },
    { "double on int16", "int16", 2, "big", make(double()), make(short()) },
    { "float on two float32 elements", "float32", 8, "big", make(float()), nullptr },
    { "float on little-endian float32", "float32", 4, "little", make(float()), nullptr },
    { "unsigned short on little-endian uint16", "uint16", 2, "little", make((unsigned short)0), nullptr },
    { "double on little-endian float64", "float64", 8, "little", make(double()), nullptr },
  };
  int index = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case needs its own name, because resources from earlier cases stay on the core.
    const std::string name = "/mismatch/Field" + std::to_string(index++);
    client.createResource(name, c.existingType, 0, c.existingSize, c.existingByteOrder, "");
    // The 0xAB filler makes any write by a refused attach show in the check below.
    writeShared(name, Bytes(c.existingSize, 0xAB));

    for (int attempt = 0; attempt < 2; ++attempt)
    {
      try
      {
        c.make(factory, name);
        ADD_FAILURE() << "attached to a mismatched resource";
      }
      catch (const QLX::QLXException& e)
      {
        // The refusal message of QlxVariable begins with the resource name.
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(sharedBytes(name, c.existingSize), Bytes(c.existingSize, 0xAB)) << "nothing may be written";
    if (c.makeFitting)
    {
      EXPECT_NO_THROW(c.makeFitting(factory, name)) << "the refused name must stay free";
    }
  }
}

TEST_F(QlxVariableAttachTest, AFailedAttachPassesTheTransportExceptionAndLeavesTheNameFree)
{
  // The core refuses to create an empty name, and there is nothing to attach to.
  const std::string name;
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    // QlxVariable swallows the refused create; getResourceInfo then throws, and that exception
    // leaves makeVariable before the name is registered.
    EXPECT_THROW(factory.makeVariable<double>(name), QLX::QLXException);
  }
  // Neither attempt leaves a resource behind.
  EXPECT_TRUE(client.listResources().empty());
}

}  // namespace
