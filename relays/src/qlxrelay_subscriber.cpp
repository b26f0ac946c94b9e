// Receives relay messages over ZeroMQ and writes them into the local QLX
// core's shared memory until SIGINT or SIGTERM. Exit status: 0 after --help
// or a requested stop (also one during start-up), 1 when it cannot start, 2
// when a cycle failed or the local core was lost.
#include "program_support.h"

#include <kelvo_common_logging/Logger.h>
#include <qlx_relay/QlxRelaySubscriber.h>
#include <qlxrelay/relay.h>

#include <memory>

namespace po = boost::program_options;
using KelvoCommonLogging::Logger;
using qlx_relay::ProgramStop;

namespace
{
// The start notice is logged under this category; every other message of main goes under
// kMainCategory.
const char* const kStartCategory = "orvane.qlxrelay_subscriber.main";
const char* const kMainCategory = "orvane.qlx_relay_subscriber.main";
}  // namespace

int main(int argc, char** argv)
{
  // Installed first, so that a stop during start-up is seen by every later
  // ProgramStop::requested().
  ProgramStop::install();

  po::options_description description("Allowed options for QLX relay subscriber");
  description.add_options()("help", "Display help options")("remoteQlxUri", po::value<std::string>(),
                                                            "QLX URI of the remote publisher")(
      "localQlxUri", po::value<std::string>()->default_value(QLX::localCoreUri()), "The local QLX URI")(
      "zmqUri", po::value<std::string>(), "URI the zmq socket will look for QLX relay data from a publisher")(
      "zmqTopic", po::value<std::string>()->default_value("QLXR"),
      "This is a string filter published in the message that the subscriber can look for to know it's from the "
      "relay publisher.");

  po::variables_map options;
  // A result of 0 or more is the exit status: help printed, or a parser error.
  const int parsed = qlx_relay::parseCommandLine(argc, argv, description, options, "qlxrelay_subscriber");
  if (parsed >= 0)
    return parsed;

  // An option that is absent reads as an empty string; remoteQlxUri and zmqUri have no default.
  auto text = [&](const char* name) { return options.count(name) ? options[name].as<std::string>() : std::string(); };
  const std::string remoteQlxUri = text("remoteQlxUri");
  const std::string zmqUri = text("zmqUri");
  const std::string localQlxUri = text("localQlxUri");
  const std::string zmqTopic = text("zmqTopic");
  // Also catches an explicitly empty value; both options must be given, and no core or socket is
  // touched before they are.
  if (remoteQlxUri.empty() || zmqUri.empty())
  {
    Logger::log(kMainCategory, KelvoCommonLogging::FATAL,
                "Give the publisher side's core with --remoteQlxUri and the publisher's endpoint with --zmqUri "
                "(for example --remoteQlxUri http://robot:11312 --zmqUri tcp://robot:19140)");
    return 1;
  }

  // Checked here as well as in the constructor, so a bad endpoint is reported before either core
  // is contacted; a stop requested by then ends it with 0 instead.
  const std::string refused = qlxrelay::endpointProblem(zmqUri, qlxrelay::EndpointUse::Connect);
  if (!refused.empty())
    return qlx_relay::startUpFailed(kMainCategory, "--zmqUri: " + refused);
  // A stop that came during the checks ends the program as a stop, with status 0.
  if (ProgramStop::requested())
    return 0;

  std::unique_ptr<qlx_utils::QlxRelaySubscriber> subscriber;
  try
  {
    // Any exception from construction, including a dead core or a failed mirror, goes through
    // startUpFailed, which logs it unless a stop was requested.
    subscriber = std::make_unique<qlx_utils::QlxRelaySubscriber>(remoteQlxUri, zmqUri, localQlxUri, zmqTopic);
  }
  catch (const std::exception& e)
  {
    return qlx_relay::startUpFailed(kMainCategory, e);
  }
  ProgramStop::started();
  Logger::log(kStartCategory, KelvoCommonLogging::NOTICE,
              "QLX relay subscriber subscribing to remote QLX at " + remoteQlxUri + " and ZMQURI: " + zmqUri);

  const auto start = qlx_relay::Clock::now();
  bool failed = false;
  {
    // Its own core: the one it writes into. A lost publisher's core ends the
    // publisher, whose dropped connection the subscriber reports.
    qlx_relay::CoreWatch watch(subscriber->localClient(), nullptr, ProgramStop::requested);
    // Returns true for a failed cycle, or for a lost local core with no stop requested; either
    // ends with status 2.
    failed = qlx_relay::receiveUntilStopped(*subscriber, watch, kMainCategory, ProgramStop::requested);
  }

  // The count includes the messages that were dropped, not only those applied.
  const unsigned long received = subscriber->messageCount();
  const double elapsed = qlx_relay::secondsSince(start);
  Logger::log(kMainCategory, KelvoCommonLogging::NOTICE,
              "Subscriber has received " + std::to_string(received) + " messages at approximately " +
                  qlx_relay::fixed6(qlx_relay::messageRate(received, elapsed)) + " messages per second");
  subscriber.reset();
  return failed ? 2 : 0;
}
