#ifndef ROBOT_VARIABLES_BIG_ENDIAN_H
#define ROBOT_VARIABLES_BIG_ENDIAN_H

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace robot_variable_qlx
{
namespace big_endian
{
template <std::size_t Size>
struct Word;
template <>
struct Word<2>
{
  using type = std::uint16_t;
  static type swap(type v) { return __builtin_bswap16(v); }
};
template <>
struct Word<4>
{
  using type = std::uint32_t;
  static type swap(type v) { return __builtin_bswap32(v); }
};
template <>
struct Word<8>
{
  using type = std::uint64_t;
  static type swap(type v) { return __builtin_bswap64(v); }
};

template <typename W>
inline typename W::type toOrFromHost(typename W::type v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return W::swap(v);
#endif
}

// Reads a value stored big-endian at src; src need not be aligned.
template <typename T>
inline T load(const void* src)
{
  static_assert(std::is_arithmetic<T>::value, "arithmetic values only");
  using W = Word<sizeof(T)>;
  typename W::type word;
  std::memcpy(&word, src, sizeof(word));
  word = toOrFromHost<W>(word);
  T value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

// Writes value big-endian at dst; dst need not be aligned.
template <typename T>
inline void store(void* dst, T value)
{
  static_assert(std::is_arithmetic<T>::value, "arithmetic values only");
  using W = Word<sizeof(T)>;
  typename W::type word;
  std::memcpy(&word, &value, sizeof(word));
  word = toOrFromHost<W>(word);
  std::memcpy(dst, &word, sizeof(word));
}

}  // namespace big_endian
}  // namespace robot_variable_qlx

#endif
