/*
 * Loads controller plug-ins into a list that update() reads from the control loop without a lock,
 * and switches the controllers that run. Every other call holds controllers_lock_ while it works.
 * To change the list, it copies the current slot of controllers_lists_ into the other slot and
 * changes that copy. It then publishes the new index and waits until used_by_realtime_ no longer
 * names the former slot before clearing it. A switch is checked under the lock and stored in
 * start_request_, stop_request_ and the two switch lists, then marked SWITCH_PENDING. The next
 * update() takes it by compare-exchange to SWITCH_APPLYING, applies it and sets SWITCH_IDLE, which
 * the waiting caller polls for. The services forward to the public methods and report their result
 * in resp.ok.
 */
#include <controller_manager/controller_manager.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <pluginlib/class_loader.hpp>
#include <ros/console.h>

namespace controller_manager
{
namespace
{
bool contains(const std::vector<controller_interface::ControllerBase*>& list,
              const controller_interface::ControllerBase* c)
{
  // Matches by object address, not by name.
  return std::find(list.begin(), list.end(), c) != list.end();
}

const char* stateName(controller_interface::ControllerBase::ControllerState state)
{
  switch (state)
  {
    case controller_interface::ControllerBase::CONSTRUCTED: return "constructed";
    case controller_interface::ControllerBase::INITIALIZED: return "initialized";
    case controller_interface::ControllerBase::RUNNING: return "running";
    case controller_interface::ControllerBase::STOPPED: return "stopped";
  }
  // Reached only for a value outside the four enumerators.
  return "unknown";
}

// Marks the end of update()'s use of a controller list, also when a
// controller throws. A release store: the writer that sees it also sees
// every access of the cycle to the list.
struct RealtimeUse
{
  std::atomic<int>& used;
  // The value -1 lets replaceListLocked stop waiting on the slot this cycle used.
  ~RealtimeUse() { used.store(-1, std::memory_order_release); }
};
}  // namespace

ControllerManager::ControllerManager(hardware_interface::RobotHW* robot_hw, const ros::NodeHandle& nh)
  : robot_hw_(robot_hw), root_nh_(nh), cm_node_(nh, "controller_manager")
{
  // Checked before the loader or the services exist, so nothing can reach a null robot.
  if (!robot_hw_)
  {
    throw std::invalid_argument("ControllerManager needs a robot: robot_hw is null");
  }
  controller_loader_ = std::make_unique<pluginlib::ClassLoader<controller_interface::ControllerBase>>(
      "controller_interface", "controller_interface::ControllerBase");

  srv_list_controllers_ = cm_node_.advertiseService("list_controllers", &ControllerManager::listControllersSrv, this);
  srv_load_controller_ = cm_node_.advertiseService("load_controller", &ControllerManager::loadControllerSrv, this);
  srv_unload_controller_ =
      cm_node_.advertiseService("unload_controller", &ControllerManager::unloadControllerSrv, this);
  srv_switch_controller_ =
      cm_node_.advertiseService("switch_controller", &ControllerManager::switchControllerSrv, this);
}

ControllerManager::~ControllerManager()
{
  // No service call may arrive while the controllers go.
  srv_switch_controller_.shutdown();
  // The four services are shut down before the lock is taken below.
  srv_unload_controller_.shutdown();
  srv_load_controller_.shutdown();
  srv_list_controllers_.shutdown();

  std::lock_guard<std::mutex> lock(controllers_lock_);
  // The requests hold raw pointers into controllers that the lists own, so they are emptied before
  // the lists.
  start_request_.clear();
  stop_request_.clear();
  controllers_lists_[0].clear();
  controllers_lists_[1].clear();
}

void ControllerManager::update(const ros::Time& time, const ros::Duration& period, bool reset_controllers)
{
  // Announce the list in use, and check that it was still the current one
  // after announcing: a writer that swapped lists meanwhile then sees the
  // announcement and waits for this cycle to end.
  int list = current_controllers_list_.load();
  used_by_realtime_.store(list);
  // Example: update() reads 0 and a writer then publishes 1. The writer may see -1, stop waiting
  // and clear slot 0 before the store of 0 above. This check then finds 1, and the cycle moves to
  // slot 1 before touching slot 0.
  while (list != current_controllers_list_.load())
  {
    list = current_controllers_list_.load();
    used_by_realtime_.store(list);
  }
  // The guard resets the announcement at the end of the scope, also when a controller throws.
  RealtimeUse in_use{ used_by_realtime_ };
  std::vector<ControllerSpec>& controllers = controllers_lists_[list];

  if (reset_controllers)
  {
    for (ControllerSpec& entry : controllers)
    {
      if (entry.c->isRunning())
      {
        // A reset restarts a controller by stopping it and then starting it within the same cycle.
        entry.c->stopRequest(time);
        entry.c->startRequest(time);
      }
    }
  }

  for (ControllerSpec& entry : controllers)
  {
    // Every entry gets the request; the tests show that a controller which is not running ignores
    // it.
    entry.c->updateRequest(time, period);
  }

  // A plain load first: no locked instruction in a cycle without a switch.
  int expected = SWITCH_PENDING;
  if (switch_state_.load(std::memory_order_relaxed) == SWITCH_PENDING &&
      switch_state_.compare_exchange_strong(expected, SWITCH_APPLYING))
  {
    struct Done
    {
      std::atomic<int>& state;
      // Returns the state to idle even if manageSwitch throws, which releases the waiting caller.
      ~Done() { state.store(SWITCH_IDLE); }
    } done{ switch_state_ };
    manageSwitch(time);
  }
}

void ControllerManager::manageSwitch(const ros::Time& time)
{
  for (controller_interface::ControllerBase* c : stop_request_)
  {
    if (c->isRunning())
    {
      c->stopRequest(time);
    }
  }
  // The robot switches after the stops and before the starts, so no controller from either list is
  // running while its hardware changes.
  robot_hw_->doSwitch(switch_start_list_, switch_stop_list_);
  for (controller_interface::ControllerBase* c : start_request_)
  {
    // A controller listed for both stop and start was stopped above and starts again here.
    c->startRequest(time);
  }
}

ControllerSpec* ControllerManager::findLocked(const std::string& name)
{
  // Callers hold the lock, so the current index cannot change during the search.
  for (ControllerSpec& entry : currentList())
  {
    if (entry.info.name == name)
    {
      return &entry;
    }
  }
  return nullptr;
}

template <class Change>
void ControllerManager::replaceListLocked(Change change)
{
  // The free list is not in use: after the last replacement update() was
  // waited for until it had left it, and since then it only takes the current one.
  const int former = current_controllers_list_.load();
  // With two slots, 1 - former toggles between 0 and 1.
  const int next = 1 - former;
  // The copy shares the controllers' shared_ptrs, so every controller stays alive through both
  // slots.
  controllers_lists_[next] = controllers_lists_[former];
  change(controllers_lists_[next]);
  // Published only after the change is complete, so update() never sees a half-built list.
  current_controllers_list_.store(next);

  while (used_by_realtime_.load() == former)
  {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // For an unload, clearing this slot drops the list's last reference to the removed controller.
  controllers_lists_[former].clear();
}

bool ControllerManager::loadController(const std::string& name)
{
  std::lock_guard<std::mutex> lock(controllers_lock_);
  ROS_DEBUG("Will load controller '%s'", name.c_str());

  if (name.empty())
  {
    ROS_ERROR("Could not load a controller without a name.");
    return false;
  }
  if (findLocked(name))
  {
    ROS_ERROR("A controller named '%s' was already loaded inside the controller manager", name.c_str());
    return false;
  }

  ros::NodeHandle c_nh;
  try
  {
    // An invalid name makes the NodeHandle constructor throw.
    c_nh = ros::NodeHandle(root_nh_, name);
  }
  catch (const std::exception& e)
  {
    ROS_ERROR("Could not load controller '%s': invalid name: %s", name.c_str(), e.what());
    return false;
  }

  std::string type;
  if (!c_nh.getParam("type", type) || type.empty())
  {
    ROS_ERROR(
        "Could not load controller '%s' because the type was not specified. Did you load the controller "
        "configuration on the parameter server (namespace: '%s')?",
        name.c_str(), c_nh.getNamespace().c_str());
    return false;
  }

  boost::shared_ptr<controller_interface::ControllerBase> c;
  try
  {
    // An unknown type leaves c null, and that case is reported below as a nonexistent type.
    if (controller_loader_->isClassAvailable(type))
    {
      c = controller_loader_->createInstance(type);
    }
  }
  catch (const std::exception& e)
  {
    ROS_ERROR("Could not create controller '%s' of type '%s': %s", name.c_str(), type.c_str(), e.what());
    return false;
  }
  if (!c)
  {
    ROS_ERROR("Could not load controller '%s' because controller type '%s' does not exist.", name.c_str(),
              type.c_str());
    return false;
  }

  controller_interface::ControllerBase::ClaimedResources claimed;
  bool initialized = false;
  try
  {
    // The tests show that a failed initRequest leaves the controller CONSTRUCTED with no claims. c
    // is then released on return.
    initialized = c->initRequest(robot_hw_, root_nh_, c_nh, claimed);
  }
  catch (const std::exception& e)
  {
    // A throw counts as a failed init and also logs the failure message below, so two errors
    // appear.
    ROS_ERROR("Exception thrown while initializing controller '%s': %s", name.c_str(), e.what());
  }
  if (!initialized)
  {
    ROS_ERROR("Initializing controller '%s' failed", name.c_str());
    return false;
  }

  ControllerSpec entry;
  entry.info.name = name;
  entry.info.type = type;
  entry.info.claimed_resources = claimed;
  entry.c = c;
  // Appending at the end keeps the list in load order.
  replaceListLocked([&entry](std::vector<ControllerSpec>& list) { list.push_back(entry); });

  ROS_DEBUG("Successfully loaded controller '%s' of type '%s'", name.c_str(), type.c_str());
  return true;
}

bool ControllerManager::unloadController(const std::string& name)
{
  std::lock_guard<std::mutex> lock(controllers_lock_);
  ControllerSpec* entry = findLocked(name);
  if (!entry)
  {
    ROS_ERROR("Could not unload controller with name '%s' because no controller with this name exists", name.c_str());
    return false;
  }
  // A running controller must first be stopped through switchController.
  if (entry->c->isRunning())
  {
    ROS_ERROR("Could not unload controller with name '%s' because it is still running", name.c_str());
    return false;
  }

  // Names are unique because loadController rejects a taken name, so at most one entry goes.
  replaceListLocked([&name](std::vector<ControllerSpec>& list) {
    list.erase(
        std::remove_if(list.begin(), list.end(), [&name](const ControllerSpec& s) { return s.info.name == name; }),
        list.end());
  });
  ROS_DEBUG("Successfully unloaded controller '%s'", name.c_str());
  return true;
}

bool ControllerManager::switchController(const std::vector<std::string>& start_controllers,
                                         const std::vector<std::string>& stop_controllers, int strictness,
                                         bool /*start_asap*/, double timeout)
{
  std::lock_guard<std::mutex> lock(controllers_lock_);

  // Treats 0 as "not set".
  if (strictness == 0)
  {
    ROS_WARN("Controller switch strictness was not set; using BEST_EFFORT.");
    strictness = BEST_EFFORT;
  }
  if (strictness != BEST_EFFORT && strictness != STRICT)
  {
    ROS_ERROR("Controller switch strictness %d is neither BEST_EFFORT (%d) nor STRICT (%d).", strictness,
              static_cast<int>(BEST_EFFORT), static_cast<int>(STRICT));
    return false;
  }
  const bool strict = strictness == STRICT;
  // A name that cannot be switched refuses a strict switch and is skipped otherwise.
  auto report = [strict](const std::string& message) {
    if (strict)
      ROS_ERROR_STREAM(message);
    else
      ROS_WARN_STREAM(message);
  };

  start_request_.clear();
  stop_request_.clear();
  // Returns false so that each failure path can end with return refuse() and leave no stale
  // pointers.
  auto refuse = [this]() {
    start_request_.clear();
    stop_request_.clear();
    return false;
  };

  for (const std::string& name : stop_controllers)
  {
    ControllerSpec* entry = findLocked(name);
    if (!entry)
    {
      report("Could not stop controller with name '" + name + "' because no controller with this name exists");
      if (strict)
        return refuse();
      continue;
    }
    if (!entry->c->isRunning())
    {
      report("Could not stop controller '" + name + "' since it is not running");
      if (strict)
        return refuse();
      continue;
    }
    // A name given twice is stopped once.
    if (!contains(stop_request_, entry->c.get()))
    {
      stop_request_.push_back(entry->c.get());
    }
  }

  for (const std::string& name : start_controllers)
  {
    ControllerSpec* entry = findLocked(name);
    if (!entry)
    {
      report("Could not start controller with name '" + name + "' because no controller with this name exists");
      if (strict)
        return refuse();
      continue;
    }
    // A running controller may be in the start list only if it is also being stopped, which makes
    // it a restart.
    if (entry->c->isRunning() && !contains(stop_request_, entry->c.get()))
    {
      report("Could not start controller '" + name + "' since it is already running");
      if (strict)
        return refuse();
      continue;
    }
    if (!contains(start_request_, entry->c.get()))
    {
      start_request_.push_back(entry->c.get());
    }
  }

  // Example: a BEST_EFFORT switch whose names are all unknown reaches this point with nothing to
  // do and succeeds.
  if (start_request_.empty() && stop_request_.empty())
  {
    ROS_INFO("Empty start and stop list, not requesting switch");
    return true;
  }

  // The controllers running after the switch must not share a resource.
  std::list<hardware_interface::ControllerInfo> running_after;
  switch_start_list_.clear();
  switch_stop_list_.clear();
  for (const ControllerSpec& entry : currentList())
  {
    const bool stopping = contains(stop_request_, entry.c.get());
    const bool starting = contains(start_request_, entry.c.get());
    // Example: A is running and B is not; a request to start B and stop A gives running_after {B},
    // start list {B} and stop list {A}.
    if (starting || (entry.c->isRunning() && !stopping))
    {
      running_after.push_back(entry.info);
    }
    if (starting)
    {
      switch_start_list_.push_back(entry.info);
    }
    if (stopping)
    {
      switch_stop_list_.push_back(entry.info);
    }
  }
  // A true result means a conflict.
  if (robot_hw_->checkForConflict(running_after))
  {
    ROS_ERROR("Could not switch controllers, due to resource conflict");
    return refuse();
  }
  if (!robot_hw_->prepareSwitch(switch_start_list_, switch_stop_list_))
  {
    ROS_ERROR(
        "Could not switch controllers. The hardware interface combination for the requested controllers is "
        "unfeasible.");
    return refuse();
  }

  // Hand the switch to update() and wait for it to be applied.
  const double wait = timeout > 0.0 ? timeout : DEFAULT_SWITCH_TIMEOUT;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  // From here on update() reads the request lists; the lock is still held, so no other call can
  // change them.
  switch_state_.store(SWITCH_PENDING);
  while (switch_state_.load() != SWITCH_IDLE)
  {
    if (std::chrono::steady_clock::now() >= deadline)
    {
      int expected = SWITCH_PENDING;
      // This fails when update() has already moved the state to SWITCH_APPLYING. The wait then
      // continues past the deadline until the state is idle.
      if (switch_state_.compare_exchange_strong(expected, SWITCH_IDLE))
      {
        ROS_ERROR("Controller switch was not applied within %g s and is withdrawn: is the control loop running?", wait);
        return refuse();
      }
      // update() is applying it right now.
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  start_request_.clear();
  stop_request_.clear();
  ROS_DEBUG("Successfully switched controllers");
  return true;
}

controller_interface::ControllerBase* ControllerManager::getControllerByName(const std::string& name)
{
  std::lock_guard<std::mutex> lock(controllers_lock_);
  ControllerSpec* entry = findLocked(name);
  // The pointer stays usable only while the controller stays loaded.
  return entry ? entry->c.get() : nullptr;
}

void ControllerManager::getControllerNames(std::vector<std::string>& names)
{
  std::lock_guard<std::mutex> lock(controllers_lock_);
  names.clear();
  for (const ControllerSpec& entry : currentList())
  {
    names.push_back(entry.info.name);
  }
}

bool ControllerManager::listControllersSrv(controller_manager_msgs::ListControllers::Request& /*req*/,
                                           controller_manager_msgs::ListControllers::Response& resp)
{
  std::lock_guard<std::mutex> lock(controllers_lock_);
  const std::vector<ControllerSpec>& controllers = currentList();
  resp.controller.resize(controllers.size());
  for (size_t i = 0; i < controllers.size(); ++i)
  {
    controller_manager_msgs::ControllerState& state = resp.controller[i];
    state.name = controllers[i].info.name;
    state.type = controllers[i].info.type;
    state.state = stateName(controllers[i].c->state());
    for (const hardware_interface::InterfaceResources& claimed : controllers[i].info.claimed_resources)
    {
      controller_manager_msgs::HardwareInterfaceResources resources;
      resources.hardware_interface = claimed.hardware_interface;
      // Copies the set into the vector, so resources appear in sorted order.
      resources.resources.assign(claimed.resources.begin(), claimed.resources.end());
      state.claimed_resources.push_back(resources);
    }
  }
  return true;
}

bool ControllerManager::loadControllerSrv(controller_manager_msgs::LoadController::Request& req,
                                          controller_manager_msgs::LoadController::Response& resp)
{
  // The service call itself always succeeds; a failure reaches the client as resp.ok being false.
  resp.ok = loadController(req.name);
  return true;
}

bool ControllerManager::unloadControllerSrv(controller_manager_msgs::UnloadController::Request& req,
                                            controller_manager_msgs::UnloadController::Response& resp)
{
  resp.ok = unloadController(req.name);
  return true;
}

bool ControllerManager::switchControllerSrv(controller_manager_msgs::SwitchController::Request& req,
                                            controller_manager_msgs::SwitchController::Response& resp)
{
  resp.ok = switchController(req.start_controllers, req.stop_controllers, req.strictness, req.start_asap, req.timeout);
  return true;
}

}  // namespace controller_manager
