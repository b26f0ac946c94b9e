#ifndef QLX_RELAY_QLXRELAYINTERFACE_H
#define QLX_RELAY_QLXRELAYINTERFACE_H

#include <qlx_relay/QlxRelayException.h>

#include <quillex/QLXClient.h>
#include <quillex_utils_proto/QlxRelayMsgs.pb.h>

#include <zmq.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qlx_utils
{
/**
 * \brief What a relay publisher and a relay subscriber share: the client on
 * the local core, the ZeroMQ context and socket, the endpoint strings, the
 * message counter, one relay message, and the shared-memory files mapped into
 * the process.
 *
 * Every file mapped into the process is entered in mappedFiles_ and its size
 * in bytes under the same name in fileSizes_; the destructor unmaps each with
 * that size. Beside them, watchedResources_ holds a handle on each mapped
 * resource, so that QLX::staleMapping() names one whose object the local
 * core removed or replaced (it stopped or restarted). Used by one thread; the
 * ZeroMQ context runs one I/O thread.
 */
class QlxRelayInterface
{
public:
  virtual ~QlxRelayInterface();

  /** \brief Lists what the endpoint mirrors; called once by the endpoint's constructor. */
  virtual bool updateSharedMemoryData() = 0;

  /** \brief One relay cycle: one message sent (publisher) or received (subscriber).
   *  May raise zmq::error_t or QlxRelayException. */
  virtual void run() = 0;

  /** \brief Relay messages sent (publisher) or received (subscriber) so far. */
  std::uint32_t messageCount() const { return messageCount_; }

  /** \brief The client on the local core, whose resources the endpoint maps. */
  const QLX::QLXClient& localClient() const { return *localClient_; }

  QlxRelayInterface(const QlxRelayInterface&) = delete;
  QlxRelayInterface& operator=(const QlxRelayInterface&) = delete;

protected:
  /** Builds the relay message, stores the strings, creates the local client
   *  (QLX::QLXException "QLXCore is not running!" when the core does not
   *  answer) and the ZeroMQ context with one I/O thread. */
  QlxRelayInterface(const std::string& localQlxUri, const std::string& zmqUri, const std::string& zmqTopic);

  /** Drops the cores' claim records from a listing and its names: a claim
   *  belongs to its own core and is never mirrored. */
  static void leaveOutClaimRecords(std::vector<QLX::ResourceInfo>& infos, std::vector<std::string>& names);

  std::shared_ptr<QLX::QLXClient> localClient_;
  std::vector<QLX::ResourceInfo> resourceInfos_;
  std::vector<std::string> resourceNames_;
  std::map<std::string, unsigned int> fileSizes_;  // object name -> bytes mapped
  std::map<std::string, void*> mappedFiles_;       // object name -> address
  std::shared_ptr<zmq::socket_t> socket_;
  std::shared_ptr<zmq::context_t> context_;
  std::string zmqTopic_;
  std::string zmqUri_;
  std::string localQlxUri_;
  std::uint32_t messageCount_;
  QlxRelayMsgs::QlxRelayMsg relayMsg_;
  std::vector<QLX::Resource> watchedResources_;
  std::string setupFailure_;  // why the last set-up step failed
};

}  // namespace qlx_utils

#endif
