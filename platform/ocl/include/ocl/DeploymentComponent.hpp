#ifndef OCL_DEPLOYMENTCOMPONENT_HPP
#define OCL_DEPLOYMENTCOMPONENT_HPP

#include <rtt/TaskContext.hpp>

#include <string>
#include <utility>
#include <vector>

namespace OCL
{
// Deploys components inside this process: imports component packages,
// creates components by type name (they become this component's peers and
// are owned by it), connects them, gives them activities, and stops and
// deletes them again. Every step reports its failure and returns false.
class DeploymentComponent : public RTT::TaskContext
{
public:
  // Site files are not supported: a non-empty siteFile is reported and ignored.
  explicit DeploymentComponent(std::string name = "Deployer", std::string siteFile = "");
  // Stops every component it still holds (joining their threads), cleans
  // them up and deletes them.
  ~DeploymentComponent() override;

  // Loads the component libraries of a package (see RTT::ComponentLoader).
  bool import(const std::string& package);
  // Creates a component of an imported type under a new, unique name.
  bool loadComponent(const std::string& name, const std::string& type);
  // Makes two loaded components peers of each other.
  bool connectPeers(const std::string& one, const std::string& other);
  // Connects a port of one component to a port of another (either may be the
  // output). Refused for missing components or ports, for two ports of the
  // same direction, and for different data types.
  bool connectPorts(const std::string& component1, const std::string& port1, const std::string& component2,
                    const std::string& port2, const RTT::ConnPolicy& policy = RTT::ConnPolicy());
  // Gives a stopped component a new activity: period 0 makes it
  // non-periodic; scheduler ORO_SCHED_RT or ORO_SCHED_OTHER.
  bool setActivity(const std::string& component, double period, int priority, int scheduler);
  // Stops, cleans up and deletes every loaded component (the last loaded
  // first); true when every step succeeded.
  bool kickOutAll();
  // Ends the deployment: every component still held is stopped, cleaned up
  // and deleted.
  void shutdownDeployment();

  std::vector<std::string> getComponentNames() const;

private:
  RTT::TaskContext* find(const std::string& name) const;
  bool stopComponents();
  bool cleanupComponents();
  void unloadComponents();

  std::vector<std::pair<std::string, RTT::TaskContext*>> components_;  // in load order
};

}  // namespace OCL

#endif
