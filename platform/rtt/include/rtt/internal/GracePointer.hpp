#ifndef RTT_INTERNAL_GRACEPOINTER_HPP
#define RTT_INTERNAL_GRACEPOINTER_HPP

#include <atomic>
#include <memory>
#include <thread>

namespace RTT
{
namespace internal
{
// An owned object that real-time threads read without locks while another
// thread may replace it: readers announce themselves with a counter, and
// replace() deletes the old object only once no reader can still see it.
// Replacements must be serialised by the caller.
template <class T>
class GracePointer
{
public:
  explicit GracePointer(T* initial = nullptr) : ptr_(initial) {}
  ~GracePointer() { delete ptr_.load(); }
  GracePointer(const GracePointer&) = delete;
  GracePointer& operator=(const GracePointer&) = delete;

  // Calls f(const T*) (possibly with nullptr) while the object is kept alive.
  template <class F>
  auto read(F&& f) const
  {
    struct Guard
    {
      std::atomic<int>& n;
      ~Guard() { n.fetch_sub(1); }
    } guard{ (users_.fetch_add(1), users_) };
    return f(ptr_.load());
  }

  // The object as seen by the one thread that replaces it.
  T* get() const { return ptr_.load(); }

  // Installs `next` and deletes the previous object after the grace period.
  void replace(T* next)
  {
    T* old = ptr_.exchange(next);
    while (users_.load() != 0)
      std::this_thread::yield();
    delete old;
  }

private:
  std::atomic<T*> ptr_;
  mutable std::atomic<int> users_{ 0 };
};

}  // namespace internal
}  // namespace RTT

#endif
