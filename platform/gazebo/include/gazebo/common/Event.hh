#ifndef GAZEBO_COMMON_EVENT_HH_
#define GAZEBO_COMMON_EVENT_HH_

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace gazebo
{
namespace event
{
/** \brief Base of the events: what a Connection needs to undo itself. */
class EventBase
{
public:
  virtual ~EventBase() = default;
  /** \brief Removes the callback with this id; unknown ids are ignored. */
  virtual void Disconnect(int id) = 0;
};

/** \brief One callback's subscription to an event.
 *
 * Dropping the last reference disconnects the callback, as does the event's
 * Disconnect; both are safe to do more than once, and safe after the event
 * itself is gone.
 */
class Connection
{
public:
  Connection(std::weak_ptr<EventBase> event, int id) : event_(std::move(event)), id_(id) {}
  ~Connection() { Disconnect(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int Id() const { return id_; }
  void Disconnect()
  {
    if (auto event = event_.lock())
      event->Disconnect(id_);
    event_.reset();
  }

private:
  std::weak_ptr<EventBase> event_;
  int id_;
};

typedef boost::shared_ptr<Connection> ConnectionPtr;

/** \brief An event whose callbacks take the arguments of `Signature`.
 *
 * Callbacks run in connection order, in the thread that fires the event. A
 * callback may connect or disconnect callbacks of the same event while it
 * runs: one connected then first runs at the next firing, one disconnected
 * does not run again.
 */
template <typename Signature>
class EventT;

template <typename... Args>
class EventT<void(Args...)>
{
public:
  typedef std::function<void(Args...)> Callback;

  EventT() : impl_(std::make_shared<Impl>()) {}
  EventT(const EventT&) = delete;
  EventT& operator=(const EventT&) = delete;

  /** \brief Adds a callback at the end of the list. */
  ConnectionPtr Connect(const Callback& callback)
  {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    const int id = impl_->nextId++;
    impl_->slots.push_back({ id, std::make_shared<Callback>(callback) });
    return ConnectionPtr(new Connection(impl_, id));
  }

  /** \brief Removes the connection's callback. */
  void Disconnect(const ConnectionPtr& connection)
  {
    if (connection)
      connection->Disconnect();
  }
  void Disconnect(int id) { impl_->Disconnect(id); }

  /** \brief Number of connected callbacks. */
  unsigned int ConnectionCount() const
  {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    unsigned int n = 0;
    for (const auto& slot : impl_->slots)
      n += slot.callback ? 1u : 0u;
    return n;
  }

  /** \brief Runs every connected callback with these arguments. */
  void operator()(Args... args) { Signal(args...); }
  void Signal(Args... args)
  {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    ++impl_->firing;
    const std::size_t n = impl_->slots.size();
    for (std::size_t i = 0; i < n; ++i)
    {
      std::shared_ptr<Callback> callback = impl_->slots[i].callback;
      if (callback)
        (*callback)(args...);
    }
    --impl_->firing;
    impl_->Compact();
  }

private:
  struct Slot
  {
    int id;
    std::shared_ptr<Callback> callback;
  };
  struct Impl : EventBase
  {
    void Disconnect(int id) override
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      for (auto& slot : slots)
        if (slot.id == id)
          slot.callback.reset();
      Compact();
    }
    // Removal waits until no firing walks the list.
    void Compact()
    {
      if (firing != 0)
        return;
      std::vector<Slot> kept;
      bool any = false;
      for (auto& slot : slots)
        any = any || !slot.callback;
      if (!any)
        return;
      for (auto& slot : slots)
        if (slot.callback)
          kept.push_back(std::move(slot));
      slots.swap(kept);
    }
    mutable std::recursive_mutex mutex;
    std::vector<Slot> slots;
    int nextId = 0;
    int firing = 0;
  };
  std::shared_ptr<Impl> impl_;
};

}  // namespace event
}  // namespace gazebo

#endif
