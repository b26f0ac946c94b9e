#ifndef RTT_TASKCONTEXT_HPP
#define RTT_TASKCONTEXT_HPP

#include <rtt/DataFlowInterface.hpp>
#include <rtt/ExecutionEngine.hpp>
#include <rtt/Service.hpp>
#include <rtt/base/ActivityInterface.hpp>
#include <rtt/base/TaskCore.hpp>
#include <rtt/internal/GracePointer.hpp>
#include <rtt/os/fosi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RTT
{
// A component: a named task with the life cycle of TaskCore, ports,
// provided operations, peers and an activity that runs its update hook.
//
// A new component has a non-periodic activity with ordinary scheduling; its
// thread exists only while the component runs (start() starts it, stop()
// ends it and waits for it). Stop a component before destroying it: the
// destructor ends the thread too, but by then the derived part is gone.
class TaskContext : public base::TaskCore
{
public:
  explicit TaskContext(const std::string& name, TaskState initial_state = Stopped);
  ~TaskContext() override;

  const std::string& getName() const { return name_; }

  // Replaces the activity (taking ownership); refused while running.
  bool setActivity(base::ActivityInterface* activity);
  base::ActivityInterface* getActivity() const { return activity_.get(); }
  // Wakes the activity for one step; lock-free, from any thread.
  bool trigger();
  ExecutionEngine* engine() { return &engine_; }

  DataFlowInterface* ports() { return &ports_; }
  const DataFlowInterface* ports() const { return &ports_; }
  base::PortInterface& addPort(const std::string& name, base::PortInterface& port)
  {
    return ports_.addPort(name, port);
  }
  base::PortInterface& addPort(base::PortInterface& port) { return ports_.addPort(port); }
  base::InputPortInterface& addEventPort(const std::string& name, base::InputPortInterface& port)
  {
    return ports_.addEventPort(name, port);
  }
  base::InputPortInterface& addEventPort(base::InputPortInterface& port) { return ports_.addEventPort(port); }
  base::PortInterface* getPort(const std::string& name) const { return ports_.getPort(name); }

  Service* provides() { return &service_; }
  template <class... A>
  auto& addOperation(const std::string& name, A&&... a)
  {
    return service_.addOperation(name, std::forward<A>(a)...);
  }
  OperationInterfacePart* getOperation(const std::string& name) const { return service_.getOperation(name); }

  // Peers: other components this one knows by name.
  bool addPeer(TaskContext* peer, const std::string& alias = "");
  void removePeer(const std::string& name);
  // Makes both components peers of each other.
  bool connectPeers(TaskContext* peer);
  void disconnectPeers(const std::string& name);
  TaskContext* getPeer(const std::string& name) const;
  bool hasPeer(const std::string& name) const { return getPeer(name) != nullptr; }
  std::vector<std::string> getPeerList() const;

protected:
  bool startActivity() override;
  bool stopActivity() override;
  std::string taskName() const override { return name_; }

private:
  void forgetPeer(TaskContext* peer);

  std::string name_;
  ExecutionEngine engine_;
  DataFlowInterface ports_;
  Service service_;
  internal::GracePointer<base::ActivityInterface> activity_;
  std::map<std::string, TaskContext*> peers_;
  std::vector<TaskContext*> users_;  // components that have this one as a peer
};

}  // namespace RTT

#endif
