/*
 * Runs a component's life cycle and wires each component to its activity, its peers and its ports.
 * TaskCore holds the state atomically and serialises configure, start, stop, cleanup and recover
 * on transition_. Each of these runs a user hook through guarded, which turns any exception into
 * text, and enterException then moves the component to Exception, or to FatalError when
 * exceptionHook itself throws. The activity thread reaches runUpdate through ExecutionEngine::step
 * without that mutex, while error() and recover() switch between Running and RunTimeError by
 * compare-exchange. TaskContext owns its activity and keeps peer links two ways, through peers_
 * and the back-links in users_.
 */
#include <rtt/Activity.hpp>
#include <rtt/TaskContext.hpp>

#include "Report.hpp"

#include <algorithm>

namespace RTT
{
using internal::report;

namespace base
{
namespace
{
const char* kCategory = "rtt.TaskContext";
}

// Any requested initial state other than PreOperational becomes Stopped; for example, asking for
// Running starts the component as Stopped.
TaskCore::TaskCore(TaskState initial_state) : state_(initial_state == PreOperational ? PreOperational : Stopped) {}

TaskCore::~TaskCore() = default;

const char* TaskCore::stateName(TaskState s)
{
  switch (s)
  {
    case Init: return "Init";
    case PreOperational: return "PreOperational";
    case FatalError: return "FatalError";
    case Exception: return "Exception";
    case Stopped: return "Stopped";
    case Running: return "Running";
    case RunTimeError: return "RunTimeError";
  }
  // Reached only for a value outside the enum.
  return "Unknown";
}

bool TaskCore::isConfigured() const
{
  TaskState s = getTaskState();
  // Exception and FatalError count as not configured, as do PreOperational and Init.
  return s == Stopped || s == Running || s == RunTimeError;
}

bool TaskCore::isRunning() const
{
  TaskState s = getTaskState();
  return s == Running || s == RunTimeError;
}

template <class F>
bool TaskCore::guarded(const char* hook, F&& f, std::string& what)
{
  // Returns true only when the hook returns normally; the catch-all keeps any exception from
  // escaping a transition or the activity thread.
  try
  {
    f();
    return true;
  }
  catch (const std::exception& e)
  {
    what = std::string("exception in ") + hook + ": " + e.what();
  }
  catch (...)
  {
    what = std::string("unknown exception in ") + hook;
  }
  return false;
}

void TaskCore::enterException(bool fromRunning, const std::string& what)
{
  report(kCategory, internal::kError, taskName() + ": " + what);
  std::string more;
  // stopHook runs only when the exception came from a running update hook. Its failure is logged
  // but does not stop exceptionHook from running; the same more string is reused for both.
  if (fromRunning && !guarded(
                         "stopHook", [this] { stopHook(); }, more))
    report(kCategory, internal::kError, taskName() + ": " + more);
  if (!guarded(
          "exceptionHook", [this] { exceptionHook(); }, more))
  {
    report(kCategory, internal::kError, taskName() + ": " + more + "; entering FatalError");
    // No method in this file leaves FatalError, since every transition accepts only other states.
    state_.store(FatalError);
    return;
  }
  state_.store(Exception);
}

bool TaskCore::configure()
{
  std::lock_guard<std::mutex> lock(transition_);
  TaskState s = getTaskState();
  if (s != PreOperational && s != Stopped)
  {
    report(kCategory, internal::kError, taskName() + ": configure() refused in state " + stateName(s));
    return false;
  }
  bool ok = false;
  std::string what;
  if (!guarded(
          "configureHook", [&] { ok = configureHook(); }, what))
  {
    enterException(false, what);
    return false;
  }
  // A configureHook that returns false is not an error. The component lands in PreOperational, so
  // a failed reconfigure from Stopped also drops it back to PreOperational.
  state_.store(ok ? Stopped : PreOperational);
  return ok;
}

bool TaskCore::start()
{
  std::lock_guard<std::mutex> lock(transition_);
  TaskState s = getTaskState();
  if (s != Stopped)
  {
    report(kCategory, internal::kError, taskName() + ": start() refused in state " + stateName(s));
    return false;
  }
  bool ok = false;
  std::string what;
  if (!guarded(
          "startHook", [&] { ok = startHook(); }, what))
  {
    enterException(false, what);
    return false;
  }
  // A startHook that returns false leaves the component Stopped, with no report.
  if (!ok)
    return false;
  // Running is stored before the thread starts, so the first step on the new thread finds Running
  // and runs updateHook instead of returning at once.
  state_.store(Running);
  if (!startActivity())
  {
    report(kCategory, internal::kError, taskName() + ": its activity did not start");
    // Rolls back a start whose hook succeeded: the component returns to Stopped and stopHook
    // undoes startHook.
    state_.store(Stopped);
    if (!guarded(
            "stopHook", [this] { stopHook(); }, what))
      enterException(false, what);
    return false;
  }
  return true;
}

bool TaskCore::stop()
{
  std::lock_guard<std::mutex> lock(transition_);
  // Stopping a component that is not running returns false without a report.
  if (!isRunning())
    return false;
  // stopActivity fails only when called from the activity's own thread, which cannot wait for
  // itself to end.
  if (!stopActivity())
  {
    report(kCategory, internal::kError, taskName() + ": stop() refused: asked from the component's own thread");
    return false;
  }
  // The update hook may have failed while the thread ended.
  if (!isRunning())
    return false;
  std::string what;
  if (!guarded(
          "stopHook", [this] { stopHook(); }, what))
  {
    enterException(false, what);
    return false;
  }
  // Stopped is stored only after stopHook has returned normally.
  state_.store(Stopped);
  return true;
}

bool TaskCore::cleanup()
{
  std::lock_guard<std::mutex> lock(transition_);
  if (getTaskState() != Stopped)
    return false;
  std::string what;
  if (!guarded(
          "cleanupHook", [this] { cleanupHook(); }, what))
  {
    enterException(false, what);
    return false;
  }
  state_.store(PreOperational);
  return true;
}

bool TaskCore::recover()
{
  std::lock_guard<std::mutex> lock(transition_);
  TaskState s = getTaskState();
  if (s == RunTimeError)
  {
    TaskState expected = RunTimeError;
    // Fails, returning false, if the activity thread changed the state after it was read above,
    // for example when errorHook threw and moved the component to Exception.
    return state_.compare_exchange_strong(expected, Running);
  }
  if (s != Exception)
    return false;
  // The activity is stopped in case its thread is still alive after the exception, and the result
  // is ignored. A successful cleanupHook then leaves the component PreOperational, so it must be
  // configured again.
  stopActivity();
  std::string what;
  if (!guarded(
          "cleanupHook", [this] { cleanupHook(); }, what))
  {
    enterException(false, what);
    return false;
  }
  state_.store(PreOperational);
  return true;
}

void TaskCore::error()
{
  TaskState expected = Running;
  // Only Running becomes RunTimeError; in every other state the call does nothing. It takes no
  // lock, so an update hook can call it.
  state_.compare_exchange_strong(expected, RunTimeError);
}

void TaskCore::runUpdate()
{
  // The state is read once. Each step then runs updateHook when the component is Running and
  // errorHook when it is in RunTimeError, and does nothing in any other state.
  TaskState s = getTaskState();
  if (s != Running && s != RunTimeError)
    return;
  std::string what;
  bool ok = s == Running ? guarded(
                               "updateHook", [this] { updateHook(); }, what) :
                           guarded(
                               "errorHook", [this] { errorHook(); }, what);
  if (!ok)
    enterException(true, what);
}

}  // namespace base

// The engine forwards each step to its owner's runUpdate, and the request to break a blocked
// update to breakUpdateHook.
void ExecutionEngine::step() { owner_->runUpdate(); }

bool ExecutionEngine::breakLoop() { return owner_->breakUpdateHook(); }

// ---------------------------------------------------------------------------

TaskContext::TaskContext(const std::string& name, TaskState initial_state)
  : base::TaskCore(initial_state),
    name_(name),
    engine_(this),
    ports_(this),
    service_(name),
    activity_(new Activity(ORO_SCHED_OTHER, 0, 0.0, nullptr, name))
{
  // Every component gets a default activity bound to its engine, so start() works without
  // setActivity.
  activity_.get()->run(&engine_);
}

TaskContext::~TaskContext()
{
  // The activity is stopped first, so no update runs while the peer links are torn down.
  if (auto* a = activity_.get())
    a->stop();
  for (auto& p : peers_)
  {
    auto& u = p.second->users_;
    u.erase(std::remove(u.begin(), u.end(), this), u.end());
  }
  // Iterates a copy because forgetPeer erases from this component's users_ while the loop runs.
  for (TaskContext* user : std::vector<TaskContext*>(users_))
    user->forgetPeer(this);
}

bool TaskContext::setActivity(base::ActivityInterface* activity)
{
  if (!activity)
    return false;
  // A refused activity is deleted here, so the caller must not use the pointer after a failed
  // call.
  if (isRunning())
  {
    report("rtt.TaskContext", internal::kError, name_ + ": setActivity() refused while running");
    delete activity;
    return false;
  }
  // The old activity is stopped before the new one is bound to the engine.
  if (auto* old = activity_.get())
    old->stop();
  activity->run(&engine_);
  activity_.replace(activity);
  return true;
}

bool TaskContext::trigger()
{
  // False when there is no activity or the activity refuses the trigger; the tests show that a
  // periodic activity refuses.
  return activity_.read([](base::ActivityInterface* a) { return a && a->trigger(); });
}

bool TaskContext::startActivity()
{
  auto* a = activity_.get();
  if (!a)
    return false;
  if (a->isActive())
    a->stop();  // a thread left idle by an earlier exception
  return a->start();
}

bool TaskContext::stopActivity()
{
  auto* a = activity_.get();
  // No activity, or one that is not active, counts as already stopped.
  if (!a || !a->isActive())
    return true;
  if (a->isSelf())
    return false;
  return a->stop();
}

bool TaskContext::addPeer(TaskContext* peer, const std::string& alias)
{
  if (!peer || peer == this)
    return false;
  // The alias defaults to the peer's own name. Re-adding the same peer under the same key returns
  // true, and a different peer under a taken key returns false.
  const std::string key = alias.empty() ? peer->getName() : alias;
  auto it = peers_.find(key);
  if (it != peers_.end())
    return it->second == peer;
  peers_[key] = peer;
  // The back-link lets a destroyed peer reach this component and remove itself through forgetPeer.
  peer->users_.push_back(this);
  return true;
}

void TaskContext::removePeer(const std::string& name)
{
  auto it = peers_.find(name);
  if (it == peers_.end())
    return;
  TaskContext* peer = it->second;
  peers_.erase(it);
  // One peer can sit under several aliases, so the back-link is dropped only when its last alias
  // goes.
  for (const auto& p : peers_)
    if (p.second == peer)
      return;  // still known under another alias
  auto& u = peer->users_;
  u.erase(std::remove(u.begin(), u.end(), this), u.end());
}

bool TaskContext::connectPeers(TaskContext* peer)
{
  if (!peer || peer == this)
    return false;
  // Refuses when either side already knows a different component under the other's name, so the
  // two links stay symmetric.
  if (hasPeer(peer->getName()) && getPeer(peer->getName()) != peer)
    return false;
  if (peer->hasPeer(name_) && peer->getPeer(name_) != this)
    return false;
  return addPeer(peer) && peer->addPeer(this);
}

void TaskContext::disconnectPeers(const std::string& name)
{
  TaskContext* peer = getPeer(name);
  if (!peer)
    return;
  // name is this side's alias for the peer, while the peer looks this component up under its real
  // name.
  peer->removePeer(name_);
  removePeer(name);
}

TaskContext* TaskContext::getPeer(const std::string& name) const
{
  auto it = peers_.find(name);
  return it == peers_.end() ? nullptr : it->second;
}

std::vector<std::string> TaskContext::getPeerList() const
{
  std::vector<std::string> out;
  for (const auto& p : peers_)
    out.push_back(p.first);
  return out;
}

void TaskContext::forgetPeer(TaskContext* peer)
{
  for (auto it = peers_.begin(); it != peers_.end();)
    it = it->second == peer ? peers_.erase(it) : std::next(it);
  users_.erase(std::remove(users_.begin(), users_.end(), peer), users_.end());
}

// ---------------------------------------------------------------------------

base::PortInterface& DataFlowInterface::addPort(const std::string& name, base::PortInterface& port)
{
  // A different port that already uses this name is only unlisted, not destroyed, before the new
  // port takes the name.
  if (getPort(name) && getPort(name) != &port)
  {
    report("rtt.DataFlowInterface", internal::kWarning,
           (owner_ ? owner_->getName() : std::string("?")) + ": port '" + name + "' replaced by a new port");
    removePort(name);
  }
  port.setName(name);
  // Ports are kept by pointer, so adding the same port under a new name renames it without adding
  // a second entry.
  if (std::find(ports_.begin(), ports_.end(), &port) == ports_.end())
    ports_.push_back(&port);
  return port;
}

base::InputPortInterface& DataFlowInterface::addEventPort(const std::string& name, base::InputPortInterface& port)
{
  addPort(name, port);
  // With an owner set, the port's signal() triggers that component.
  port.setEventOwner(owner_);
  return port;
}

void DataFlowInterface::removePort(const std::string& name)
{
  for (auto it = ports_.begin(); it != ports_.end(); ++it)
    if ((*it)->getName() == name)
    {
      // Clears the owner, so a removed input port no longer triggers the component.
      if (auto* in = dynamic_cast<base::InputPortInterface*>(*it))
        in->setEventOwner(nullptr);
      ports_.erase(it);
      return;
    }
}

base::PortInterface* DataFlowInterface::getPort(const std::string& name) const
{
  for (auto* p : ports_)
    if (p->getName() == name)
      return p;
  return nullptr;
}

std::vector<std::string> DataFlowInterface::getPortNames() const
{
  std::vector<std::string> out;
  for (auto* p : ports_)
    out.push_back(p->getName());
  return out;
}

// Returns a copy of the pointer list; the component does not own its ports.
std::vector<base::PortInterface*> DataFlowInterface::getPorts() const { return ports_; }

}  // namespace RTT
