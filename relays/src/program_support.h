#ifndef QLX_RELAY_PROGRAM_SUPPORT_H
#define QLX_RELAY_PROGRAM_SUPPORT_H

// What the two relay programs share: their command line without roslaunch's
// additions, and the statistics line's numbers.

#include <kelvo_common_logging/Logger.h>
#include <qlx_relay/QlxRelayInterface.h>

#include <boost/program_options.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace qlx_relay
{
// The program's own arguments: argv[1..] without the "name:=value" arguments
// that roslaunch appends (__name:=, __log:=, remappings).
inline std::vector<std::string> ownArguments(int argc, char** argv)
{
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    if (arg.find(":=") == std::string::npos)
      out.push_back(arg);
  }
  return out;
}

// Parses the program's own arguments into options. Returns the status to
// end with (0 after printing the options for "help", 1 with a message for a
// parser error), or -1 to go on.
inline int parseCommandLine(int argc, char** argv, const boost::program_options::options_description& description,
                            boost::program_options::variables_map& options, const std::string& program)
{
  namespace po = boost::program_options;
  try
  {
    po::store(po::command_line_parser(ownArguments(argc, argv)).options(description).run(), options);
    po::notify(options);
  }
  catch (const po::error& e)
  {
    std::cerr << program << ": " << e.what() << "\n\n" << description << std::endl;
    return 1;
  }
  if (options.count("help"))
  {
    std::cout << description << std::endl;
    return 0;
  }
  return -1;
}

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// "%f" of a number.
inline std::string fixed6(double value)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

// Messages per second over a run; 0 when no time has passed.
inline double messageRate(unsigned long messages, double elapsedSeconds)
{
  return elapsedSeconds > 0 ? static_cast<double>(messages) / elapsedSeconds : 0.0;
}

// The publisher's rates, in cycles per second: the loop's own range.
constexpr double kMinRate = 1.0;
constexpr double kMaxRate = 10000.0;
// Longest sleep between two looks at the stop flag, in seconds.
constexpr double kStopLookInterval = 0.05;

// Sleeps the given seconds, or less: until run is cleared, which it looks at
// every kStopLookInterval (a signal also cuts a sleep short).
inline void sleepOut(double seconds, const std::atomic<bool>& run)
{
  while (seconds > 0 && run)
  {
    const double chunk = seconds < kStopLookInterval ? seconds : kStopLookInterval;
    const long micros = static_cast<long>(chunk * 1e6);
    if (micros <= 0)
      return;
    timespec ts{ micros / 1000000, (micros % 1000000) * 1000 };
    if (::nanosleep(&ts, nullptr) != 0)
      return;
    seconds -= chunk;
  }
}

// The publisher's loop: one cycle, then the rest of the period asleep, until
// run is cleared (seen within kStopLookInterval, asleep or not) or a cycle
// fails (logged at priority 0 under category). Returns true when a cycle
// failed.
inline bool publishUntilStopped(qlx_utils::QlxRelayInterface& publisher, double rate, std::atomic<bool>& run,
                                const std::string& category)
{
  const double period = 1.0 / rate;
  bool failed = false;
  while (run)
  {
    const auto t0 = Clock::now();
    try
    {
      publisher.run();
    }
    catch (const std::exception& e)  // zmq::error_t, QlxRelayException and the rest
    {
      KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, e.what());
      run = false;
      failed = true;
    }
    sleepOut(period - secondsSince(t0), run);
  }
  return failed;
}

// The subscriber's loop: cycles without pause until a signal or a failed
// cycle has set interrupted. A ZeroMQ error is logged at priority 400 under
// category, any other at priority 0. Returns true when a cycle failed; a
// receive interrupted by the stop signal is not a failure.
inline bool receiveUntilStopped(qlx_utils::QlxRelayInterface& subscriber, std::atomic<bool>& run,
                                volatile std::sig_atomic_t& interrupted, const std::string& category)
{
  bool failed = false;
  while (run)
  {
    try
    {
      subscriber.run();
    }
    catch (const zmq::error_t& e)
    {
      const bool requested = interrupted != 0 && e.num() == EINTR;
      KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::WARN,
                                      std::string("Caught ZMQ exception: ") + e.what());
      failed = failed || !requested;
      interrupted = 1;
    }
    catch (const std::exception& e)
    {
      KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, e.what());
      failed = true;
      interrupted = 1;
    }
    if (interrupted != 0)
      run = false;
  }
  return failed;
}

}  // namespace qlx_relay

#endif
