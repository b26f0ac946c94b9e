#ifndef RTT_OPERATION_HPP
#define RTT_OPERATION_HPP

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace RTT
{
// Where an operation runs: in the thread of whoever calls it.
enum ExecutionThread
{
  ClientThread
};

// An operation of a service, without its signature.
class OperationInterfacePart
{
public:
  explicit OperationInterfacePart(const std::string& name) : name_(name) {}
  virtual ~OperationInterfacePart() = default;
  const std::string& getName() const { return name_; }
  const std::string& getDescription() const { return description_; }
  // The signature, for messages.
  virtual std::string getSignature() const = 0;

protected:
  std::string name_;
  std::string description_;
  std::vector<std::pair<std::string, std::string>> args_;
};

template <class Signature>
class Operation;

// A named function with a fixed signature, offered by a service.
template <class R, class... Args>
class Operation<R(Args...)> : public OperationInterfacePart
{
public:
  Operation(const std::string& name, std::function<R(Args...)> f)
    : OperationInterfacePart(name), function_(std::move(f))
  {
  }

  Operation& doc(const std::string& text)
  {
    description_ = text;
    return *this;
  }
  Operation& arg(const std::string& name, const std::string& text)
  {
    args_.emplace_back(name, text);
    return *this;
  }

  const std::function<R(Args...)>& getFunction() const { return function_; }
  std::string getSignature() const override { return typeid(R(Args...)).name(); }

private:
  std::function<R(Args...)> function_;
};

}  // namespace RTT

#endif
