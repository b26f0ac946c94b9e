/*
 * Keeps a service's operations by name and owns each one through a unique_ptr.
 */
#include <rtt/Service.hpp>

#include "Report.hpp"

namespace RTT
{
void Service::store(const std::string& name, std::unique_ptr<OperationInterfacePart> op)
{
  // Storing under a name that is already taken logs a warning, and the assignment then destroys
  // the old operation.
  if (operations_.count(name))
    internal::report("rtt.Service", internal::kWarning, name_ + ": operation '" + name + "' replaced");
  operations_[name] = std::move(op);
}

OperationInterfacePart* Service::getOperation(const std::string& name) const
{
  auto it = operations_.find(name);
  // Returns a non-owning pointer, and null for an unknown name; the service keeps ownership.
  return it == operations_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Service::getOperationNames() const
{
  std::vector<std::string> out;
  for (const auto& o : operations_)
    out.push_back(o.first);
  return out;
}

// Returns whether anything was erased, so removing an unknown name returns false.
bool Service::removeOperation(const std::string& name) { return operations_.erase(name) > 0; }

}  // namespace RTT
