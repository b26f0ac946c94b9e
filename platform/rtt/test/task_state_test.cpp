/*
 * Checks the TaskContext life cycle through Probe. It covers how each outcome of configureHook and
 * startHook sets the returned result and the state, which steps are refused when taken out of
 * order, and where a throwing update hook, a throwing exception hook or a run-time error leads.
 * The table tests use HookCase; the other tests drive a single probe step by step and compare the
 * hook calls it recorded. Updates run on the component's own activity, so tests start them with
 * trigger() and wait for them with eventually.
 */
#include "probes.hpp"

#include <test_support/log_capture.h>

#include <gtest/gtest.h>

using rtt_test::eventually;
using rtt_test::Hook;
using rtt_test::Probe;
using State = RTT::TaskContext::TaskState;
using Calls = std::vector<std::string>;

// HookCase holds the behaviour given to one hook, together with the expected return value, the
// state afterwards and the recorded calls.
struct HookCase
{
  const char* name;
  Hook behaviour;
  bool result;
  State state;
  Calls calls;
};

TEST(TaskStates, ConfigureHookOutcomes)
{
  const HookCase cases[] = {
    { "returns true", Hook::Ok, true, State::Stopped, { "configure" } },
    { "returns false", Hook::ReturnFalse, false, State::PreOperational, { "configure" } },
    { "throws", Hook::Throw, false, State::Exception, { "configure", "exception" } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    // The probe starts PreOperational because configure is the step under test.
    Probe p("probe", State::PreOperational);
    p.configureBehaviour = c.behaviour;
    EXPECT_EQ(c.result, p.configure());
    EXPECT_EQ(c.state, p.getTaskState());
    EXPECT_EQ(c.calls, p.calls());
    // Only the throwing case must log the exception message; for the other cases the check
    // requires that message to be absent.
    EXPECT_EQ(c.behaviour == Hook::Throw, !log.matching("exception in configureHook: hook failed on purpose").empty());
    EXPECT_FALSE(p.isRunning());
  }
}

TEST(TaskStates, StartHookOutcomes)
{
  const HookCase cases[] = {
    { "returns true", Hook::Ok, true, State::Running, { "start" } },
    { "returns false", Hook::ReturnFalse, false, State::Stopped, { "start" } },
    { "throws", Hook::Throw, false, State::Exception, { "start", "exception" } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A default Probe starts Stopped, so start may succeed without configure.
    Probe p;
    p.startBehaviour = c.behaviour;
    EXPECT_EQ(c.result, p.start());
    EXPECT_EQ(c.state, p.getTaskState());
    EXPECT_EQ(c.calls, p.calls());
    // The activity is active exactly when start succeeded; a start that fails or throws leaves it
    // inactive.
    EXPECT_EQ(c.result, p.getActivity()->isActive());
  }
}

TEST(TaskStates, LifeCycleRefusesTransitionsOutOfOrder)
{
  Probe p("probe", State::PreOperational);
  // Refused steps call no hook, which the list of recorded calls at the end confirms.
  EXPECT_FALSE(p.start()) << "not configured";
  EXPECT_FALSE(p.stop());
  EXPECT_TRUE(p.configure());
  EXPECT_TRUE(p.configure()) << "reconfiguring a stopped component is allowed";
  EXPECT_TRUE(p.start());
  EXPECT_FALSE(p.start()) << "already running";
  EXPECT_FALSE(p.configure()) << "running";
  EXPECT_FALSE(p.cleanup()) << "running";
  EXPECT_TRUE(p.stop());
  // A second stop fails and records no second stop.
  EXPECT_FALSE(p.stop());
  EXPECT_TRUE(p.cleanup());
  EXPECT_EQ(State::PreOperational, p.getTaskState());
  EXPECT_EQ((Calls{ "configure", "configure", "start", "stop", "cleanup" }), p.calls());
}

TEST(TaskStates, UpdateHookThrowingStopsTheComponentIntoException)
{
  test_support::LogCapture log;
  Probe p;
  p.updateBehaviour = Hook::Throw;
  ASSERT_TRUE(p.start());
  // The trigger runs one update, which throws; the component then leaves Running on its own
  // thread, hence the wait.
  p.trigger();
  ASSERT_TRUE(eventually([&] { return p.getTaskState() != State::Running; }));
  EXPECT_EQ(State::Exception, p.getTaskState());
  // The stop hook runs before the exception hook.
  EXPECT_EQ((Calls{ "start", "update", "stop", "exception" }), p.calls());
  EXPECT_FALSE(log.matching("probe: exception in updateHook: hook failed on purpose").empty());

  // No more updates, and stop() has nothing to stop.
  p.trigger();
  // The trigger above did nothing: there is still one update and one stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1, p.count("update"));
  EXPECT_FALSE(p.stop());
  EXPECT_EQ(1, p.count("stop"));

  // recover() cleans up; the component can be configured and run again.
  EXPECT_TRUE(p.recover());
  // recover() out of Exception ends in PreOperational, so configure is needed again before start.
  EXPECT_EQ(State::PreOperational, p.getTaskState());
  p.updateBehaviour = Hook::Ok;
  EXPECT_TRUE(p.configure());
  EXPECT_TRUE(p.start());
  p.trigger();
  EXPECT_TRUE(eventually([&] { return p.count("update") == 2; }));
  EXPECT_EQ(State::Running, p.getTaskState());
}

TEST(TaskStates, ThrowingExceptionHookIsFatal)
{
  Probe p;
  p.updateBehaviour = Hook::Throw;
  p.exceptionBehaviour = Hook::Throw;
  ASSERT_TRUE(p.start());
  p.trigger();
  ASSERT_TRUE(eventually([&] { return p.getTaskState() != State::Running; }));
  // When the exception hook throws as well, the state becomes FatalError, and from there neither
  // recover nor configure succeeds.
  EXPECT_EQ(State::FatalError, p.getTaskState());
  EXPECT_FALSE(p.recover());
  EXPECT_FALSE(p.configure());
}

TEST(TaskStates, RunTimeErrorRunsErrorHookUntilRecovered)
{
  Probe p;
  // Calling error() inside the update hook puts the component into run-time error while it keeps
  // running.
  p.onUpdate = [&] { p.error(); };
  ASSERT_TRUE(p.start());
  p.trigger();
  ASSERT_TRUE(eventually([&] { return p.inRunTimeError(); }));
  EXPECT_TRUE(p.isRunning());
  p.trigger();
  // In run-time error a trigger runs the error hook instead of the update hook, so the update
  // count stays at 1.
  ASSERT_TRUE(eventually([&] { return p.count("error") == 1; }));
  EXPECT_EQ(1, p.count("update"));
  p.onUpdate = nullptr;
  // recover() leaves run-time error for Running, and the next trigger runs the update hook again.
  EXPECT_TRUE(p.recover());
  p.trigger();
  ASSERT_TRUE(eventually([&] { return p.count("update") == 2; }));
  EXPECT_EQ(State::Running, p.getTaskState());
  EXPECT_TRUE(p.stop());
}
