/*
 * Tests operations registered on a component and called by name through OperationCaller, callers
 * that are unbound, missing or typed wrong, and the exit status and error output of a program
 * built on ORO_main.
 */
#include "probes.hpp"

#include <rtt/OperationCaller.hpp>
#include <test_support/log_capture.h>
#include <test_support/process.h>

#include <gtest/gtest.h>

class Calculator : public RTT::TaskContext
{
public:
  Calculator() : RTT::TaskContext("calc")
  {
    addOperation("scale", &Calculator::scale, this, RTT::ClientThread).doc("multiplies").arg("x", "value");
    provides()->addOperation("remember", &Calculator::remember, this);
  }
  double scale(double x) { return factor * x; }
  void remember(int a, double b)
  {
    lastInt = a;
    lastDouble = b;
  }
  double factor = 2.0;
  int lastInt = 0;
  double lastDouble = 0.0;
};

TEST(Operations, CallerBoundByNameCallsTheOperation)
{
  Calculator c;
  EXPECT_TRUE(c.provides()->hasOperation("scale"));
  // Names come back sorted, whichever way each operation was added.
  EXPECT_EQ((std::vector<std::string>{ "remember", "scale" }), c.provides()->getOperationNames());

  RTT::OperationCaller<void(int, double)> remember(c.provides()->getOperation("remember"), nullptr);
  ASSERT_TRUE(remember.ready());
  remember(3, 0.25);
  EXPECT_EQ(3, c.lastInt);
  EXPECT_DOUBLE_EQ(0.25, c.lastDouble);

  RTT::OperationCaller<double(double)> scale;
  EXPECT_FALSE(scale.ready());
  scale = c.getOperation("scale");
  ASSERT_TRUE(scale.ready());
  c.factor = 3.0;
  // factor is read at call time, so 3.0 times 2.0 gives 6.
  EXPECT_DOUBLE_EQ(6.0, scale(2.0));
}

TEST(Operations, CallerIsNotReadyForMissingOrMismatchedOperations)
{
  Calculator c;
  test_support::LogCapture log;
  RTT::OperationCaller<void(int, double)> missing(c.provides()->getOperation("startTimer"));
  EXPECT_FALSE(missing.ready());
  // Calling a caller that is not ready throws std::logic_error.
  EXPECT_THROW(missing(0, 0.1), std::logic_error);
  EXPECT_TRUE(log.records().empty()) << "a missing operation is not reported";

  RTT::OperationCaller<bool(int, double)> mismatched(c.provides()->getOperation("remember"));
  EXPECT_FALSE(mismatched.ready());
  // Both signatures are demangled, the one offered first and the one wanted second.
  EXPECT_FALSE(log.matching("operation 'remember' has signature void (int, double), not bool (int, double)").empty());
}

TEST(OroMain, ExitStatusAndEscapedExceptions)
{
  struct Case
  {
    const char* arg;
    int exitCode;
    const char* stderrText;
  };
  // An escaped exception ends the program with 255, and a normal exit code passes through
  // unchanged.
  const Case cases[] = {
    { "0", 0, "" },
    { "7", 7, "" },
    { "throw", 255, "ORO_main caught std::exception: bad option --frobnicate" },
    { "throw-int", 255, "unknown exception" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.arg);
    auto r = test_support::run({ RTT_TEST_MAIN_PROGRAM, c.arg }, 30);
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(c.stderrText)) << r.err;
    // An empty expected text matches any output, so clean exits are also checked for empty stderr.
    if (c.exitCode != 255)
    {
      EXPECT_TRUE(r.err.empty()) << r.err;
    }
  }
}
