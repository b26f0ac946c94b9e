/*
 * Receives relay messages from a ZeroMQ publisher and writes them into the local core's shared
 * memory, mirroring the resources that the remote core lists. The constructor checks the remote
 * core and opens a SUB socket with a bounded receive wait. It then mirrors and maps the resources,
 * sets the frame limit from what was mirrored, reconnects so that the limit applies, and attaches
 * a ConnectionMonitor last. Each run() call receives at most one message, reconnects after drops
 * that the monitor reports, and hands a two-frame message to the Application. Two DropReport
 * objects decide when a warning about dropped messages or ignored resources is logged, and how
 * many messages it covers.
 */
#include <qlx_relay/QlxRelaySubscriber.h>

#include <kelvo_common_logging/Logger.h>
#include <qlxrelay/relay.h>

#include <chrono>
#include <cstdint>

namespace qlx_utils
{
namespace
{
const char* const kRunCategory = "orvane.QlxRelaySubscriber.run";

// Appends an "s" for any count but 1: plural(1, "time") gives "1 time", while plural(3, "time")
// and plural(0, "time") give "3 times" and "0 times".
std::string plural(std::uint64_t count, const std::string& word)
{
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}
}  // namespace

/** \brief Counts the connections to the publisher that ZeroMQ dropped (the
 *  publisher stopped, or sent a frame over the limit), looking at most every
 *  100 ms. */
class ConnectionMonitor : public zmq::monitor_t
{
public:
  ConnectionMonitor(zmq::socket_t& socket, const std::string& address)
  {
    // Only disconnect events are asked for, so on_event_disconnected is the only handler that
    // check_event calls; the monitor is reached over the inproc address, which must differ for
    // each monitored socket.
    init(socket, address, ZMQ_EVENT_DISCONNECTED);
  }

  /** Connections dropped since the last call. */
  std::uint64_t takeDropped()
  {
    const auto now = std::chrono::steady_clock::now();
    // Looks at most every 100 ms and returns 0 in between; drops that come meanwhile stay queued
    // and are counted on a later look. lastLook_ starts at the clock's epoch, so the first call
    // looks.
    if (now - lastLook_ < std::chrono::milliseconds(100))
      return 0;
    lastLook_ = now;
    // check_event(0) polls without waiting; the loop drains every queued event, and each
    // disconnect increments dropped_ through the handler below.
    while (check_event(0))
    {
    }
    // The count is handed over and reset, so each drop is reported once.
    const std::uint64_t dropped = dropped_;
    dropped_ = 0;
    return dropped;
  }

