#include <qlx_relay/QlxRelaySubscriber.h>

#include <kelvo_common_logging/Logger.h>
#include <qlxrelay/relay.h>

namespace qlx_utils
{
namespace
{
void logSetupError(const std::string& step, const std::string& text)
{
  KelvoCommonLogging::Logger::log("orvane.QlxRelaySubscriber." + step, KelvoCommonLogging::ERROR, text);
}
}  // namespace

QlxRelaySubscriber::QlxRelaySubscriber(std::string remoteQlxUri, std::string zmqUri, std::string localQlxUri,
                                       std::string zmqTopic)
  : QlxRelayInterface(localQlxUri, zmqUri, zmqTopic), remoteQlxUri_(remoteQlxUri)
{
  remoteClient_ = std::make_shared<QLX::QLXClient>(remoteQlxUri_);
  if (!remoteClient_->alive())
    throw QLX::QLXException("Remote QLXCore is not running!");
  socket_ = std::make_shared<zmq::socket_t>(*context_, zmq::socket_type::sub);
  socket_->set(zmq::sockopt::linger, 0);
  // A bounded wait, so that a stop request is seen even when nothing arrives.
  socket_->set(zmq::sockopt::rcvtimeo, kReceiveTimeoutMs);
  const std::string refused = qlxrelay::endpointProblem(zmqUri_);
  if (!refused.empty())
  {
    socket_.reset();
    throw QlxRelayException("Error encountered connecting qlx relay subscriber socket: " + refused);
  }
  try
  {
    socket_->connect(zmqUri_);
  }
  catch (const zmq::error_t& e)
  {
    socket_.reset();
    throw QlxRelayException(std::string("Error encountered connecting qlx relay subscriber socket: ") +
                            zmq_strerror(e.num()));
  }
  socket_->set(zmq::sockopt::subscribe, zmq::buffer(zmqTopic_));
  if (!updateSharedMemoryData())
    throw QlxRelayException("QLX relay subscriber failed to updateSharedMemoryData!");
  if (!updateSharedMemoryFiles())
    throw QlxRelayException("QLX relay subscriber failed to updateSharedMemoryFiles!");
}

QlxRelaySubscriber::~QlxRelaySubscriber() = default;

bool QlxRelaySubscriber::updateSharedMemoryData()
{
  try
  {
    qlxrelay::listResources(*remoteClient_, remoteInfos_, remoteNames_);
    qlxrelay::mirrorResources(remoteInfos_, *localClient_, resourceInfos_, createdNames_, attachedNames_);
    resourceNames_ = remoteNames_;
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    logSetupError("updateSharedMemoryData", e.what());
    return false;
  }
}

bool QlxRelaySubscriber::updateSharedMemoryFiles()
{
  try
  {
    qlxrelay::mapObjects(resourceInfos_, fileSizes_, mappedFiles_);
    application_ = std::make_shared<qlxrelay::Application>(qlxrelay::ResourceTable(resourceInfos_, mappedFiles_),
                                                           zmqTopic_);
    dropReport_ = std::make_shared<qlxrelay::DropReport>();
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    logSetupError("updateSharedMemoryFiles", e.what());
    return false;
  }
}

void QlxRelaySubscriber::run()
{
  zmq::message_t topic, payload;
  int frames = 0;
  if (!qlxrelay::receiveMessage(*socket_, topic, payload, frames))
    return;
  ++messageCount_;
  qlxrelay::Outcome outcome;
  if (frames != 2)
    outcome = { qlxrelay::Verdict::BadFraming, std::to_string(frames) + " frames" };
  else
    outcome = application_->apply(topic.data(), topic.size(), payload.data(), payload.size(), relayMsg_);
  if (outcome.verdict == qlxrelay::Verdict::Applied)
    return;
  lastDrop_ = std::string(qlxrelay::verdictText(outcome.verdict)) + ": " + outcome.detail;
  std::uint64_t count = 0;
  if (dropReport_->note(qlxrelay::DropReport::Clock::now(), count))
    KelvoCommonLogging::Logger::log("orvane.QlxRelaySubscriber.run", KelvoCommonLogging::WARN,
                                    "Dropped " + std::to_string(count) + " relay message" + (count == 1 ? "" : "s") +
                                        " that could not be applied; the last: " + lastDrop_);
}

std::uint64_t QlxRelaySubscriber::droppedCount() const
{
  return dropReport_ ? dropReport_->total() : 0;
}

}  // namespace qlx_utils
