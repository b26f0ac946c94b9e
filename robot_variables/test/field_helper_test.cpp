// The shared-memory field helper on its own: the checks an attach makes on a
// resource's description, and big-endian load and store at every alignment.
#include <robot_variables/BigEndian.h>
#include <robot_variables/FieldCheck.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace big_endian = robot_variable_qlx::big_endian;
using robot_variable_qlx::FieldShape;

// Builds the description an attach would receive, so fieldMismatch can be tested without a
// transport core. The name is fixed because fieldMismatch never reads it.
QLX::ResourceInfo described(const std::string& type, int size, const std::string& byteOrder, int objectSize)
{
  QLX::ResourceInfo info;
  info.name = "/node/Field";
  info.type = type;
  info.size = size;
  info.byteOrder = byteOrder;
  info.objectSize = objectSize;
  return info;
}

// Each case fails at most one of the three checks, so every message shows which check refused it.
TEST(FieldCheck, RefusesAnotherDeclarationByteOrderOrTooFewBytes)
{
  // This copies the shape that shapeOf<float> keeps in a function-local static. integer refers to
  // integerWord's static, which lives for the whole program.
  const FieldShape float32 = robot_variable_qlx::shapeOf<float>();
  const FieldShape& integer = robot_variable_qlx::integerWord();
  struct Case
  {
    QLX::ResourceInfo info;
    // A reference member is valid here because both shapes outlive the cases vector.
    const FieldShape& shape;
    std::string mismatch;  // empty: the field fits
  };
  // clang-format off
  const std::vector<Case> cases = {
    { described("float32", 4, "big", 4), float32, "" },
    { described("float64", 8, "big", 8), float32, "holds float64 of 8 bytes, not float32 of 4 bytes" },
    { described("float32", 8, "big", 8), float32, "holds float32 of 8 bytes, not float32 of 4 bytes" },
    { described("int32", 4, "big", 4), float32, "holds int32 of 4 bytes, not float32 of 4 bytes" },
    { described("float32", 4, "little", 4), float32, "is declared with byte order 'little', not big" },
    { described("float32", 4, "big", 2), float32, "is declared float32 of 4 bytes but only 2 bytes lie behind it" },
    { described("uint16", 2, "big", 2), integer, "" },
    { described("int32", 4, "big", 4), integer, "" },
    { described("int16", 4, "big", 4), integer, "holds int16 of 4 bytes, not an integer of 2 or 4 bytes" },
    { described("uint32", 4, "little", 4), integer, "is declared with byte order 'little', not big" },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    // Labels a failing case by the declaration it described.
    SCOPED_TRACE(c.info.type + " of " + std::to_string(c.info.size) + ", " + c.info.byteOrder);
    // fieldMismatch checks the declaration first, then the byte order, then the object size, and
    // returns the first failure. For example, float32 of 4 bytes, big, with 2 bytes behind it
    // passes the first two checks and fails the size check. int16 of 4 bytes fails the declaration
    // check before its byte order is looked at.
    EXPECT_EQ(robot_variable_qlx::fieldMismatch(c.info, c.shape), c.mismatch);
  }
  // The one-type form names the same things.
  EXPECT_EQ(robot_variable_qlx::fieldMismatch(described("int16", 2, "little", 2), "int16", 2),
            "is declared with byte order 'little', not big");
}

// Each width at each offset of a buffer: the bytes are the value's,
// most significant first, and nothing beside them changes.
TEST(BigEndian, StoresAndLoadsMostSignificantByteFirstAtAnyAlignment)
{
  // bytes is the expected image, most significant byte first; store writes the value at an
  // address; loadsBack reads that address and compares the result with the same value.
  struct Case
  {
    std::vector<std::uint8_t> bytes;
    std::function<void(void*)> store;
    std::function<bool(const void*)> loadsBack;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { { 0x12, 0x34 }, [](void* at) { big_endian::store<std::uint16_t>(at, 0x1234); },
      [](const void* at) { return big_endian::load<std::uint16_t>(at) == 0x1234; } },
    { { 0xFF, 0xFE }, [](void* at) { big_endian::store<short>(at, -2); },
      [](const void* at) { return big_endian::load<short>(at) == -2; } },
    { { 0x3F, 0xC0, 0x00, 0x00 }, [](void* at) { big_endian::store<float>(at, 1.5f); },
      [](const void* at) { return big_endian::load<float>(at) == 1.5f; } },
    { { 0x01, 0x02, 0x03, 0x04 }, [](void* at) { big_endian::store<std::uint32_t>(at, 0x01020304u); },
      [](const void* at) { return big_endian::load<std::uint32_t>(at) == 0x01020304u; } },
    { { 0xC0, 0x04, 0, 0, 0, 0, 0, 0 }, [](void* at) { big_endian::store<double>(at, -2.5); },
      [](const void* at) { return big_endian::load<double>(at) == -2.5; } },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    // Offsets 0 to 7 cover every misalignment up to 8 bytes, so neither store nor load may rely on
    // an aligned address.
    for (std::size_t offset = 0; offset < 8; ++offset)
    {
      SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes at offset " + std::to_string(offset));
      // alignas(8) makes buffer + offset misaligned by exactly offset bytes. 24 bytes leave room
      // for an 8-byte value at offset 7 with filler on both sides.
      alignas(8) std::uint8_t buffer[24];
      // The 0xAA filler shows any byte that is written outside the value's own.
      std::fill(std::begin(buffer), std::end(buffer), 0xAA);
      c.store(buffer + offset);
      std::vector<std::uint8_t> expected(24, 0xAA);
      // The expected image is filler except for the value's bytes at offset. The uint16 case at
      // offset 3 gives AA AA AA 12 34 AA and so on.
      std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<long>(offset));
      EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 24), expected);
      // The load reads from the same misaligned address it was stored at.
      EXPECT_TRUE(c.loadsBack(buffer + offset));
    }
  }
}

}  // namespace
