// Sends the local QLX core's shared memory over ZeroMQ at a fixed rate (1 to
// 10000 Hz) until SIGINT or SIGTERM. Exit status: 0 after --help or a
// requested stop (also one during start-up), 1 when it cannot start (options,
// rate, endpoint), 2 when a cycle failed or the core was lost.
#include "program_support.h"

#include <kelvo_common_logging/Logger.h>
#include <qlx_relay/QlxRelayPublisher.h>
#include <qlxrelay/relay.h>

#include <memory>

namespace po = boost::program_options;
using KelvoCommonLogging::Logger;
using qlx_relay::ProgramStop;

namespace
{
const char* const kMainCategory = "orvane.qlxrelay_publisher.main";
const char* const kStatisticsCategory = "orvane.qlx_relay_publisher.main";
}  // namespace

int main(int argc, char** argv)
{
  ProgramStop::install();

  po::options_description description("Allowed options for QLX relay publisher");
  description.add_options()("help", "Display help options")(
      "localQlxUri", po::value<std::string>()->default_value(QLX::localCoreUri()), "The local QLX URI")(
      "zmqUri", po::value<std::string>()->default_value("tcp://*:19140"),
      "URI the zmq socket publishes on")("rate", po::value<double>()->default_value(500), "The rate data is published")(
      "zmqTopic", po::value<std::string>()->default_value("QLXR"),
      "This is a string filter published in the message that the subscriber can look for to know it's from the "
      "relay publisher.");

  po::variables_map options;
  const int parsed = qlx_relay::parseCommandLine(argc, argv, description, options, "qlxrelay_publisher");
  if (parsed >= 0)
    return parsed;

  const std::string localQlxUri = options["localQlxUri"].as<std::string>();
  const std::string zmqUri = options["zmqUri"].as<std::string>();
  const std::string zmqTopic = options["zmqTopic"].as<std::string>();
  const double rate = options["rate"].as<double>();
  if (!(rate >= qlx_relay::kMinRate && rate <= qlx_relay::kMaxRate))
  {
    Logger::log(kMainCategory, KelvoCommonLogging::FATAL,
                "The rate must be from " + std::to_string(static_cast<int>(qlx_relay::kMinRate)) + " to " +
                    std::to_string(static_cast<int>(qlx_relay::kMaxRate)) + " cycles per second, not " +
                    qlx_relay::fixed6(rate));
    return 1;
  }
  const std::string refused = qlxrelay::endpointProblem(zmqUri, qlxrelay::EndpointUse::Bind);
  if (!refused.empty())
    return qlx_relay::startUpFailed(kMainCategory, "--zmqUri: " + refused);
  if (ProgramStop::requested())
    return 0;

  Logger::log(kMainCategory, KelvoCommonLogging::INFO,
              "QLX relay publisher publishing QLX data at " + qlx_relay::fixed6(rate) + " Hz with ZMQ-URI " + zmqUri);

  std::shared_ptr<qlx_utils::QlxRelayInterface> publisher;
  try
  {
    publisher = std::make_shared<qlx_utils::QlxRelayPublisher>(localQlxUri, zmqUri, zmqTopic);
  }
  catch (const std::exception& e)  // QlxRelayException, QLX::QLXException, zmq::error_t
  {
    return qlx_relay::startUpFailed(kMainCategory, e);
  }
  ProgramStop::started();

  const auto start = qlx_relay::Clock::now();
  bool failed = false;
  {
    // A core lost while the system is stopped (the stop reaches this program
    // a moment later) ends it as a stop.
    qlx_relay::CoreWatch watch(publisher->localClient(), nullptr, ProgramStop::requested);
    failed = qlx_relay::publishUntilStopped(*publisher, rate, watch, kMainCategory, ProgramStop::requested);
  }

  const unsigned long sent = publisher->messageCount();
  const double elapsed = qlx_relay::secondsSince(start);
  Logger::log(kStatisticsCategory, KelvoCommonLogging::INFO,
              "Publisher has sent " + std::to_string(sent) + " at approximately " +
                  qlx_relay::fixed6(qlx_relay::messageRate(sent, elapsed)) + " messages per second");
  publisher.reset();
  return failed ? 2 : 0;
}
