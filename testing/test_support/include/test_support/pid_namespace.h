#ifndef TEST_SUPPORT_PID_NAMESPACE_H
#define TEST_SUPPORT_PID_NAMESPACE_H

// Programs in a PID namespace of their own (as in a container), sharing the
// network, /dev/shm and the rest with the test: util-linux's unshare.
#include <test_support/eventually.h>
#include <test_support/process.h>

#include <fstream>
#include <string>
#include <vector>

namespace test_support
{
// The command line that runs argv as pid 1 of a new PID namespace with its
// own /proc; the program gets SIGKILL when unshare ends.
inline std::vector<std::string> inOwnPidNamespace(const std::vector<std::string>& argv)
{
  std::vector<std::string> out = { "unshare", "--pid", "--fork", "--mount-proc", "--kill-child" };
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// Why this machine does not let a test start a program in a PID namespace of
// its own (unshare needs privileges); empty when it does.
inline std::string pidNamespaceRefused()
{
  try
  {
    const RunResult result = run(inOwnPidNamespace({ "true" }), 10.0);
    return result.exitCode == 0 ?
               "" :
               "unshare --pid --fork --mount-proc exits " + std::to_string(result.exitCode) + ": " + result.err;
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
}

// The pid, in the test's namespace, of the program that the unshare process
// runs; -1 when it has none within the time.
inline pid_t unsharedProgram(pid_t unshare, double seconds = 10.0)
{
  pid_t program = -1;
  if (unshare <= 0)
    return program;
  eventually(
      [&] {
        std::ifstream children("/proc/" + std::to_string(unshare) + "/task/" + std::to_string(unshare) + "/children");
        return static_cast<bool>(children >> program) && program > 0;
      },
      seconds);
  return program;
}

// Sends sig to the program that the unshare process runs; false when it has
// none (never a signal to a pid below 1, which would reach other processes).
inline bool signalUnsharedProgram(pid_t unshare, int sig)
{
  const pid_t program = unsharedProgram(unshare, 1.0);
  return program > 0 && ::kill(program, sig) == 0;
}
}  // namespace test_support

#endif
