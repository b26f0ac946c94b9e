#ifndef TEST_SUPPORT_PROCESS_MEMORY_H
#define TEST_SUPPORT_PROCESS_MEMORY_H

// A process's memory as Linux counts it (/proc/PID/status), for tests that
// bound what a server takes.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace test_support
{
// A "VmXxx:" figure of the process in KiB, -1 when it cannot be read.
inline long processStatusKiB(pid_t pid, const std::string& field)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Resident memory now.
inline long residentKiB(pid_t pid) { return processStatusKiB(pid, "VmRSS"); }

// The most resident memory since the process started, or since
// resetPeakResident.
inline long peakResidentKiB(pid_t pid) { return processStatusKiB(pid, "VmHWM"); }

// Starts the peak afresh from the resident memory now; false when the kernel
// does not allow it.
inline bool resetPeakResident(pid_t pid)
{
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}
}  // namespace test_support

#endif
