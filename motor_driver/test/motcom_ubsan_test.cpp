// The MotCom word's encoder built into this test under
// UndefinedBehaviorSanitizer, which stops the test on any signed overflow.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

extern "C" int MotCom_getValue(const std::uint16_t* word);
extern "C" void MotCom_setValue(std::uint16_t* word, int value);

namespace
{
TEST(MotComUnderUbsan, ExtremeValuesKeepTheLowEightBitsOfTheirMagnitude)
{
  struct Case
  {
    int value;
    int readBack;
  };
  for (const Case& c : { Case{ INT_MIN, 0 }, Case{ INT_MIN + 1, -255 }, Case{ INT_MAX, 255 }, Case{ -256, 0 } })
  {
    std::uint16_t w = 0;
    MotCom_setValue(&w, c.value);
    EXPECT_EQ(c.readBack, MotCom_getValue(&w)) << c.value;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
    EXPECT_EQ(c.value < 0, (bytes[0] & 0x01) != 0) << c.value;
  }
}

}  // namespace
