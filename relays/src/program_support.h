#ifndef QLX_RELAY_PROGRAM_SUPPORT_H
#define QLX_RELAY_PROGRAM_SUPPORT_H

// What the two relay programs share: their command line without roslaunch's
// additions, their loops under a watch on their core until a stop (SIGINT or
// SIGTERM, through tamo_supervision::ProgramStop), and the statistics line's
// numbers.

#include <kelvo_common_logging/Logger.h>
#include <qlx_relay/QlxRelayInterface.h>
#include <tamo_supervision/CoreWatch.h>
#include <tamo_supervision/ProgramStop.h>

#include <boost/program_options.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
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

// The status of a program that cannot start: 1, with the text logged at
// priority 0 under category (after its cause at priority 300, when given);
// but 0, without a word, when a stop was requested meanwhile (whatever
// start-up came to, the program was to end: a core stopped by the same
// Ctrl-C fails it, for one).
inline int startUpFailed(const std::string& category, const std::string& text, const std::string& cause = std::string())
{
  if (tamo_supervision::ProgramStop::requested())
    return 0;
  if (!cause.empty())
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::ERROR, cause);
  KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, text);
  return 1;
}

// The same for an exception from constructing an endpoint.
inline int startUpFailed(const std::string& category, const std::exception& e)
{
  const auto* relay = dynamic_cast<const qlx_utils::QlxRelayException*>(&e);
  return startUpFailed(category, e.what(), relay ? relay->cause() : std::string());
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

// Sleeps the given seconds, or less: until keepGoing() turns false, which it
// asks every kStopLookInterval (a signal also cuts a sleep short).
template <class KeepGoing>
void sleepOut(double seconds, KeepGoing keepGoing)
{
  while (seconds > 0 && keepGoing())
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

using tamo_supervision::CoreWatch;
using tamo_supervision::ProgramStop;

// After the watch found the core lost: waits while the watch decides (within
// its grace) whether the loss is part of a requested stop. Returns true, with
// the cause logged at priority 0 under category, when it is not.
template <class StopRequested>
bool coreLossFailed(const CoreWatch& watch, StopRequested stopRequested, const std::string& category,
                    const std::string& program)
{
  while (!watch.failed() && !stopRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!watch.failed())
    return false;
  KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL,
                                  "Shared memory is no longer served: " + watch.cause() + ". Stopping the relay " +
                                      program + ".");
  return true;
}

// The publisher's loop: one cycle, then the rest of the period asleep, until
// stopRequested() (the programs: ProgramStop::requested; seen within
// kStopLookInterval, asleep or not), a cycle fails (logged at priority 0
// under category) or the watch finds the core lost (no cycle sends its memory
// from then on). Returns true when a cycle failed or the core was lost with
// no stop requested. A send cut short by a signal (the stop signal, or a
// stopped process continued) is no failure: the loop goes on until the stop
// that the signal brings.
template <class StopRequested>
bool publishUntilStopped(qlx_utils::QlxRelayInterface& publisher, double rate, const CoreWatch& watch,
                         const std::string& category, StopRequested stopRequested)
{
  const double period = 1.0 / rate;
  bool failed = false;
  const auto going = [&] { return !failed && !stopRequested() && !watch.lost(); };
  while (going())
  {
    const auto t0 = Clock::now();
    try
    {
      publisher.run();
    }
    catch (const zmq::error_t& e)
    {
      if (e.num() != EINTR)
      {
        KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, e.what());
        failed = true;
      }
    }
    catch (const std::exception& e)  // QlxRelayException and the rest
    {
      KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, e.what());
      failed = true;
    }
    sleepOut(period - secondsSince(t0), going);
  }
  if (watch.lost() && coreLossFailed(watch, stopRequested, category, "publisher"))
    failed = true;
  return failed;
}

// The subscriber's loop: cycles without pause until stopRequested() (the
// programs: ProgramStop::requested), a cycle fails or the watch finds the
// core lost (no cycle writes its memory from then on). A ZeroMQ error is
// logged at priority 400 under category, any other at priority 0. Returns
// true when a cycle failed or the core was lost with no stop requested. A
// receive cut short by a signal (the stop signal, or a stopped process
// continued) is no failure and no warning: the loop goes on until the stop
// that the signal brings (a receive waits at most
// QlxRelaySubscriber::kReceiveTimeoutMs).
template <class StopRequested>
bool receiveUntilStopped(qlx_utils::QlxRelayInterface& subscriber, const CoreWatch& watch, const std::string& category,
                         StopRequested stopRequested)
{
  bool failed = false;
  while (!failed && !stopRequested() && !watch.lost())
  {
    try
    {
      subscriber.run();
    }
    catch (const zmq::error_t& e)
    {
      if (e.num() != EINTR)
      {
        KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::WARN,
                                        std::string("Caught ZMQ exception: ") + e.what());
        failed = true;
      }
    }
    catch (const std::exception& e)
    {
      KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::FATAL, e.what());
      failed = true;
    }
  }
  if (watch.lost() && coreLossFailed(watch, stopRequested, category, "subscriber"))
    failed = true;
  return failed;
}

}  // namespace qlx_relay

#endif
