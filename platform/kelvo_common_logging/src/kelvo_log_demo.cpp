// Writes one record at each named priority, so that the logger's output and
// its priority filter can be seen from the command line.
#include "kelvo_common_logging/Logger.h"

#include <cstring>
#include <iostream>
#include <string>

using KelvoCommonLogging::Logger;

// `--category NAME` replaces the default category. Any other argument, including `--category` with
// no name after it, ends the program with status 2.
int main(int argc, char** argv)
{
  std::string category = "orvane.kelvo_log_demo.main";
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h")
    {
      std::cout << "Usage: kelvo_log_demo [--category NAME]\n"
                   "Writes one log record at each priority from FATAL (0) to DEBUG (700).\n"
                   "Records less severe than KELVO_LOG_PRIORITY (a number or a name, default INFO)\n"
                   "are not shown. KELVO_LOG_CONFIG may name a log4cpp properties file that\n"
                   "configures the categories instead.\n";
      return 0;
    }
    if (arg == "--category" && i + 1 < argc)
    {
      category = argv[++i];
      continue;
    }
    std::cerr << "kelvo_log_demo: unknown argument '" << arg << "'; see --help\n";
    return 2;
  }
  // NOTSET (800) is left out, so eight records are written.
  const int priorities[] = { 0, 100, 200, 300, 400, 500, 600, 700 };
  for (int p : priorities)
    Logger::log(category, p, "demo record at priority " + Logger::priorityName(p));
  // This reports the root's minimum priority. With the default INFO, the records from 0 to 600
  // appear on stderr.
  std::cout << "kelvo_log_demo: wrote 8 records; stderr shows those at or above "
            << Logger::priorityName(Logger::minimumPriority()) << "\n";
  return 0;
}
