#ifndef QLX_RELAY_QLXRELAYSUBSCRIBER_H
#define QLX_RELAY_QLXRELAYSUBSCRIBER_H

#include <qlx_relay/QlxRelayInterface.h>

#include <memory>
#include <string>
#include <vector>

namespace qlxrelay
{
class Application;
class DropReport;
}  // namespace qlxrelay

namespace qlx_utils
{
class ConnectionMonitor;
}

namespace qlx_utils
{
/**
 * \brief Receives relay messages on a SUB socket connected to the endpoint URI
 * and writes them into the local core's shared memory.
 *
 * At construction every resource of the remote (publisher side's) core is
 * created or attached in the local core under the same name with the same
 * element type, offset, size, byte order, description and abstract
 * information; one that exists locally with another element type, size or
 * byte order fails construction. A received message is written only when it
 * is whole and sound (topic frame equal to the filter, a relay message, every
 * entry named once, each mirrored resource's entry exactly its bytes); any
 * other is dropped with a warning at most once a second. Resources of the
 * message that are not mirrored (created on the publisher's side after the
 * subscriber listed it) are skipped and named in a warning at most once a
 * second; the others are written.
 *
 * The socket takes frames of at most the application's payload limit
 * (ZMQ_MAXMSGSIZE: twice a message of every mirrored resource, plus 1 MiB);
 * ZeroMQ drops a connection that sends a larger one, before it takes its
 * memory, and the subscriber warns of dropped connections at most once a
 * second. At most kReceiveQueue messages wait to be received.
 */
class QlxRelaySubscriber : public QlxRelayInterface
{
public:
  /** How long one run() waits for a message, in milliseconds. */
  static constexpr int kReceiveTimeoutMs = 100;
  /** Messages that may wait to be received (ZMQ_RCVHWM). */
  static constexpr int kReceiveQueue = 8;

  /** Throws QLX::QLXException when the local or the remote core is not
   *  running, QlxRelayException when connecting or a set-up step fails,
   *  zmq::error_t for other ZeroMQ failures. */
  QlxRelaySubscriber(std::string remoteQlxUri, std::string zmqUri, std::string localQlxUri, std::string zmqTopic);
  ~QlxRelaySubscriber() override;

  /** Mirrors the remote core's resources in the local core. */
  bool updateSharedMemoryData() override;
  /** Maps the local resources' shared-memory files. */
  bool updateSharedMemoryFiles();
  /** Receives at most one message, waiting at most kReceiveTimeoutMs. */
  void run() override;

  /** Messages received but refused so far. */
  std::uint64_t droppedCount() const;
  /** Largest frame taken from the publisher, in bytes. */
  std::size_t frameLimit() const;

private:
  std::string remoteQlxUri_;
  std::shared_ptr<QLX::QLXClient> remoteClient_;
  std::vector<std::string> remoteNames_;    // as the remote core lists them
  std::vector<std::string> createdNames_;   // made in the local core by this subscriber
  std::vector<std::string> attachedNames_;  // found in the local core
  std::vector<QLX::ResourceInfo> remoteInfos_;
  std::string lastDrop_;  // why the last refused message was refused
  std::shared_ptr<qlxrelay::Application> application_;
  std::shared_ptr<qlxrelay::DropReport> dropReport_;
  std::shared_ptr<qlxrelay::DropReport> ignoredReport_;   // messages with resources not mirrored
  std::shared_ptr<ConnectionMonitor> connectionMonitor_;  // dropped connections to the publisher
};

}  // namespace qlx_utils

#endif
