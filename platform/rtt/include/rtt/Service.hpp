/*
 * Keeps a component's operations in a map from name to owned objects. Each addOperation overload
 * wraps a member function, a const member function or a free function into a std::function of the
 * exact signature. add() builds the typed Operation, hands it to store() and returns a reference
 * so doc() and arg() can be chained. OperationCaller later gets the typed function back from
 * getOperation() by dynamic_cast.
 */
#ifndef RTT_SERVICE_HPP
#define RTT_SERVICE_HPP

#include <rtt/Operation.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RTT
{
// The operations a component provides, by name.
class Service
{
public:
  explicit Service(const std::string& name) : name_(name) {}
  const std::string& getName() const { return name_; }

  // A member function of `obj`. An operation of the same name is replaced.
  template <class R, class C, class... Args>
  Operation<R(Args...)>& addOperation(const std::string& name, R (C::*m)(Args...), C* obj,
                                      ExecutionThread = ClientThread)
  {
    // obj is captured as a raw pointer, so the object must outlive every call of the operation.
    return add<R, Args...>(name, [obj, m](Args... a) -> R { return (obj->*m)(std::forward<Args>(a)...); });
  }
  template <class R, class C, class... Args>
  Operation<R(Args...)>& addOperation(const std::string& name, R (C::*m)(Args...) const, const C* obj,
                                      ExecutionThread = ClientThread)
  {
    return add<R, Args...>(name, [obj, m](Args... a) -> R { return (obj->*m)(std::forward<Args>(a)...); });
  }
  // A free function.
  template <class R, class... Args>
  Operation<R(Args...)>& addOperation(const std::string& name, R (*f)(Args...), ExecutionThread = ClientThread)
  {
    return add<R, Args...>(name, f);
  }

  // nullptr when there is no operation of that name.
  OperationInterfacePart* getOperation(const std::string& name) const;
  bool hasOperation(const std::string& name) const { return getOperation(name) != nullptr; }
  std::vector<std::string> getOperationNames() const;
  bool removeOperation(const std::string& name);

private:
  // Identity puts f in a non-deduced context, so R and Args come only from the explicit template
  // arguments, and a lambda or function pointer converts to the std::function.
  template <class T>
  struct Identity
  {
    using type = T;
  };
  template <class R, class... Args>
  Operation<R(Args...)>& add(const std::string& name, typename Identity<std::function<R(Args...)>>::type f)
  {
    auto op = std::make_unique<Operation<R(Args...)>>(name, std::move(f));
    // The reference is taken before ownership moves into store().
    auto& ref = *op;
    store(name, std::move(op));
    return ref;
  }
  void store(const std::string& name, std::unique_ptr<OperationInterfacePart> op);

  std::string name_;
  std::map<std::string, std::unique_ptr<OperationInterfacePart>> operations_;
};

}  // namespace RTT

#endif
