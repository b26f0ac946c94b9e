/*
 * Checks the Logger two ways: in process through LogCapture, and through the stderr and exit code
 * of the KELVO_LOG_DEMO program run as a child. The child reads the KELVO_LOG_PRIORITY and
 * KELVO_LOG_CONFIG values set here just before each run, and the tests unset them again
 * afterwards. The cases cover capture from many threads, capture below the stderr filter, priority
 * parsing, the environment filter, a properties file and the demo's arguments.
 */
#include <kelvo_common_logging/Logger.h>
#include <test_support/log_capture.h>
#include <test_support/process.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <map>
#include <sstream>
#include <thread>

using KelvoCommonLogging::Logger;
using test_support::LogCapture;

// With 8 threads of 2000 records each, 16000 records must arrive. None may be lost or torn, and
// each thread's records must keep their order, though threads may interleave with each other.
TEST(LoggerCapture, SeesEveryRecordOfSeveralThreadsWhole)
{
  LogCapture capture;
  const int threads = 8;
  const int perThread = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i)
        Logger::log("orvane.Test.thread" + std::to_string(t), 700,
                    "record " + std::to_string(t) + "/" + std::to_string(i));
    });
  for (auto& w : workers)
    w.join();

  auto records = capture.records();
  // ASSERT ends the test here, so the per-record walk below never runs on a short or long list.
  ASSERT_EQ(static_cast<size_t>(threads * perThread), records.size());
  // Each thread's records arrive whole and in its own order.
  std::map<int, int> next;
  for (const auto& r : records)
  {
    // The thread index is the category's suffix, e.g. "orvane.Test.thread5" gives 5.
    int t = std::stoi(r.category.substr(std::string("orvane.Test.thread").size()));
    std::ostringstream expected;
    // next[t] starts at 0 through the map's default and counts thread t's records seen so far, so
    // its k-th record must read "record t/k".
    expected << "record " << t << "/" << next[t];
    EXPECT_EQ(expected.str(), r.message);
    EXPECT_EQ(700, r.priority);
    ++next[t];
  }
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(perThread, next[t]);
}

// A minimum of 0 lets only FATAL through to stderr, so the priority 700 record is hidden there but
// must still reach the capture. The saved value is restored at the end, since EXPECT failures do
// not return early.
TEST(LoggerCapture, SeesRecordsBelowTheStderrFilterAndStopsWhenRemoved)
{
  int saved = Logger::minimumPriority();
  Logger::setMinimumPriority(0);
  {
    LogCapture capture;
    Logger::log("orvane.A.b", 700, "quiet on stderr");
    EXPECT_TRUE(capture.contains("orvane.A.b", 700, "quiet on stderr"));
    EXPECT_EQ(1u, capture.records().size());
  }
  // A capture made after the first one is gone holds only records from its own lifetime, not the
  // earlier "quiet on stderr".
  LogCapture later;
  Logger::log("orvane.A.b", 300, "after");
  EXPECT_EQ(1u, later.records().size());
  Logger::setMinimumPriority(saved);
}

// Level names match in any case, and WARN and WARNING both give 400. Plain non-negative numbers
// are taken as they are; empty text, unknown words, negative numbers and trailing characters are
// rejected. p starts at -5 so that a success that never writes p shows up.
TEST(LoggerPriority, ParsesNamesAndNumbers)
{
  struct Case
  {
    const char* text;
    bool ok;
    int priority;
  };
  const Case cases[] = {
    { "FATAL", true, 0 },    { "error", true, 300 }, { "Warn", true, 400 },  { "WARNING", true, 400 },
    { "notice", true, 500 }, { "INFO", true, 600 },  { "debug", true, 700 }, { "650", true, 650 },
    { "", false, 0 },        { "loud", false, 0 },   { "-1", false, 0 },     { "12x", false, 0 },
  };
  for (const auto& c : cases)
  {
    int p = -5;
    EXPECT_EQ(c.ok, Logger::parsePriority(c.text, p)) << c.text;
    if (c.ok)
    {
      EXPECT_EQ(c.priority, p) << c.text;
    }
  }
  // priorityName gives the name for a named level and the decimal number otherwise.
  EXPECT_EQ("ERROR", Logger::priorityName(300));
  EXPECT_EQ("650", Logger::priorityName(650));
}

