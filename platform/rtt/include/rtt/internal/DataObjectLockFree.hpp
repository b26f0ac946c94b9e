#ifndef RTT_INTERNAL_DATAOBJECTLOCKFREE_HPP
#define RTT_INTERNAL_DATAOBJECTLOCKFREE_HPP

#include <atomic>
#include <thread>

namespace RTT
{
namespace internal
{
// One value shared between threads without locks. A writer fills a slot that
// no reader holds and publishes it; a reader pins the published slot and
// copies from it. Enough slots for several concurrent readers and writers.
template <class T>
class DataObjectLockFree
{
public:
  static constexpr int kSlots = 8;

  explicit DataObjectLockFree(const T& initial = T())
  {
    for (auto& s : slots_)
      s.value = initial;
  }

  void Set(const T& value)
  {
    for (;;)
    {
      int current = current_.load();
      for (int i = 0; i < kSlots; ++i)
      {
        if (i == current)
          continue;
        Slot& s = slots_[i];
        bool expected = false;
        if (!s.writing.compare_exchange_strong(expected, true))
          continue;
        if (s.readers.load() != 0 || current_.load() == i)
        {
          s.writing.store(false);
          continue;
        }
        s.value = value;
        current_.store(i);
        s.writing.store(false);
        return;
      }
      std::this_thread::yield();  // every slot is busy: only under heavy contention
    }
  }

  void Get(T& out) const
  {
    for (;;)
    {
      int i = current_.load();
      Slot& s = slots_[i];
      s.readers.fetch_add(1);
      if (current_.load() == i && !s.writing.load())
      {
        out = s.value;
        s.readers.fetch_sub(1);
        return;
      }
      s.readers.fetch_sub(1);
    }
  }

  T Get() const
  {
    T out;
    Get(out);
    return out;
  }

private:
  struct Slot
  {
    T value{};
    std::atomic<int> readers{ 0 };
    std::atomic<bool> writing{ false };
  };
  mutable Slot slots_[kSlots];
  std::atomic<int> current_{ 0 };
};

}  // namespace internal
}  // namespace RTT

#endif
