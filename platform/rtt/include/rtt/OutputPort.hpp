#ifndef RTT_OUTPUTPORT_HPP
#define RTT_OUTPUTPORT_HPP

#include <rtt/FlowStatus.hpp>
#include <rtt/base/PortInterface.hpp>
#include <rtt/internal/Channel.hpp>

namespace RTT
{
// Writes samples of T to every connected input port. Writing takes no lock
// and wakes the owners of connected event ports.
template <class T>
class OutputPort : public base::OutputPortInterface
{
public:
  explicit OutputPort(const std::string& name = "unnamed", bool keep_last_written_value = true)
    : base::OutputPortInterface(name), keep_(keep_last_written_value)
  {
  }
  ~OutputPort() override { disconnect(); }

  WriteStatus write(const T& sample)
  {
    if (keep_.load())
    {
      last_.Set(sample);
      hasLast_.store(true);
    }
    return channels_.read([&](const base::ChannelList* list) {
      if (!list || list->empty())
        return NotConnected;
      for (const auto& c : *list)
      {
        static_cast<internal::Channel<T>*>(c.get())->data.Set(sample);
        c->fresh.store(true);
        c->input->signal();
      }
      return WriteSuccess;
    });
  }

  void keepLastWrittenValue(bool keep) { keep_.store(keep); }
  bool keepsLastWrittenValue() const { return keep_.load(); }
  // The last sample written while keeping was on, or T() when none.
  T getLastWrittenValue() const { return last_.Get(); }
  bool getLastWrittenValue(T& sample) const
  {
    if (!hasLast_.load())
      return false;
    last_.Get(sample);
    return true;
  }

  const std::type_info& getTypeInfo() const override { return typeid(T); }

protected:
  std::shared_ptr<base::ChannelBase> createChannel() const override { return std::make_shared<internal::Channel<T>>(); }

private:
  std::atomic<bool> keep_;
  std::atomic<bool> hasLast_{ false };
  internal::DataObjectLockFree<T> last_;
};

}  // namespace RTT

#endif
