#include <qlx_relay/QlxRelayPublisher.h>

#include <kelvo_common_logging/Logger.h>
#include <qlxrelay/relay.h>

namespace qlx_utils
{
namespace
{
void logSetupError(const std::string& step, const std::string& text)
{
  KelvoCommonLogging::Logger::log("orvane.QlxRelayPublisher." + step, KelvoCommonLogging::ERROR, text);
}
}  // namespace

QlxRelayPublisher::QlxRelayPublisher(std::string localQlxUri, std::string zmqUri, std::string zmqTopic)
  : QlxRelayInterface(localQlxUri, zmqUri, zmqTopic)
{
  const std::string bindError = "Error encountered binding qlx relay publisher socket: ";
  // An endpoint that ZeroMQ would read as another one (a port out of range,
  // a port of its own choice) is refused before and after binding.
  const std::string refused = qlxrelay::endpointProblem(zmqUri_);
  if (!refused.empty())
    throw QlxRelayException(bindError + refused);
  socket_ = std::make_shared<zmq::socket_t>(*context_, zmq::socket_type::pub);
  socket_->set(zmq::sockopt::linger, 0);
  try
  {
    socket_->bind(zmqUri_);
  }
  catch (const zmq::error_t& e)
  {
    socket_.reset();
    throw QlxRelayException(bindError + zmq_strerror(e.num()));
  }
  const std::string bound = socket_->get(zmq::sockopt::last_endpoint);
  const std::string rewritten = qlxrelay::boundEndpointProblem(zmqUri_, bound);
  if (!rewritten.empty())
  {
    socket_->close();
    socket_.reset();
    throw QlxRelayException(bindError + rewritten);
  }
  if (!updateSharedMemoryData())
    throw QlxRelayException("QLX relay publisher failed to updateSharedMemoryData!");
  if (!updateSharedMemoryFiles())
    throw QlxRelayException("QLX relay publisher failed to updateSharedMemoryFiles!");
}

QlxRelayPublisher::~QlxRelayPublisher()
{
  publication_.reset();
  // A bound socket is unbound from the address it really listens on (a
  // wildcard endpoint names none), then closed before the interface's
  // destructor would try to disconnect it.
  if (socket_ && socket_->handle() != nullptr)
  {
    try
    {
      socket_->unbind(socket_->get(zmq::sockopt::last_endpoint));
    }
    catch (const zmq::error_t&)
    {
    }
    socket_->close();
  }
}

bool QlxRelayPublisher::updateSharedMemoryData()
{
  try
  {
    qlxrelay::listResources(*localClient_, resourceInfos_, resourceNames_);
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    logSetupError("updateSharedMemoryData", e.what());
    return false;
  }
}

bool QlxRelayPublisher::updateSharedMemoryFiles()
{
  try
  {
    qlxrelay::mapObjects(resourceInfos_, fileSizes_, mappedFiles_);
    publication_ =
        std::make_shared<qlxrelay::Publication>(qlxrelay::ResourceTable(resourceInfos_, mappedFiles_), relayMsg_);
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    logSetupError("updateSharedMemoryFiles", e.what());
    return false;
  }
}

void QlxRelayPublisher::run()
{
  publication_->fill(relayMsg_, payload_);
  qlxrelay::sendMessage(*socket_, zmqTopic_, payload_);
  ++messageCount_;
}

}  // namespace qlx_utils
