#ifndef TEST_SUPPORT_ALLOCATION_COUNTER_H
#define TEST_SUPPORT_ALLOCATION_COUNTER_H

// Counts the operator new calls that one thread makes while it counts.
//
// This header replaces the global operator new and delete: include it in
// exactly one source file of a test program.

#include <cstdlib>
#include <new>

namespace test_support
{
class AllocationCounter
{
public:
  // Counts this thread's allocations while it lives.
  class Scope
  {
  public:
    Scope() { counting() = true; }
    ~Scope() { counting() = false; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  static void reset() { count() = 0; }
  static long allocations() { return count(); }

  // One allocation that no optimiser removes (unlike `delete new int`), to
  // show that the counter counts.
  static void allocateOnce() { ::operator delete(::operator new(sizeof(int))); }

  static void* allocate(std::size_t size)
  {
    if (counting())
      ++count();
    if (void* p = std::malloc(size ? size : 1))
      return p;
    throw std::bad_alloc();
  }

private:
  static bool& counting()
  {
    static thread_local bool on = false;
    return on;
  }
  static long& count()
  {
    static thread_local long n = 0;
    return n;
  }
};
}  // namespace test_support

// The replacements stay out of line, as they would be in a source file of
// their own: inlined into a caller, one half of a pair meets the other half's
// call (free() on the pointer of an operator new call, or operator delete on
// a malloc() pointer), which GCC takes for a mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t size) { return test_support::AllocationCounter::allocate(size); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return test_support::AllocationCounter::allocate(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  try
  {
    return test_support::AllocationCounter::allocate(size);
  }
  catch (...)
  {
    return nullptr;
  }
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept
{
  return operator new(size, t);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif
