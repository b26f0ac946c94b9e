#include <qlx_relay/QlxRelayPublisher.h>

#include <qlxrelay/relay.h>

namespace qlx_utils
{
QlxRelayPublisher::QlxRelayPublisher(std::string localQlxUri, std::string zmqUri, std::string zmqTopic)
  : QlxRelayInterface(localQlxUri, zmqUri, zmqTopic)
{
  const std::string bindError = "Error encountered binding qlx relay publisher socket: ";
  // An endpoint that ZeroMQ would read as another one (a port out of range,
  // a port of its own choice) is refused before and after binding; a host
  // name is bound as its address.
  std::string target;
  const std::string refused = qlxrelay::endpointProblem(zmqUri_, qlxrelay::EndpointUse::Bind, &target);
  if (!refused.empty())
    throw QlxRelayException(bindError + refused);
  socket_ = std::make_shared<zmq::socket_t>(*context_, zmq::socket_type::pub);
  socket_->set(zmq::sockopt::linger, 0);
  try
  {
    socket_->bind(target);
  }
  catch (const zmq::error_t& e)
  {
    socket_.reset();
    throw QlxRelayException(bindError + zmq_strerror(e.num()));
  }
  const std::string bound = socket_->get(zmq::sockopt::last_endpoint);
  const std::string rewritten = qlxrelay::boundEndpointProblem(target, bound);
  if (!rewritten.empty())
  {
    socket_->close();
    socket_.reset();
    throw QlxRelayException(bindError + rewritten);
  }
  if (!updateSharedMemoryData())
    throw QlxRelayException("QLX relay publisher failed to updateSharedMemoryData!", setupFailure_);
  if (!updateSharedMemoryFiles())
    throw QlxRelayException("QLX relay publisher failed to updateSharedMemoryFiles!", setupFailure_);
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
    leaveOutClaimRecords(resourceInfos_, resourceNames_);
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    setupFailure_ = e.what();
    return false;
  }
}

bool QlxRelayPublisher::updateSharedMemoryFiles()
{
  try
  {
    watchedResources_ = qlxrelay::watchResources(resourceInfos_);
    qlxrelay::mapObjects(resourceInfos_, fileSizes_, mappedFiles_);
    publication_ =
        std::make_shared<qlxrelay::Publication>(qlxrelay::ResourceTable(resourceInfos_, mappedFiles_), relayMsg_);
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    setupFailure_ = e.what();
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
