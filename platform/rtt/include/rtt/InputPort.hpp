#ifndef RTT_INPUTPORT_HPP
#define RTT_INPUTPORT_HPP

#include <rtt/FlowStatus.hpp>
#include <rtt/base/PortInterface.hpp>
#include <rtt/internal/Channel.hpp>

namespace RTT
{
// Receives samples of T from connected output ports. Meant to be read by one
// thread (its component's); reading takes no lock.
template <class T>
class InputPort : public base::InputPortInterface
{
public:
  explicit InputPort(const std::string& name = "unnamed", const ConnPolicy& default_policy = ConnPolicy())
    : base::InputPortInterface(name, default_policy)
  {
  }
  ~InputPort() override { disconnect(); }

  // NewData with a sample not read before, OldData with the last one again
  // (copied only when copy_old_data), NoData when nothing ever arrived.
  FlowStatus read(T& sample, bool copy_old_data = true)
  {
    return channels_.read([&](const base::ChannelList* list) {
      if (list)
        for (const auto& c : *list)
          if (c->fresh.exchange(false))
          {
            static_cast<internal::Channel<T>*>(c.get())->data.Get(last_);
            hasLast_ = true;
            sample = last_;
            return NewData;
          }
      if (!hasLast_)
        return NoData;
      if (copy_old_data)
        sample = last_;
      return OldData;
    });
  }

  const std::type_info& getTypeInfo() const override { return typeid(T); }

private:
  T last_{};
  bool hasLast_ = false;
};

}  // namespace RTT

#endif
