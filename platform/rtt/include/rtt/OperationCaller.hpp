#ifndef RTT_OPERATIONCALLER_HPP
#define RTT_OPERATIONCALLER_HPP

#include <rtt/ExecutionEngine.hpp>
#include <rtt/Operation.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace RTT
{
namespace internal
{
void reportSignatureMismatch(const std::string& name, const std::string& wanted, const std::string& offered);
}

template <class Signature>
class OperationCaller;

// Calls an operation of a known signature. Bound to an operation part of
// the same signature it is ready(); bound to nothing, or to an operation of
// another signature (reported), it is not.
template <class R, class... Args>
class OperationCaller<R(Args...)>
{
public:
  OperationCaller() = default;
  explicit OperationCaller(const std::string& name, ExecutionEngine* caller = nullptr) : name_(name) { (void)caller; }
  OperationCaller(OperationInterfacePart* part, ExecutionEngine* caller = nullptr)
  {
    (void)caller;
    bind(part);
  }
  OperationCaller& operator=(OperationInterfacePart* part)
  {
    bind(part);
    return *this;
  }

  bool ready() const { return static_cast<bool>(function_); }
  const std::string& getName() const { return name_; }

  // Runs the operation in the calling thread. Throws std::logic_error when
  // not ready.
  R operator()(Args... args) const { return call(std::forward<Args>(args)...); }
  R call(Args... args) const
  {
    if (!function_)
      throw std::logic_error("OperationCaller '" + name_ + "' is not ready");
    return function_(std::forward<Args>(args)...);
  }

private:
  void bind(OperationInterfacePart* part)
  {
    function_ = nullptr;
    if (!part)
      return;
    name_ = part->getName();
    if (auto* op = dynamic_cast<Operation<R(Args...)>*>(part))
      function_ = op->getFunction();
    else
      internal::reportSignatureMismatch(name_, typeid(R(Args...)).name(), part->getSignature());
  }

  std::string name_;
  std::function<R(Args...)> function_;
};

}  // namespace RTT

#endif