  void on_event_disconnected(const zmq_event_t&, const char*) override { ++dropped_; }

private:
  std::chrono::steady_clock::time_point lastLook_{};
  std::uint64_t dropped_ = 0;
};

QlxRelaySubscriber::QlxRelaySubscriber(std::string remoteQlxUri, std::string zmqUri, std::string localQlxUri,
                                       std::string zmqTopic)
  : QlxRelayInterface(localQlxUri, zmqUri, zmqTopic), remoteQlxUri_(remoteQlxUri)
{
  // Both cores are checked before any socket exists; a dead remote core throws a QLXException.
  remoteClient_ = std::make_shared<QLX::QLXClient>(remoteQlxUri_);
  if (!remoteClient_->alive())
    throw QLX::QLXException("Remote QLXCore is not running!");
  socket_ = std::make_shared<zmq::socket_t>(*context_, zmq::socket_type::sub);
  // A linger of 0 lets the socket close without waiting for pending messages.
  socket_->set(zmq::sockopt::linger, 0);
  // A bounded wait, so that a stop request is seen even when nothing arrives.
  socket_->set(zmq::sockopt::rcvtimeo, kReceiveTimeoutMs);
  // Bounds how many received messages ZeroMQ queues for this socket.
  socket_->set(zmq::sockopt::rcvhwm, kReceiveQueue);
  // The endpoint is refused with endpointProblem's own text after the prefix, before any connect;
  // the socket is released before the throw.
  const std::string refused = qlxrelay::endpointProblem(zmqUri_, qlxrelay::EndpointUse::Connect);
  if (!refused.empty())
  {
    socket_.reset();
    throw QlxRelayException("Error encountered connecting qlx relay subscriber socket: " + refused);
  }
  try
  {
    // A connect failure (an ipc path too long for a socket address, for one) becomes a
    // QlxRelayException carrying the system's text.
    socket_->connect(zmqUri_);
  }
  catch (const zmq::error_t& e)
  {
    socket_.reset();
    throw QlxRelayException(std::string("Error encountered connecting qlx relay subscriber socket: ") +
                            zmq_strerror(e.num()));
  }
  // The subscription is a prefix filter on the first frame, so only messages whose topic frame
  // starts with zmqTopic_ arrive.
  socket_->set(zmq::sockopt::subscribe, zmq::buffer(zmqTopic_));
  // setupFailure_ holds the RelayError text that the step left, and becomes the exception's cause;
  // nothing is logged here.
  if (!updateSharedMemoryData())
    throw QlxRelayException("QLX relay subscriber failed to updateSharedMemoryData!", setupFailure_);
  if (!updateSharedMemoryFiles())
    throw QlxRelayException("QLX relay subscriber failed to updateSharedMemoryFiles!", setupFailure_);
  // The frame limit follows from what is mirrored; a connection takes the
  // socket's options when it is made, so the connection is made again with it.
  socket_->set(zmq::sockopt::maxmsgsize, static_cast<int64_t>(frameLimit()));
  socket_->disconnect(zmqUri_);
  socket_->connect(zmqUri_);
  // Attached after the reconnect, so the deliberate disconnect above is not counted as a drop. The
  // object's address keeps the inproc name apart from that of any other subscriber in the process.
  connectionMonitor_ = std::make_shared<ConnectionMonitor>(
      *socket_, "inproc://qlxrelay-subscriber-monitor-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
}

QlxRelaySubscriber::~QlxRelaySubscriber() = default;

// Lists the remote core's resources, leaves out claim records, and mirrors the rest into the local
// core, filling resourceInfos_, createdNames_ and attachedNames_. A RelayError (a local resource
// of another shape, for one) returns false with its text in setupFailure_; other exceptions pass
// through.
bool QlxRelaySubscriber::updateSharedMemoryData()
{
  try
  {
    qlxrelay::listResources(*remoteClient_, remoteInfos_, remoteNames_);
    leaveOutClaimRecords(remoteInfos_, remoteNames_);
    qlxrelay::mirrorResources(remoteInfos_, *localClient_, resourceInfos_, createdNames_, attachedNames_);
    // The names are taken only once mirroring succeeded.
    resourceNames_ = remoteNames_;
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    setupFailure_ = e.what();
    return false;
  }
}

// Works from the resourceInfos_ that updateSharedMemoryData filled, so it must run after it. It
// maps every object, recording sizes and addresses, then builds the Application over them and
// creates fresh drop reports.
bool QlxRelaySubscriber::updateSharedMemoryFiles()
{
  try
  {
    watchedResources_ = qlxrelay::watchResources(resourceInfos_);
    qlxrelay::mapObjects(resourceInfos_, fileSizes_, mappedFiles_);
    application_ =
        std::make_shared<qlxrelay::Application>(qlxrelay::ResourceTable(resourceInfos_, mappedFiles_), zmqTopic_);
    dropReport_ = std::make_shared<qlxrelay::DropReport>();
    ignoredReport_ = std::make_shared<qlxrelay::DropReport>();
    return true;
  }
  catch (const qlxrelay::RelayError& e)
  {
    setupFailure_ = e.what();
    return false;
  }
}

void QlxRelaySubscriber::run()
{
  zmq::message_t topic, payload;
  int frames = 0;
  // The receive waits at most kReceiveTimeoutMs; frames gives how many frames arrived.
  const bool received = qlxrelay::receiveMessage(*socket_, topic, payload, frames);
  // Taken once, so both reports below see the same time.
  const auto now = qlxrelay::DropReport::Clock::now();
  // Checked on every call, with a message or not, so a drop is reported even while nothing
  // arrives.
  if (const std::uint64_t dropped = connectionMonitor_->takeDropped())
  {
    KelvoCommonLogging::Logger::log(kRunCategory, KelvoCommonLogging::WARN,
                                    "The connection to the relay publisher at " + zmqUri_ + " was dropped " +
                                        plural(dropped, "time") + ": the publisher stopped, or sent a frame of more " +
                                        "than the " + std::to_string(frameLimit()) + " bytes this subscriber takes");
    // ZeroMQ connects again by itself only after a lost connection, not
    // after a frame over the limit.
    try
    {
      // Any ZeroMQ error from the disconnect is ignored, so the connect is still made; an error
      // from the connect goes to the caller's loop.
      socket_->disconnect(zmqUri_);
    }
    catch (const zmq::error_t&)
    {
    }
    socket_->connect(zmqUri_);
  }
  if (!received)
    return;
  // Counts every received message, applied or dropped.
  ++messageCount_;
  qlxrelay::Outcome outcome;
  // Anything other than a topic and a payload is refused without being applied, with the count as
  // detail, such as "3 frames".
  if (frames != 2)
    outcome = { qlxrelay::Verdict::BadFraming, std::to_string(frames) + " frames" };
  else
    outcome = application_->apply(topic.data(), topic.size(), payload.data(), payload.size(), relayMsg_);
  std::uint64_t count = 0;
  if (outcome.verdict == qlxrelay::Verdict::Applied)
  {
    // A message counts toward the ignored warning only when it carried resources that are not
    // mirrored; note() decides whether to warn now and gives the number of messages since the last
    // warning.
    if (outcome.ignored > 0 && ignoredReport_->note(now, count))
      KelvoCommonLogging::Logger::log(kRunCategory, KelvoCommonLogging::WARN,
                                      "Ignoring " + plural(outcome.ignored, "resource") +
                                          " of the publisher's core that this subscriber does " +
                                          "not mirror (restart it to mirror them), in " + plural(count, "message") +
                                          " since the last warning: " + application_->ignoredSummary());
    return;
  }
  // Kept for the next warning, for example the verdict's text followed by ": 3 frames".
  lastDrop_ = std::string(qlxrelay::verdictText(outcome.verdict)) + ": " + outcome.detail;
  // Every drop is noted, but a warning is logged only when note() returns true, covering count
  // drops.
  if (dropReport_->note(now, count))
    KelvoCommonLogging::Logger::log(kRunCategory, KelvoCommonLogging::WARN,
                                    "Dropped " + std::to_string(count) + " relay message" + (count == 1 ? "" : "s") +
                                        " that could not be applied; the last: " + lastDrop_);
}

// 0 until updateSharedMemoryFiles has created the report.
std::uint64_t QlxRelaySubscriber::droppedCount() const { return dropReport_ ? dropReport_->total() : 0; }

// 0 until the Application exists; the constructor reads it only after updateSharedMemoryFiles.
std::size_t QlxRelaySubscriber::frameLimit() const { return application_ ? application_->payloadLimit() : 0; }

}  // namespace qlx_utils
