#ifndef QLXRELAY_RELAY_H
#define QLXRELAY_RELAY_H

// The relay's set-up and cycle operations: what a relay publisher and a relay
// subscriber do with a core's resources, their shared-memory objects, the
// relay message and a ZeroMQ socket.
//
// Resources are mirrored by name (two cores name their objects apart). Both
// sides list their core at start-up, ordered by name; resources created later
// are not mirrored.

#include <quillex/QLXClient.h>
#include <quillex_utils_proto/QlxRelayMsgs.pb.h>

#include <zmq.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qlxrelay
{
/** \brief A set-up step that cannot be done; the text names the resource and the reason. */
class RelayError : public std::runtime_error
{
public:
  explicit RelayError(const std::string& message) : std::runtime_error(message) {}
};

// ---------------------------------------------------------------- set-up

/** \brief Every resource of a core, ordered by name, and their names beside them.
 *  Throws RelayError when the core cannot be listed. */
void listResources(const QLX::QLXClient& core, std::vector<QLX::ResourceInfo>& infos, std::vector<std::string>& names);

/** \brief Maps the shared-memory object behind each description (read and write,
 *  shared) and records it: its address under the object name in \p mapped and
 *  its size in bytes under the same name in \p sizes.
 *  Throws RelayError; what was mapped before the failure stays recorded, so the
 *  owner of the maps unmaps it (munmap of each address with its size). */
void mapObjects(const std::vector<QLX::ResourceInfo>& infos, std::map<std::string, unsigned int>& sizes,
                std::map<std::string, void*>& mapped);

/** \brief Handles on the resources of the descriptions, so that
 *  QLX::staleMapping() names one whose object its core removed or replaced
 *  (the core stopped or restarted). Made before mapObjects maps the objects,
 *  they also catch an object replaced in between. Throws RelayError. */
std::vector<QLX::Resource> watchResources(const std::vector<QLX::ResourceInfo>& infos);

/** \brief Makes each remote resource exist in the local core with the same name,
 *  element type, offset, size, byte order, description and abstract
 *  information: created when missing, attached when present.
 *  A local resource of that name with another element type, size or byte order
 *  is refused (RelayError), since the remote bytes would mean something else in
 *  it. \p local receives the local descriptions in the order of \p remote. */
void mirrorResources(const std::vector<QLX::ResourceInfo>& remote, const QLX::QLXClient& localCore,
                     std::vector<QLX::ResourceInfo>& local, std::vector<std::string>& created,
                     std::vector<std::string>& attached);

// ---------------------------------------------------------------- cycles

/** \brief Copies one resource's bytes, with the element sizes (2, 4, 8)
 *  inline: most resources are one element. The relay's cycles copy every
 *  resource through it. */
inline void copyBytes(void* to, const void* from, std::size_t size)
{
  switch (size)
  {
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, size);
  }
}

/** \brief The mapped bytes of the mirrored resources, in name order. */
class ResourceTable
{
public:
  struct Slot
  {
    std::string name;
    unsigned char* address;
    std::size_t size;
  };

  ResourceTable() = default;
  /** \pre every description's object is in \p mapped (see mapObjects). */
  ResourceTable(const std::vector<QLX::ResourceInfo>& infos, const std::map<std::string, void*>& mapped);

  std::size_t size() const { return slots_.size(); }
  const Slot& operator[](std::size_t i) const { return slots_[i]; }

  /** \brief Index of the named resource, or size() when there is none; the
   *  search starts at \p hint (the publisher sends in name order). */
  std::size_t find(const std::string& name, std::size_t hint) const;

private:
  std::vector<Slot> slots_;  // ordered by name
};

/** \brief Digest of a layout: FNV-1a (64 bits) over each resource's name, a
 *  zero byte and its size (4 bytes, little-endian), in order. It tells honest
 *  layouts apart; it is no defence against a peer, which could as well send
 *  sound messages of wrong values. */
class LayoutDigest
{
public:
  void add(const std::string& name, std::size_t size);
  std::uint64_t value() const { return hash_; }

private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

/** \brief The publisher's cycle: the current bytes of every resource into a
 *  relay message, serialised. Every kNamedEvery-th message (the first among
 *  them) is named, the others packed (see QlxRelayMsgs.proto). */
class Publication
{
public:
  static constexpr std::uint64_t kNamedEvery = 500;

  /** Adds one entry per resource to \p named, names set once. */
  Publication(ResourceTable table, QlxRelayMsgs::QlxRelayMsg& named);

  /** Copies each resource's bytes into the next message (\p named or the
   *  packed one) and serialises it into \p payload. Allocates nothing once
   *  both forms have been sent. */
  void fill(QlxRelayMsgs::QlxRelayMsg& named, std::string& payload);

