#ifndef RTT_BASE_PORTINTERFACE_HPP
#define RTT_BASE_PORTINTERFACE_HPP

#include <rtt/ConnPolicy.hpp>
#include <rtt/internal/GracePointer.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace RTT
{
class TaskContext;

namespace base
{
class InputPortInterface;
class OutputPortInterface;

// One connection from an output port to an input port; the typed subclass
// holds the sample.
struct ChannelBase
{
  virtual ~ChannelBase() = default;
  OutputPortInterface* output = nullptr;
  InputPortInterface* input = nullptr;
  std::atomic<bool> fresh{ false };
};
using ChannelList = std::vector<std::shared_ptr<ChannelBase>>;

class PortInterface
{
public:
  explicit PortInterface(const std::string& name);
  virtual ~PortInterface();
  PortInterface(const PortInterface&) = delete;
  PortInterface& operator=(const PortInterface&) = delete;

  const std::string& getName() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  PortInterface& doc(const std::string& text)
  {
    description_ = text;
    return *this;
  }
  const std::string& getDescription() const { return description_; }

  // Connects this port to `other` (an input to an output or the reverse).
  // Refused, with an error report, for two ports of the same direction and
  // for different data types.
  virtual bool connectTo(PortInterface* other, const ConnPolicy& policy) = 0;
  bool connectTo(PortInterface* other) { return connectTo(other, ConnPolicy()); }
  bool connected() const;
  // Removes every connection of this port.
  void disconnect();

  // The data type carried, for the type check and for messages.
  virtual const std::type_info& getTypeInfo() const = 0;
  std::string getTypeName() const;

protected:
  friend class OutputPortInterface;
  // Read without locks by the port's user; changed under the connection lock.
  internal::GracePointer<ChannelList> channels_;

private:
  std::string name_;
  std::string description_;
};

class InputPortInterface : public PortInterface
{
public:
  explicit InputPortInterface(const std::string& name, const ConnPolicy& default_policy = ConnPolicy());
  ~InputPortInterface() override;

  bool connectTo(PortInterface* other, const ConnPolicy& policy) override;
  using PortInterface::connectTo;
  const ConnPolicy& getDefaultPolicy() const { return policy_; }

  // Called by a writer after a new sample arrived: wakes the owning
  // component when this is one of its event ports. Lock-free.
  void signal();
  // Set by DataFlowInterface::addEventPort.
  void setEventOwner(TaskContext* owner) { eventOwner_.store(owner); }
  bool isEventPort() const { return eventOwner_.load() != nullptr; }

private:
  ConnPolicy policy_;
  std::atomic<TaskContext*> eventOwner_{ nullptr };
};

class OutputPortInterface : public PortInterface
{
public:
  explicit OutputPortInterface(const std::string& name);
  ~OutputPortInterface() override;

  bool connectTo(PortInterface* other, const ConnPolicy& policy) override;
  using PortInterface::connectTo;
  bool createConnection(InputPortInterface& input, const ConnPolicy& policy = ConnPolicy());

protected:
  virtual std::shared_ptr<ChannelBase> createChannel() const = 0;
};

}  // namespace base
}  // namespace RTT

#endif
