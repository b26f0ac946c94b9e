#ifndef RTT_DATAFLOWINTERFACE_HPP
#define RTT_DATAFLOWINTERFACE_HPP

#include <rtt/base/PortInterface.hpp>

#include <map>
#include <string>
#include <vector>

namespace RTT
{
class TaskContext;

// The ports of a component, by name. The component owns the port objects;
// this interface holds plain pointers to them.
class DataFlowInterface
{
public:
  explicit DataFlowInterface(TaskContext* owner) : owner_(owner) {}

  // Registers a port under `name` (the port takes that name). A port of the
  // same name registered before is replaced, with a warning.
  base::PortInterface& addPort(const std::string& name, base::PortInterface& port);
  base::PortInterface& addPort(base::PortInterface& port) { return addPort(port.getName(), port); }
  // An input port whose new data triggers the component's activity.
  base::InputPortInterface& addEventPort(const std::string& name, base::InputPortInterface& port);
  base::InputPortInterface& addEventPort(base::InputPortInterface& port) { return addEventPort(port.getName(), port); }
  void removePort(const std::string& name);

  base::PortInterface* getPort(const std::string& name) const;
  std::vector<std::string> getPortNames() const;
  std::vector<base::PortInterface*> getPorts() const;

private:
  TaskContext* owner_;
  std::vector<base::PortInterface*> ports_;
};

}  // namespace RTT

#endif
