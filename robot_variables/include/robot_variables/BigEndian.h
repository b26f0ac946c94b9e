#ifndef ROBOT_VARIABLES_BIG_ENDIAN_H
#define ROBOT_VARIABLES_BIG_ENDIAN_H

// Big-endian load and store of one shared-memory value: the byte-order half
// of the field helper (FieldCheck.h is the attach half). Every reader and
// writer of a field goes through these two.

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

// An aligned word is moved in one access of its full width, so that another
// process never sees half of it; the store releases what was written before
// it (a mode word written after its values), the load acquires. Both are
// plain moves on x86. An unaligned word is copied.
template <typename U>
inline bool aligned(const void* at)
{
  return reinterpret_cast<std::uintptr_t>(at) % alignof(U) == 0;
}

template <typename U>
inline U loadWord(const void* src)
{
  if constexpr (__atomic_always_lock_free(sizeof(U), 0))
  {
    if (aligned<U>(src))
      return __atomic_load_n(static_cast<const U*>(src), __ATOMIC_ACQUIRE);
  }
  U word;
  std::memcpy(&word, src, sizeof word);
  return word;
}

template <typename U>
inline void storeWord(void* dst, U word)
{
  if constexpr (__atomic_always_lock_free(sizeof(U), 0))
  {
    if (aligned<U>(dst))
    {
      __atomic_store_n(static_cast<U*>(dst), word, __ATOMIC_RELEASE);
      return;
    }
  }
  std::memcpy(dst, &word, sizeof word);
}

/** \brief The value of type T stored big-endian at src (2, 4 or 8 bytes, bit
 * for bit); src need not be aligned. */
template <typename T>
inline T load(const void* src)
{
  static_assert(std::is_arithmetic<T>::value, "arithmetic values only");
  using W = Word<sizeof(T)>;
  const typename W::type word = toOrFromHost<W>(loadWord<typename W::type>(src));
  T value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

/** \brief Stores value big-endian at dst (2, 4 or 8 bytes, bit for bit); dst
 * need not be aligned. */
template <typename T>
inline void store(void* dst, T value)
{
  static_assert(std::is_arithmetic<T>::value, "arithmetic values only");
  using W = Word<sizeof(T)>;
  typename W::type word;
  std::memcpy(&word, &value, sizeof(word));
  storeWord<typename W::type>(dst, toOrFromHost<W>(word));
}

/** \brief An integer word of 2 or 4 bytes (a mode word), written in its own
 * width: 32 bits when size is 4, else the low 16 bits. */
inline void storeWord(void* dst, int size, std::uint32_t value)
{
  if (size == 4)
    store<std::uint32_t>(dst, value);
  else
    store<std::uint16_t>(dst, static_cast<std::uint16_t>(value));
}

}  // namespace big_endian
}  // namespace robot_variable_qlx

#endif
