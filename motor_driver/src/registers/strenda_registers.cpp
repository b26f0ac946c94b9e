// The Strenda register tables as plain C symbols, for the register loader to
// find by name: per field a getter and a setter, per register clear, its
// field names and its certificate step, and the MotCom word. Built twice,
// once per module name.
#include "StrendaRegisterTable.h"

#include <cstdint>
#include <string>
#include <vector>

// Runs before every setter's word write, with the register's and the
// field's names and the value; empty here. The tests build a module that
// records the writes through it.
#ifndef STRENDA_REGISTERS_ON_WRITE
#define STRENDA_REGISTERS_ON_WRITE(REGISTER, FIELD, VALUE)
#endif

#define STRENDA_DEFINE_FIELD(R, FIELD, LOW, WIDTH)                                                                \
  extern "C" unsigned int R##_get##FIELD(QLX::Resource* r) { return strenda_registers::getField<LOW, WIDTH>(r); } \
  extern "C" void R##_set##FIELD(QLX::Resource* r, unsigned int value)                                            \
  {                                                                                                               \
    STRENDA_REGISTERS_ON_WRITE(#R, #FIELD, value);                                                                \
    strenda_registers::setField<LOW, WIDTH, R##_pattern>(r, value);                                               \
  }

#define STRENDA_FIELD_NAME(R, FIELD, LOW, WIDTH) #FIELD,

#define STRENDA_DEFINE_REGISTER(R, FIELDS, PATTERN)                                                     \
  namespace                                                                                             \
  {                                                                                                     \
  constexpr int R##_pattern = PATTERN;                                                                  \
  }                                                                                                     \
  FIELDS(STRENDA_DEFINE_FIELD, R)                                                                       \
  extern "C" void R##_clear(QLX::Resource* r) { strenda_registers::clearWord<R##_pattern>(r); }         \
  extern "C" std::vector<std::string> R##_getFieldNames() { return { FIELDS(STRENDA_FIELD_NAME, R) }; } \
  extern "C" std::uint16_t R##_applyCertificate(std::uint16_t word)                                     \
  {                                                                                                     \
    return strenda_registers::certify<R##_pattern>(word);                                               \
  }

STRENDA_REGISTERS(STRENDA_DEFINE_REGISTER)

extern "C" int MotCom_getValue(const std::uint16_t* word)
{
  const std::uint16_t w = strenda_registers::big_endian::load<std::uint16_t>(word);
  const int magnitude = w & 0xFF;
  return (w & 0x100) ? -magnitude : magnitude;
}

// The magnitude is taken in unsigned arithmetic: -INT_MIN does not exist.
extern "C" void MotCom_setValue(std::uint16_t* word, int value)
{
  const bool negative = value < 0;
  const unsigned int magnitude = negative ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  const std::uint16_t w =
      static_cast<std::uint16_t>((magnitude & 0xFF) | (negative ? 0x100 : 0) | (strenda_registers::kMotComMarker << 9));
  strenda_registers::big_endian::store<std::uint16_t>(word, w);
}
