#ifndef TEST_SUPPORT_PROCESS_H
#define TEST_SUPPORT_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support
{
// A temporary directory, removed with its contents on destruction.
class TempDir
{
public:
  explicit TempDir(const std::string& prefix = "tamo-test")
  {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
      throw std::runtime_error("TempDir: mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir()
  {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

// Writes text, byte for byte, to the file name in dir; returns its path.
inline std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text)
{
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace detail
{
inline std::vector<char*> argvOf(const std::vector<std::string>& argv)
{
  std::vector<char*> out;
  for (const auto& a : argv)
    out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}
}  // namespace detail

// A child program, started with the current environment. Unless released,
// it is stopped (SIGTERM, then SIGKILL) and reaped on destruction.
class ChildProcess
{
public:
  ChildProcess() = default;
  // outputFile: where the child's stdout and stderr go ("" keeps them).
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = "")
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty())
    {
      posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    auto args = detail::argvOf(argv);
    int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
      throw std::runtime_error("ChildProcess: cannot start " + argv.at(0));
  }
  ~ChildProcess() { stop(); }
  ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& o) noexcept
  {
    if (this != &o)
    {
      stop();
      pid_ = o.pid_;
      status_ = o.status_;
      o.pid_ = -1;
    }
    return *this;
  }

  pid_t pid() const { return pid_; }

  // True while the child has not exited.
  bool running()
  {
    if (pid_ <= 0)
      return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_)
    {
      status_ = st;
      pid_ = -1;
      return false;
    }
    return r == 0;
  }

  // Waits up to timeout seconds; true when the child has exited (its wait
  // status is then in status()).
  bool wait(double timeoutSeconds)
  {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (running())
    {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void signal(int sig)
  {
    if (pid_ > 0)
      ::kill(pid_, sig);
  }

  // Waits up to timeout seconds for the child to end, but leaves it
  // unreaped (a zombie, as a parent that has not yet waited keeps it); true
  // when it ended.
  bool waitLeavingZombie(double timeoutSeconds)
  {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (pid_ > 0)
    {
      siginfo_t info = {};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Sends sig, waits up to timeout seconds, then kills. Returns the wait status.
  int stop(int sig = SIGTERM, double timeoutSeconds = 5.0)
  {
    if (pid_ > 0)
    {
      ::kill(pid_, sig);
      if (!wait(timeoutSeconds))
      {
        ::kill(pid_, SIGKILL);
        wait(10.0);
      }
    }
    return status_;
  }

  int status() const { return status_; }

private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The lines of a program's output that report an error or a warning: the
// common logging library's (FATAL to WARN) and rosconsole's.
inline std::vector<std::string> errorLines(const std::string& output)
{
  static const char* const kStarts[] = {
    "FATAL ", "ALERT ", "CRIT ", "ERROR ", "WARN ", "[ERROR]", "[ WARN]", "[FATAL]"
  };
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < output.size())
  {
    std::size_t end = output.find('\n', begin);
    if (end == std::string::npos)
      end = output.size();
    const std::string line = output.substr(begin, end - begin);
    for (const char* start : kStarts)
      if (line.rfind(start, 0) == 0)
      {
        lines.push_back(line);
        break;
      }
    begin = end + 1;
  }
  return lines;
}

struct RunResult
{
  int exitCode = -1;  // the exit status, or 128 + signal, or -1 on time-out
  std::string out;
  std::string err;
  bool timedOut = false;
};

// Runs a program to its end (killing it after timeoutSeconds) and collects
// its output and exit status.
inline RunResult run(const std::vector<std::string>& argv, double timeoutSeconds = 60.0)
{
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("run: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  auto args = detail::argvOf(argv);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult result;
  if (rc != 0)
  {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error("run: cannot start " + argv.at(0));
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
  int open = 2;
  char buf[4096];
  while (open > 0)
  {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
    {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR)
      continue;
    for (int i = 0; i < 2; ++i)
    {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof(buf));
      if (got > 0)
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR)
      {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0)
      ::close(f.fd);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR)
  {
  }
  if (result.timedOut)
    result.exitCode = -1;
  else if (WIFEXITED(st))
    result.exitCode = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    result.exitCode = 128 + WTERMSIG(st);
  return result;
}

}  // namespace test_support

#endif
