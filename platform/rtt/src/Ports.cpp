/*
 * Connects output ports to input ports of the same type and tears those links down again. Each
 * port keeps its channels in channels_. Every change copies the current list, edits the copy, and
 * hands a freshly allocated list to replace rather than editing in place. One process-wide mutex
 * serialises these changes, so the lists at both ends of a channel are changed together. connectTo
 * on either side checks the other port's direction and then goes through
 * OutputPortInterface::createConnection, and disconnect, which both port destructors call, removes
 * each of a port's channels from its peer.
 */
#include <rtt/TaskContext.hpp>
#include <rtt/base/PortInterface.hpp>

#include "Report.hpp"

#include <algorithm>
#include <mutex>

namespace RTT
{
namespace base
{
namespace
{
// Connections change only under this lock; samples never take it.
std::mutex& topologyMutex()
{
  // All ports share this one mutex, so connecting even unrelated port pairs is serialised.
  static std::mutex m;
  return m;
}

const char* kPortCategory = "rtt.Port";

// A null list from channels_ is treated as empty, matching the null check in connected().
ChannelList copyOf(const ChannelList* list) { return list ? *list : ChannelList(); }

std::string describe(const PortInterface& p) { return "'" + p.getName() + "' (" + p.getTypeName() + ")"; }
}  // namespace

PortInterface::PortInterface(const std::string& name) : channels_(new ChannelList()), name_(name) {}

PortInterface::~PortInterface() = default;

std::string PortInterface::getTypeName() const { return internal::demangle(getTypeInfo().name()); }

bool PortInterface::connected() const
{
  return channels_.read([](const ChannelList* l) { return l && !l->empty(); });
}

void PortInterface::disconnect()
{
  std::lock_guard<std::mutex> lock(topologyMutex());
  // The copy is taken under the lock, so no other connect or disconnect can change a list between
  // the copy and the replace.
  ChannelList mine = copyOf(channels_.get());
  if (mine.empty())
    return;
  for (const auto& c : mine)
  {
    // The peer is whichever end of the channel is not this port; the cast brings the two typed
    // ends to a common type for the conditional.
    PortInterface* peer =
        c->input == this ? static_cast<PortInterface*>(c->output) : static_cast<PortInterface*>(c->input);
    ChannelList theirs = copyOf(peer->channels_.get());
    theirs.erase(std::remove(theirs.begin(), theirs.end(), c), theirs.end());
    // Each peer loses only the channel shared with this port, and this port's own list is emptied
    // last.
    peer->channels_.replace(new ChannelList(std::move(theirs)));
  }
  channels_.replace(new ChannelList());
}

InputPortInterface::InputPortInterface(const std::string& name, const ConnPolicy& default_policy)
  : PortInterface(name), policy_(default_policy)
{
}

// Disconnecting in the destructor removes this port from every peer's list before the port goes
// away.
InputPortInterface::~InputPortInterface() { disconnect(); }

bool InputPortInterface::connectTo(PortInterface* other, const ConnPolicy& policy)
{
  // dynamic_cast gives null both for a null pointer and for another input port; the message tells
  // the two cases apart.
  auto* out = dynamic_cast<OutputPortInterface*>(other);
  if (!out)
  {
    internal::report(kPortCategory, internal::kError,
                     other ? "cannot connect input port " + describe(*this) + " to input port " + describe(*other) :
                             "cannot connect input port " + describe(*this) + " to no port");
    return false;
  }
  // Every connection is built from the output side, so both directions pass the same type and
  // policy checks.
  return out->createConnection(*this, policy);
}

void InputPortInterface::signal()
{
  // The owner is loaded atomically; with no owner set, signal does nothing.
  if (TaskContext* owner = eventOwner_.load())
    owner->trigger();
}

OutputPortInterface::OutputPortInterface(const std::string& name) : PortInterface(name) {}

OutputPortInterface::~OutputPortInterface() { disconnect(); }

bool OutputPortInterface::connectTo(PortInterface* other, const ConnPolicy& policy)
{
  auto* in = dynamic_cast<InputPortInterface*>(other);
  if (!in)
  {
    internal::report(kPortCategory, internal::kError,
                     other ? "cannot connect output port " + describe(*this) + " to output port " + describe(*other) :
                             "cannot connect output port " + describe(*this) + " to no port");
    return false;
  }
  return createConnection(*in, policy);
}

bool OutputPortInterface::createConnection(InputPortInterface& input, const ConnPolicy& policy)
{
  // Types must match exactly by type_info; no conversion between port types is attempted.
  if (input.getTypeInfo() != getTypeInfo())
  {
    internal::report(kPortCategory, internal::kError,
                     "type mismatch: cannot connect output port " + describe(*this) + " to input port " +
                         describe(input));
    return false;
  }
  if (policy.type != ConnPolicy::DATA)
  {
    internal::report(kPortCategory, internal::kError,
                     "only data connections are supported: output port " + describe(*this));
    return false;
  }
  // The type and policy checks above run without the lock, because they touch no channel list.
  std::lock_guard<std::mutex> lock(topologyMutex());
  ChannelList mine = copyOf(channels_.get());
  for (const auto& c : mine)
    if (c->input == &input)
      return true;  // already connected
  auto channel = createChannel();
  channel->output = this;
  channel->input = &input;
  ChannelList theirs = copyOf(input.channels_.get());
  theirs.push_back(channel);
  mine.push_back(channel);
  // The input's list is replaced before the output's, and both changes happen inside the same
  // locked section.
  input.channels_.replace(new ChannelList(std::move(theirs)));
  channels_.replace(new ChannelList(std::move(mine)));
  return true;
}

}  // namespace base
}  // namespace RTT
