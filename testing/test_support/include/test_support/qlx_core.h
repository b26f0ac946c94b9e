#ifndef TEST_SUPPORT_QLX_CORE_H
#define TEST_SUPPORT_QLX_CORE_H

// A real QLXCore per test. Only packages that depend on quillex include this
// header (test_support itself does not depend on quillex).

#include <test_support/free_port.h>
#include <test_support/process.h>

#include <quillex/QLXClient.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{
// Path of the QLXCore program: $QLX_CORE_PROGRAM, else the first
// <entry>/lib/quillex/QLXCore of $CMAKE_PREFIX_PATH (the devel space after
// sourcing its setup.bash).
inline std::string qlxCoreProgram()
{
  if (const char* explicitPath = std::getenv("QLX_CORE_PROGRAM"))
    if (*explicitPath)
      return explicitPath;
  if (const char* prefixes = std::getenv("CMAKE_PREFIX_PATH"))
  {
    std::stringstream list(prefixes);
    std::string entry;
    while (std::getline(list, entry, ':'))
    {
      if (entry.empty())
        continue;
      std::string candidate = entry + "/lib/quillex/QLXCore";
      if (::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
  }
  throw std::runtime_error(
      "QlxCore: QLXCore not found; source devel/setup.bash or set QLX_CORE_PROGRAM to the program's path");
}

// Names of the entries of the shared-memory folder that begin with text.
inline std::vector<std::string> shmEntriesStartingWith(const std::string& text)
{
  std::vector<std::string> out;
  if (DIR* dir = ::opendir("/dev/shm"))
  {
    while (dirent* e = ::readdir(dir))
    {
      std::string name = e->d_name;
      if (name.compare(0, text.size(), text) == 0)
        out.push_back(name);
    }
    ::closedir(dir);
  }
  return out;
}

// Removes what a core that did not stop cleanly (killed, say) left under
// prefix: its objects and its prefix lock; nothing while a running core
// holds the lock.
inline void removeCoreLeftovers(const std::string& prefix)
{
  const std::string lock = "/" + prefix;
  int fd = ::shm_open(lock.c_str(), O_RDWR, 0);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
  {
    ::close(fd);
    return;
  }
  for (const std::string& entry : shmEntriesStartingWith(prefix + "."))
    ::shm_unlink(("/" + entry).c_str());
  if (fd >= 0)
  {
    ::shm_unlink(lock.c_str());
    ::close(fd);
  }
}

// A QLXCore on a free loopback port with an object prefix of its own,
// stopped by its PID (SIGTERM) on destruction, which also removes what the
// core left if it was killed: no test leaves objects in /dev/shm, even one
// that fails part-way (a failed assertion returns, destructors run). While
// the object lives, a killed core's leftovers stay, for the next core on its
// prefix to clear. By default it points QLX_CORE_URI at itself for as long
// as it lives; a second core in the same test is made with exportUri = false
// and reached through uri().
class QlxCore
{
public:
  struct Options
  {
    Options(bool exportUri_ = true, std::string prefix_ = "", std::string program_ = "", int port_ = 0,
            std::vector<std::string> args_ = {})
      : exportUri(exportUri_),
        prefix(std::move(prefix_)),
        program(std::move(program_)),
        port(port_),
        args(std::move(args_))
    {
    }

    // A core that the test reaches through uri() only, leaving QLX_CORE_URI
    // alone.
    static Options unexported() { return Options(false); }

    bool exportUri;
    std::string prefix;             // empty: a fresh one
    std::string program;            // empty: qlxCoreProgram()
    int port;                       // 0: a free one (to restart a core, its port)
    std::vector<std::string> args;  // more options for the core (its caps, time limits)
  };

  QlxCore() : QlxCore(Options()) {}

  explicit QlxCore(const Options& options) : options_(options), logDir_("qlx-core")
  {
    prefix_ = options.prefix.empty() ? freshPrefix() : options.prefix;
    std::string program = options.program.empty() ? qlxCoreProgram() : options.program;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
      port_ = options.port != 0 ? options.port : freePort();
      std::vector<std::string> argv{ program, "--port", std::to_string(port_), "--prefix", prefix_ };
      argv.insert(argv.end(), options.args.begin(), options.args.end());
      process_ = ChildProcess(argv, logPath());
      QLX::QLXClient client(uri());
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (process_.running() && !client.alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (process_.running() && client.alive())
      {
        if (options_.exportUri)
          exportUri();
        return;
      }
      process_.stop(SIGKILL);
    }
    removeCoreLeftovers(prefix_);
    throw std::runtime_error("QlxCore: QLXCore did not start (see " + logPath() + ")");
  }

  ~QlxCore()
  {
    stop();
    removeCoreLeftovers(prefix_);
    if (exported_)
    {
      if (hadPreviousUri_)
        ::setenv("QLX_CORE_URI", previousUri_.c_str(), 1);
      else
        ::unsetenv("QLX_CORE_URI");
    }
  }
  QlxCore(const QlxCore&) = delete;
  QlxCore& operator=(const QlxCore&) = delete;

  std::string uri() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  bool running() { return process_.running(); }
  // The object prefix: the core's objects are /dev/shm/<prefix>.*
  const std::string& prefix() const { return prefix_; }
  std::vector<std::string> objects() const { return shmEntriesStartingWith(prefix_ + "."); }
  // Where the core's stdout and stderr go.
  std::string logPath() const { return logDir_.path() + "/QLXCore.log"; }

  // Sends sig (SIGTERM: an orderly stop), waits, kills after the time-out;
  // returns the wait status.
  int stop(int sig = SIGTERM, double timeoutSeconds = 5.0) { return process_.stop(sig, timeoutSeconds); }

private:
  static std::string freshPrefix()
  {
    // The random part keeps a core left behind by a crashed test process from
    // holding the prefix of a later process that reuses its pid.
    static std::atomic<int> counter{ 0 };
    static const unsigned int salt = std::random_device{}();
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", salt);
    return "qlxtest-" + std::to_string(::getpid()) + "-" + hex + "-" + std::to_string(counter++);
  }

  void exportUri()
  {
    if (const char* previous = std::getenv("QLX_CORE_URI"))
    {
      hadPreviousUri_ = true;
      previousUri_ = previous;
    }
    ::setenv("QLX_CORE_URI", uri().c_str(), 1);
    exported_ = true;
  }

  Options options_;
  TempDir logDir_;
  std::string prefix_;
  int port_ = 0;
  ChildProcess process_;
  bool exported_ = false;
  bool hadPreviousUri_ = false;
  std::string previousUri_;
};

}  // namespace test_support

#endif