// The filter as a user sees it: the demo program's stderr under each setting.
TEST(LoggerPriority, EnvironmentSetsTheLeastSeverePriorityShown)
{
  struct Case
  {
    const char* env;  // nullptr: unset
    int lines;
    const char* lastShown;
  };
  // The line count is how many demo records pass the filter, and the last line is the least severe
  // that passes. For example, "300" and "error" both stop at ERROR after 4 lines, and "nonsense"
  // falls back to the unset default of 7 lines ending at INFO.
  const Case cases[] = {
    { nullptr, 7, "INFO" },  { "DEBUG", 8, "DEBUG" }, { "300", 4, "ERROR" },
    { "error", 4, "ERROR" }, { "0", 1, "FATAL" },     { "nonsense", 7, "INFO" },
  };
  for (const auto& c : cases)
  {
    if (c.env)
      ::setenv("KELVO_LOG_PRIORITY", c.env, 1);
    else
      ::unsetenv("KELVO_LOG_PRIORITY");
    auto r = test_support::run({ KELVO_LOG_DEMO });
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::istringstream err(r.err);
    std::string line, last;
    int count = 0;
    while (std::getline(err, line))
    {
      ++count;
      last = line;
    }
    const char* label = c.env ? c.env : "(unset)";
    EXPECT_EQ(c.lines, count) << label << "\n" << r.err;
    // Each stderr line reads "LEVEL category: message".
    EXPECT_EQ(std::string(c.lastShown) + " orvane.kelvo_log_demo.main: demo record at priority " + c.lastShown, last)
        << label;
  }
  ::unsetenv("KELVO_LOG_PRIORITY");
}

// Categories configured from the properties file that KELVO_LOG_CONFIG
// names: a file appender, a category of its own priority under a root that
// shows only errors; a file that cannot be read leaves stderr as before,
// with one error record saying why.
TEST(LoggerConfiguration, PropertiesFileNamedByTheEnvironment)
{
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a literal.
  char dir[] = "/tmp/kelvo-log-config-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir));
  const std::string out = std::string(dir) + "/records.log";
  const std::string properties = std::string(dir) + "/logging.properties";
  {
    std::ofstream file(properties);
    // The root goes to the file appender at ERROR, and one category of the demo is raised to
    // DEBUG. The pattern "%p %c: %m%n" gives the same line shape as stderr.
    file << "log4cpp.rootCategory=ERROR, file\n"
            "log4cpp.category.orvane.kelvo_log_demo.verbose=DEBUG\n"
            "log4cpp.appender.file=FileAppender\n"
            "log4cpp.appender.file.fileName="
         << out
         << "\n"
            "log4cpp.appender.file.layout=PatternLayout\n"
            "log4cpp.appender.file.layout.ConversionPattern=%p %c: %m%n\n";
  }
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  };
  auto readFile = [&] {
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  ::unsetenv("KELVO_LOG_PRIORITY");
  ::setenv("KELVO_LOG_CONFIG", properties.c_str(), 1);

  // With the file configured, nothing reaches stderr, and the file gets the same 4 lines the ERROR
  // filter gives on stderr.
  auto quiet = test_support::run({ KELVO_LOG_DEMO });
  ASSERT_EQ(0, quiet.exitCode) << quiet.err;
  EXPECT_EQ("", quiet.err);
  auto written = lines(readFile());
  ASSERT_EQ(4u, written.size()) << readFile();
  EXPECT_EQ("ERROR orvane.kelvo_log_demo.main: demo record at priority ERROR", written.back());

  // The records file is removed so that the lines read next come from the verbose run alone.
  std::remove(out.c_str());
  // --category makes the demo log on the DEBUG category, so all 8 records pass.
  auto verbose = test_support::run({ KELVO_LOG_DEMO, "--category", "orvane.kelvo_log_demo.verbose" });
  ASSERT_EQ(0, verbose.exitCode) << verbose.err;
  written = lines(readFile());
  ASSERT_EQ(8u, written.size()) << readFile();
  EXPECT_EQ("DEBUG orvane.kelvo_log_demo.verbose: demo record at priority DEBUG", written.back());

  ::setenv("KELVO_LOG_CONFIG", (std::string(dir) + "/missing.properties").c_str(), 1);
  auto missing = test_support::run({ KELVO_LOG_DEMO });
  ASSERT_EQ(0, missing.exitCode) << missing.err;
  auto shown = lines(missing.err);
  ASSERT_EQ(8u, shown.size()) << missing.err;
  // A find result of 0 means the first line begins with this text; what follows it on the line is
  // left unchecked.
  EXPECT_EQ(0u, shown[0].find("ERROR kelvo_common_logging: cannot use the logging configuration " + std::string(dir) +
                              "/missing.properties"))
      << shown[0];
  EXPECT_EQ("INFO orvane.kelvo_log_demo.main: demo record at priority INFO", shown.back());

  ::unsetenv("KELVO_LOG_CONFIG");
  // The files go first because rmdir removes only an empty directory.
  std::remove(out.c_str());
  std::remove(properties.c_str());
  ::rmdir(dir);
}

// --help prints usage on stdout and exits 0; an unknown argument is named on stderr and exits 2.
TEST(LoggerDemo, HelpAndBadArguments)
{
  auto help = test_support::run({ KELVO_LOG_DEMO, "--help" });
  EXPECT_EQ(0, help.exitCode);
  EXPECT_NE(std::string::npos, help.out.find("Usage: kelvo_log_demo"));
  auto bad = test_support::run({ KELVO_LOG_DEMO, "--bogus" });
  EXPECT_EQ(2, bad.exitCode);
  EXPECT_NE(std::string::npos, bad.err.find("unknown argument '--bogus'"));
}
