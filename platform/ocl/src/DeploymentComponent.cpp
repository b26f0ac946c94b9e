/*
 * Manages the components this deployer creates: each loaded component is kept in components_ in
 * load order under the name it was requested with, and is also added as a peer, so find() and
 * getPeer() reach the same object. The connect and activity calls look components up by that name
 * and log a report before every false return. Teardown always runs stop, then cleanup, then
 * disconnect and delete, each pass going from the last loaded component to the first.
 */
#include <ocl/DeploymentComponent.hpp>

#include <kelvo_common_logging/Logger.h>
#include <rtt/Activity.hpp>
#include <rtt/deployment/ComponentLoader.hpp>

#include <algorithm>
#include <sstream>

namespace OCL
{
namespace
{
const char* kCategory = "ocl.DeploymentComponent";

void reportError(const std::string& message)
{
  KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::ERROR, message);
}
}  // namespace

// The site file is only reported; the deployer is built the same way with or without one.
DeploymentComponent::DeploymentComponent(std::string name, std::string siteFile) : RTT::TaskContext(name)
{
  if (!siteFile.empty())
    KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::WARN,
                                    "site files are not supported; ignoring " + siteFile);
}

// shutdownDeployment() does nothing when no component is held, so destroying an empty deployer
// makes no stop or cleanup calls.
DeploymentComponent::~DeploymentComponent() { shutdownDeployment(); }

// Linear search over the components loaded here only; peers added by other means are not found and
// give nullptr.
RTT::TaskContext* DeploymentComponent::find(const std::string& name) const
{
  for (const auto& c : components_)
    if (c.first == name)
      return c.second;
  return nullptr;
}

std::vector<std::string> DeploymentComponent::getComponentNames() const
{
  std::vector<std::string> out;
  for (const auto& c : components_)
    out.push_back(c.first);
  return out;
}

bool DeploymentComponent::import(const std::string& package)
{
  return RTT::ComponentLoader::Instance().import(package);
}

bool DeploymentComponent::loadComponent(const std::string& name, const std::string& type)
{
  // Besides duplicates this refuses the deployer's own name and names of peers added elsewhere, so
  // addPeer() below cannot clash and getPeer(name) yields this component; e.g. a second "src" or
  // "Deployer" is refused.
  if (name.empty() || name == getName() || find(name) || hasPeer(name))
  {
    reportError("loadComponent: the name '" + name + "' is empty or already taken");
    return false;
  }
  RTT::TaskContext* tc = RTT::ComponentLoader::Instance().loadComponent(name, type);
  if (!tc)
  {
    reportError("loadComponent: cannot create '" + name + "' of type '" + type + "'");
    return false;
  }
  // Lookups and removePeer() use the requested name, so a component named otherwise by its factory
  // is deleted rather than kept under a name it does not carry.
  if (tc->getName() != name)
  {
    reportError("loadComponent: the factory of '" + type + "' named its component '" + tc->getName() + "', not '" +
                name + "'");
    delete tc;
    return false;
  }
  components_.emplace_back(name, tc);
  addPeer(tc);
  return true;
}

bool DeploymentComponent::connectPeers(const std::string& one, const std::string& other)
{
  RTT::TaskContext* a = find(one);
  RTT::TaskContext* b = find(other);
  if (!a || !b)
  {
    // When both names are missing only the first one is reported.
    reportError("connectPeers: no component named '" + (a ? other : one) + "'");
    return false;
  }
  if (!a->connectPeers(b))
  {
    reportError("connectPeers: cannot make '" + one + "' and '" + other + "' peers");
    return false;
  }
  return true;
}

bool DeploymentComponent::connectPorts(const std::string& component1, const std::string& port1,
                                       const std::string& component2, const std::string& port2,
                                       const RTT::ConnPolicy& policy)
{
  RTT::TaskContext* a = find(component1);
  RTT::TaskContext* b = find(component2);
  if (!a || !b)
  {
    reportError("connectPorts: no component named '" + (a ? component2 : component1) + "'");
    return false;
  }
  RTT::base::PortInterface* pa = a->getPort(port1);
  RTT::base::PortInterface* pb = b->getPort(port2);
  if (!pa || !pb)
  {
    reportError("connectPorts: component '" + (pa ? component2 : component1) + "' has no port '" +
                (pa ? port2 : port1) + "'");
    return false;
  }
  // connectTo() decides direction and type compatibility; the tests expect a refusal for an int
  // port against a double port and for two output ports.
  if (!pa->connectTo(pb, policy))
  {
    reportError("connectPorts: cannot connect " + component1 + "." + port1 + " to " + component2 + "." + port2);
    return false;
  }
  return true;
}

bool DeploymentComponent::setActivity(const std::string& component, double period, int priority, int scheduler)
{
  RTT::TaskContext* tc = find(component);
  if (!tc)
  {
    reportError("setActivity: no component named '" + component + "'");
    return false;
  }
  if (scheduler != ORO_SCHED_RT && scheduler != ORO_SCHED_OTHER)
  {
    reportError("setActivity: unknown scheduler " + std::to_string(scheduler) + " for '" + component + "'");
    return false;
  }
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too.
  if (!(period >= 0.0))
  {
    reportError("setActivity: the period of '" + component + "' must not be negative");
    return false;
  }
  // Period 0 gives a non-periodic activity; the tests expect this call to fail while the component
  // runs.
  return tc->setActivity(new RTT::Activity(scheduler, priority, period, nullptr, component));
}

bool DeploymentComponent::stopComponents()
{
  bool ok = true;
  // Last loaded first; components not running are skipped, and a failure is reported without
  // stopping the pass.
  for (auto it = components_.rbegin(); it != components_.rend(); ++it)
    if (it->second->isRunning() && !it->second->stop())
    {
      reportError("cannot stop '" + it->first + "'");
      ok = false;
    }
  return ok;
}

bool DeploymentComponent::cleanupComponents()
{
  bool ok = true;
  for (auto it = components_.rbegin(); it != components_.rend(); ++it)
    if (it->second->getTaskState() == RTT::TaskContext::Stopped && !it->second->cleanup())
    {
      reportError("cannot clean up '" + it->first + "'");
      ok = false;
    }
  return ok;
}

void DeploymentComponent::unloadComponents()
{
  // Disconnect everything first, so that no component writes to a deleted one.
  for (auto& c : components_)
    for (auto* port : c.second->ports()->getPorts())
      port->disconnect();
  while (!components_.empty())
  {
    // Copied before pop_back(), which destroys the element.
    auto c = components_.back();
    components_.pop_back();
    removePeer(c.first);
    // Stops a thread that stop() left alive because the component was in an exception, so delete
    // does not leave it running.
    if (auto* activity = c.second->getActivity())
      activity->stop();  // a thread left idle by an exception
    delete c.second;
  }
}

bool DeploymentComponent::kickOutAll()
{
  bool ok = stopComponents();
  // cleanupComponents() is evaluated first so that it runs even when stopping failed; with ok
  // first, && would skip it.
  ok = cleanupComponents() && ok;
  // Runs whatever the two passes reported, so the deployer always ends up empty.
  unloadComponents();
  return ok;
}

void DeploymentComponent::shutdownDeployment()
{
  if (!components_.empty())
    kickOutAll();
}

}  // namespace OCL
