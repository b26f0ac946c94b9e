#ifndef QUILLEX_TEST_MALFORMED_VALUES_H
#define QUILLEX_TEST_MALFORMED_VALUES_H

// Values that must never reach the XML-RPC library's parser: malformed
// numbers of every number type the core serves (the library's i8 parser
// crashes on any of them) and the value types the core does not serve.
#include <string>
#include <vector>

namespace quillex_test
{
struct MalformedNumbers
{
  const char* type;
  std::vector<std::string> texts;
};

inline const std::vector<MalformedNumbers>& malformedNumbers()
{
  // clang-format off
  static const std::vector<MalformedNumbers> table = {
    { "int", { "", "S", "5S", "-", "+", "--5", "+-5", " 5", "5 ", "\t5", "5\n", "1 2", "0x5", "5.0", "1e3",
               "2147483648", "-2147483649", "99999999999", "&#53;", "\xef\xbc\x95", "0000000000000000000000005" } },
    { "i4", { "", "S", "5 ", " -1", "2147483648", "-2147483649", "1,5" } },
    { "i8", { "", "S", "5S", "-", "+", "--5", "+-5", " 5", "5 ", "0x5", "5.0", "9223372036854775808",
              "-9223372036854775809", "99999999999999999999999", "&#53;", "000000000000000000000000000005" } },
    { "double", { "", "S", "-", ".", "1.2.3", "1e", "1e+", "e5", "1e99999", "nan", "NaN", "inf", "-inf",
                  "Infinity", "0x10", " 1.5", "1.5 ", "1,5", "1.5e-07 " } },
    { "boolean", { "", "2", "-1", "true", "false", " 1", "0 ", "01", "yes" } },
  };
  // clang-format on
  return table;
}

// Value elements of types the library knows (and one it does not) that the
// core does not serve.
inline const std::vector<std::string>& unservedValues()
{
  static const std::vector<std::string> values = {
    "<ex:i8>5</ex:i8>",
    "<ex:i8>S</ex:i8>",
    "<ex:i8>99999999999999999999999</ex:i8>",
    "<ex:i1>300</ex:i1>",
    "<ex:i2>7</ex:i2>",
    "<ex:nil/>",
    "<nil/>",
    "<base64>AAAA</base64>",
    "<dateTime.iso8601>20240101T00:00:00</dateTime.iso8601>",
    "<float>1.0</float>",
    "<EX:I8>5</EX:I8>",
  };
  return values;
}

}  // namespace quillex_test

#endif
