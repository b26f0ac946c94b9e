#ifndef TEST_SUPPORT_LOCK_COUNTER_H
#define TEST_SUPPORT_LOCK_COUNTER_H

// Counts the POSIX lock calls that one thread makes while it counts: calls
// that may wait (mutex lock and timed lock, read-write lock, semaphore wait)
// apart from mutex try-locks, which never wait.
//
// This header defines those POSIX functions in the test program, forwarding
// to the C library's: include it in exactly one source file of a test
// program, and link that program with exported symbols (CMake's
// ENABLE_EXPORTS) so that shared libraries call these definitions too.

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>

namespace test_support
{
class LockCounter
{
public:
  // Counts this thread's lock calls while it lives.
  class Scope
  {
  public:
    Scope() { state().counting = true; }
    ~Scope() { state().counting = false; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  static void reset()
  {
    state().waiting = 0;
    state().trying = 0;
  }
  // Calls that may wait.
  static long waitingLocks() { return state().waiting; }
  // Mutex try-locks.
  static long tryLocks() { return state().trying; }

  static void countWaiting()
  {
    if (state().counting)
      ++state().waiting;
  }
  static void countTry()
  {
    if (state().counting)
      ++state().trying;
  }

  // The C library's definition of `name`.
  // (Looked up once; no function-local static initialiser, whose guard may
  // itself take a mutex.)
  template <class F>
  static F next(std::atomic<F>& cached, const char* name)
  {
    F f = cached.load(std::memory_order_acquire);
    if (!f)
    {
      f = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
      cached.store(f, std::memory_order_release);
    }
    return f;
  }

private:
  struct State
  {
    bool counting = false;
    long waiting = 0;
    long trying = 0;
  };
  static State& state()
  {
    static thread_local State s;
    return s;
  }
};
}  // namespace test_support

extern "C"
{
  int pthread_mutex_lock(pthread_mutex_t* m)
  {
    static std::atomic<int (*)(pthread_mutex_t*)> real{ nullptr };
    test_support::LockCounter::countWaiting();
    return test_support::LockCounter::next(real, "pthread_mutex_lock")(m);
  }

  int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
  {
    static std::atomic<int (*)(pthread_mutex_t*, const struct timespec*)> real{ nullptr };
    test_support::LockCounter::countWaiting();
    return test_support::LockCounter::next(real, "pthread_mutex_timedlock")(m, t);
  }

  int pthread_mutex_trylock(pthread_mutex_t* m)
  {
    static std::atomic<int (*)(pthread_mutex_t*)> real{ nullptr };
    test_support::LockCounter::countTry();
    return test_support::LockCounter::next(real, "pthread_mutex_trylock")(m);
  }

  int pthread_rwlock_rdlock(pthread_rwlock_t* l)
  {
    static std::atomic<int (*)(pthread_rwlock_t*)> real{ nullptr };
    test_support::LockCounter::countWaiting();
    return test_support::LockCounter::next(real, "pthread_rwlock_rdlock")(l);
  }

  int pthread_rwlock_wrlock(pthread_rwlock_t* l)
  {
    static std::atomic<int (*)(pthread_rwlock_t*)> real{ nullptr };
    test_support::LockCounter::countWaiting();
    return test_support::LockCounter::next(real, "pthread_rwlock_wrlock")(l);
  }

  int sem_wait(sem_t* s)
  {
    static std::atomic<int (*)(sem_t*)> real{ nullptr };
    test_support::LockCounter::countWaiting();
    return test_support::LockCounter::next(real, "sem_wait")(s);
  }

}  // extern "C"

#endif