  std::uint64_t layout() const { return layout_; }

private:
  ResourceTable table_;
  std::uint64_t layout_ = 0;
  std::uint64_t cycle_ = 0;
  QlxRelayMsgs::QlxRelayMsg packed_;
};

/** \brief How a relay uses an endpoint: the publisher binds it, the
 *  subscriber connects to it. */
enum class EndpointUse
{
  Bind,
  Connect,
};

/** \brief Why the relays do not take this endpoint, empty when they do.
 *
 *  They take tcp://ADDRESS:PORT, PORT from 1 to 65535 in plain digits and
 *  ADDRESS an IPv4 address in dotted decimal or a host name that resolves to
 *  one (to bind, also * for every interface or the name of an interface), and
 *  ipc://PATH. Refused, with a message that says which forms they take:
 *  ports that ZeroMQ would read as others (modulo 65536, up to their first
 *  other character) or choose itself (0, *), source addresses before ';',
 *  IPv6 addresses (the sockets speak IPv4 only), host names that do not
 *  resolve, an ipc endpoint whose path is * and every other transport (inproc reaches no other
 *  process, pgm and epgm are multicast).
 *
 *  \param zmqEndpoint when given, receives what ZeroMQ is to be given: the
 *  endpoint itself, but a host name to bind replaced by its first IPv4
 *  address (ZeroMQ binds interface names, not host names). */
std::string endpointProblem(const std::string& endpoint, EndpointUse use, std::string* zmqEndpoint = nullptr);

/** \brief After a bind: why the endpoint ZeroMQ reports (ZMQ_LAST_ENDPOINT) is
 *  not the one asked for, empty when it is (for tcp, the same port). */
std::string boundEndpointProblem(const std::string& asked, const std::string& bound);

/** \brief Sends one relay message: the topic frame, then the payload frame. */
void sendMessage(zmq::socket_t& socket, const std::string& topic, const std::string& payload);

/** \brief Why a received message was not applied. */
enum class Verdict
{
  Applied,
  BadFraming,     // not exactly a topic frame and a payload frame
  WrongTopic,     // topic frame differs from the filter
  TooLarge,       // larger than payloadLimit()
  Unparsable,     // payload is not a relay message
  Unnamed,        // an entry has an empty name
  Duplicate,      // an entry names a resource a second time
  WrongSize,      // an entry's bytes differ in number from its resource's, or packed bytes from the layout's
  UnknownLayout,  // packed bytes of a layout this side does not know
};

const char* verdictText(Verdict verdict);

struct Outcome
{
  Verdict verdict = Verdict::Applied;
  std::string detail;       // the offending name and sizes, empty when applied
  std::size_t ignored = 0;  // applied: resources of the message that are not mirrored
};

/** \brief The subscriber's cycle: a received message is checked whole and only
 *  then written, so memory never holds part of a message or bytes of a
 *  message that was refused.
 *
 *  A named message is sound when every entry has a name, no name comes
 *  twice, and each entry of a mirrored resource carries exactly its bytes;
 *  entries of resources that are not mirrored (created on the publisher's
 *  side after this side listed it) are skipped, and the others applied. When
 *  its digest is that of its own entries' names and sizes, its layout is
 *  learnt: which of its entries are mirrored, where, and how many bytes each
 *  of the others takes. A packed message is sound when its layout is the
 *  mirror's own (every resource in name order) or the last one learnt, and
 *  its bytes are exactly that layout's; the mirrored resources' bytes are
 *  applied and the others skipped. */
class Application
{
public:
  Application() = default;
  Application(ResourceTable table, std::string topic);

  /** \brief Checks one message (topic frame and payload frame) against the
   *  mirrored resources and, when it is sound, copies its bytes into the
   *  resources. \p scratch is parsed into and kept for reuse. */
  Outcome apply(const void* topic, std::size_t topicSize, const void* payload, std::size_t payloadSize,
                QlxRelayMsgs::QlxRelayMsg& scratch);

  /** Largest payload accepted: twice a named message of every mirrored
   *  resource, plus kUnmirroredAllowance (room for resources not mirrored). */
  std::size_t payloadLimit() const { return payloadLimit_; }
  static constexpr std::size_t kUnmirroredAllowance = std::size_t(1) << 20;

  /** The resources that the last applied message carried and this side does
   *  not mirror, printable and at most ten of them named. */
  std::string ignoredSummary() const;

private:
  // A run of a message's bytes: a mirrored resource's (slot) or skipped
  // (slot == table size).
  struct Segment
  {
    std::size_t slot;
    std::size_t bytes;
  };
  struct Layout
  {
    std::uint64_t digest = 0;
    std::size_t bytes = 0;
    std::vector<Segment> segments;
    std::vector<std::string> ignored;  // names of the skipped segments, in order
  };

  Outcome applyNamed(const QlxRelayMsgs::QlxRelayMsg& msg);
  Outcome applyPacked(const QlxRelayMsgs::QlxRelayMsg& msg);

  ResourceTable table_;
  std::string topic_;
  std::size_t payloadLimit_ = 0;
  Layout own_, seen_;
  std::vector<Segment> entrySegments_;          // of the named message being checked
  std::vector<const std::string*> unmirrored_;  // its names that are not mirrored
  std::vector<std::string> namedIgnored_;       // those of the last applied named message
  // Where the names of the last applied message's skipped resources are.
  enum class IgnoredIn
  {
    Nothing,
    NamedMessage,  // namedIgnored_
    SeenLayout,    // seen_.ignored
  } lastIgnored_ = IgnoredIn::Nothing;
  std::vector<std::uint32_t> stamps_;  // generation stamp per slot, for duplicates
  std::uint32_t generation_ = 0;
};

/** \brief Reads one whole message from \p socket (every frame), waiting at most
 *  the socket's receive time-out. Returns false when none arrived. \p frames
 *  holds the message's frame count; only the first two frames are kept. */
bool receiveMessage(zmq::socket_t& socket, zmq::message_t& topic, zmq::message_t& payload, int& frames);

/** \brief Counts refused messages and says when a warning is due: the first
 *  refusal at once, then at most one every interval, each covering the
 *  refusals since the last. */
class DropReport
{
public:
  using Clock = std::chrono::steady_clock;
  explicit DropReport(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  /** Notes one refusal; true when a warning is due now, with the number of
   *  refusals it covers in \p count. */
  bool note(Clock::time_point now, std::uint64_t& count);

  std::uint64_t total() const { return total_; }

private:
  Clock::duration interval_;
  bool warned_ = false;
  Clock::time_point lastWarning_{};
  std::uint64_t sinceWarning_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace qlxrelay

#endif
