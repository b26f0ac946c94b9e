#ifndef TAMO_CONTROLLER_MANAGER_RTT_TEST_LOOP_EXEC_FIXTURE_H
#define TAMO_CONTROLLER_MANAGER_RTT_TEST_LOOP_EXEC_FIXTURE_H

// Running the loop_exec program: its path, environment overrides for one
// run, and the exact form of its log lines on standard error.
#include <test_support/process.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace loop_exec_test
{
inline std::string program() { return LOOP_EXEC; }

// Sets environment variables (an empty optional value unsets) for as long as
// it lives; children started meanwhile inherit them.
class ScopedEnvironment
{
public:
  // name -> value; a value of "\x01" unsets the variable.
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values)
  {
    for (const auto& [name, value] : values)
    {
      const char* old = std::getenv(name.c_str());
      saved_.push_back({ name, old ? std::string(old) : std::string(), old != nullptr });
      if (value == kUnset)
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment()
  {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      if (it->had)
        ::setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        ::unsetenv(it->name.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  static constexpr const char* kUnset = "\x01";

private:
  struct Saved
  {
    std::string name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

// The beginning of one of the launcher's log lines on stderr.
inline std::string logStart(const std::string& message) { return "FATAL orvane.LoopExec.ORO_main: " + message; }

// The launcher's log line as the logging library writes it on stderr.
inline std::string logLine(const std::string& message) { return logStart(message) + "\n"; }

// The beginning of one of the launcher's warnings on stderr.
inline std::string warningStart(const std::string& message) { return "WARN orvane.LoopExec.ORO_main: " + message; }

}  // namespace loop_exec_test

#endif
