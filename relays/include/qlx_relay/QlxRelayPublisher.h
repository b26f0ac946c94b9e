#ifndef QLX_RELAY_QLXRELAYPUBLISHER_H
#define QLX_RELAY_QLXRELAYPUBLISHER_H

#include <qlx_relay/QlxRelayInterface.h>

#include <memory>
#include <string>

namespace qlxrelay
{
class Publication;
}

namespace qlx_utils
{
/**
 * \brief Sends the local core's shared memory on a PUB socket bound to the
 * endpoint URI: each run() sends one message, the topic frame and then every
 * resource listed at construction with its current bytes.
 *
 * Resources created after construction are not sent. The socket is unbound
 * (not disconnected) when the publisher is destroyed. An endpoint that the
 * relays do not take (one that ZeroMQ would read as another, or that reaches
 * no other process; see qlxrelay::endpointProblem) fails construction like a
 * failed bind; a host name is bound as its IPv4 address.
 */
class QlxRelayPublisher : public QlxRelayInterface
{
public:
  /** Throws QLX::QLXException when the local core is not running,
   *  QlxRelayException when binding or a set-up step fails, zmq::error_t for
   *  other ZeroMQ failures. */
  QlxRelayPublisher(std::string localQlxUri, std::string zmqUri, std::string zmqTopic);
  ~QlxRelayPublisher() override;

  /** Lists the local core's resources. */
  bool updateSharedMemoryData() override;
  /** Maps their shared-memory files and lays out the relay message. */
  bool updateSharedMemoryFiles();
  void run() override;

private:
  std::shared_ptr<qlxrelay::Publication> publication_;
  std::string payload_;  // the serialised relay message, reused every cycle
};

}  // namespace qlx_utils

#endif
