// The transmission_primer program, run as a child process against a real
// QLXCore and a real ROS master.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ros/master.h>
#include <ros/ros.h>

#include <test_support/free_port.h>
#include <test_support/logger_services.h>
#include <test_support/primer_fields.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

using test_support::PrimerFields;
using test_support::PrimerLimb;
using test_support::primerLimbPaths;

namespace
{
using test_support::readFile;
const std::vector<std::string> kAllLimbs = { "/right_leg/ankle", "/left_leg/ankle", "/trunk", "/right_arm/talvex1",
                                             "/left_arm/talvex1" };

// Overwrites the shared /robot_description parameter that the child program reads. The parameter
// outlives a single case on the same master, so each case sets or deletes it again before running
// the program.
void describe(const std::vector<std::string>& nodes)
{
  ros::param::set("/robot_description", test_support::primerDescription(nodes));
}

// Both offset value fields of the limb must still equal the kUntouched sentinel, compared exactly,
// so any written value other than the sentinel counts as touched. Callers that may face a missing
// field check fields.has first.
bool untouched(PrimerFields& fields, PrimerLimb limb)
{
  const auto p = primerLimbPaths(limb);
  return fields.getFloat(p.leftValue) == PrimerFields::kUntouched &&
         fields.getFloat(p.rightValue) == PrimerFields::kUntouched;
}

// A failed master query counts as not registered rather than failing the test. The match is exact,
// so the fully resolved name such as /transmission_primer must be given.
bool nodeRegistered(const std::string& name)
{
  std::vector<std::string> nodes;
  if (!ros::master::getNodes(nodes))
    return false;
  for (const auto& n : nodes)
    if (n == name)
      return true;
  return false;
}

// A stop says so at information level, and nothing at error level but
// roscpp's retries of a master that is not there.
void expectQuietStop(const std::string& output, int sig)
{
  // The text must match the program's wording character for character; any signal other than
  // SIGINT is expected to be reported as SIGTERM.
  const std::string stopped =
      std::string("Stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + "; limbs not written yet are not primed.";
  std::istringstream lines(output);
  std::string line;
  bool said = false;
  // Every line is checked: the stop line must carry the INFO tag, and every line that lacks
  // "Failed to contact master" must carry neither ERROR nor FATAL. roscpp's master-retry lines are
  // exempt even when logged at error level.
  while (std::getline(lines, line))
  {
    if (line.find(stopped) != std::string::npos)
    {
      said = true;
      EXPECT_NE(line.find("[ INFO]"), std::string::npos) << line;
    }
    if (line.find("Failed to contact master") == std::string::npos)
    {
      EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
      EXPECT_EQ(line.find("[FATAL]"), std::string::npos) << line;
    }
  }
  // The stop line must appear at least once; no match at all fails the check with the whole output
  // shown.
  EXPECT_TRUE(said) << output;
}

}  // namespace

TEST(TransmissionPrimerProgram, PrimesEveryLimbAndIgnoresItsArguments)
{
  test_support::processRosMaster("primer_program_test");
  test_support::QlxCore core;
  PrimerFields fields(core.uri());
  struct Pose
  {
    PrimerLimb limb;
    float roll, pitch;
  };
  // Each limb gets its own roll and pitch, so a value written to the wrong limb's fields would not
  // match that limb's expected pair.
  const Pose poses[] = { { PrimerLimb::RightAnkle, 0.05f, -0.1f },
                         { PrimerLimb::LeftAnkle, -0.2f, 0.15f },
                         { PrimerLimb::Torso, 0.1f, 0.2f },
                         { PrimerLimb::RightWrist, -0.3f, 0.1f },
                         { PrimerLimb::LeftWrist, 0.25f, 0.05f } };
  std::vector<std::string> modes;
  for (const auto& pose : poses)
  {
    fields.createLimb(pose.limb, pose.roll, pose.pitch);
    const auto p = primerLimbPaths(pose.limb);
    // A limb whose leftMode path is empty has no mode words to pulse and adds nothing here. The
    // right mode is inserted before the left, which is the order the pulses are expected in.
    if (!p.leftMode.empty())
      modes.insert(modes.end(), { p.rightMode, p.leftMode });
  }
  // The full description goes in the default parameter, while the command line below remaps to
  // /elsewhere; the test expects every limb primed from the default one.
  describe(kAllLimbs);
  // A remapping of the description to a robot without limbs changes nothing.
  ros::param::set("/elsewhere", test_support::primerDescription({ "/head" }));

  test_support::TempDir dir("primer-program");
  const std::string output = dir.path() + "/output";
  // The watcher starts before the child, so it cannot miss the first pulse.
  test_support::ModeWordWatcher watcher(fields, modes);
  // Remapping, name and namespace arguments plus unknown options are passed. The test expects all
  // of them to be ignored: the program still exits 0 and registers as /transmission_primer.
  test_support::ChildProcess child(
      { PRIMER_PROGRAM, "robot_description:=/elsewhere", "__name:=renamed", "__ns:=/other", "--rate", "7", "extra" },
      output);
  bool sawNode = false;
  // The node is only registered while the child runs, so the master is polled every 20 ms during
  // the run. sawNode stays true once seen.
  while (child.running())
  {
    sawNode = sawNode || nodeRegistered("/transmission_primer");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stopping the watcher after the child ends fixes the pulse record before it is compared.
  watcher.stop();
  // WEXITSTATUS only has meaning when the child exited normally, so a signal death stops the test
  // here, printing the captured output.
  ASSERT_TRUE(WIFEXITED(child.status())) << readFile(output);
  EXPECT_EQ(WEXITSTATUS(child.status()), 0) << readFile(output);
  EXPECT_TRUE(sawNode) << "the node is named transmission_primer whatever the command line says";

  for (const auto& pose : poses)
  {
    const auto p = primerLimbPaths(pose.limb);
    // The expected pair is derived from the same roll and pitch given to createLimb; the
    // comparison below is exact float equality.
    const auto expected = test_support::primerExpectedValues(pose.limb, pose.roll, pose.pitch);
    EXPECT_EQ(fields.getFloat(p.leftValue), expected.first) << p.leftValue;
    EXPECT_EQ(fields.getFloat(p.rightValue), expected.second) << p.rightValue;
  }
  EXPECT_EQ(watcher.pulses(), modes) << "right ankle, left ankle, torso; right actuator first";
  // A count of 1 expects the pulses to be one at a time, never overlapping.
  EXPECT_EQ(watcher.mostAtOnce(), 1u);
  // Each mode word must be back at 0 after its pulse.
  for (const auto& mode : modes)
    EXPECT_EQ(fields.getWord(mode), 0u) << mode;
}

TEST(TransmissionPrimerProgram, ExitsWithAFailureStatusWhereALimbIsNotPrimed)
{
  test_support::processRosMaster("primer_program_test");
  struct Case
  {
    std::string name;
    std::function<void(PrimerFields&)> setUp;  // fields, then the description parameter
    int exitCode;
    std::string says;
    std::vector<PrimerLimb> primed;
    std::vector<PrimerLimb> notPrimed;
  };
  const auto rightWrist = primerLimbPaths(PrimerLimb::RightWrist);
  const auto leftAnkle = primerLimbPaths(PrimerLimb::LeftAnkle);
  const auto torso = primerLimbPaths(PrimerLimb::Torso);
  // Shared by the two status-0 cases, which print a message and exit 0 even though nothing is
  // primed.
  const std::string kNothingPrimed =
      "Nothing is primed: no transmission of the robot description /robot_description has an actuator whose node "
      "names an ankle";
  // Each setUp creates the fields first and then sets or deletes the description parameter,
  // matching the comment on setUp.
  const Case cases[] = {
    { "no description",
      [](PrimerFields& f) {
        f.createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
        // Deleting the parameter leaves no description text at all; later cases restore one
        // through describe or ros::param::set.
        ros::param::del("/robot_description");
      },
      1,
      "No robot description text in the parameter /robot_description",
      {},
      { PrimerLimb::Torso } },
    { "description does not parse",
      [](PrimerFields& f) {
        f.createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
        ros::param::set("/robot_description", std::string("<robot><transmission"));
      },
      1,
      "does not parse; no limb can be primed",
      {},
      { PrimerLimb::Torso } },
    { "a joint angle sensor missing",
      [&](PrimerFields& f) {
        // Leaving out the right wrist's pitch field leaves that limb without one sensor. The torso
        // is still expected to be primed, so one limb's failure does not stop the others.
        f.createLimbExcept(PrimerLimb::RightWrist, 0.1f, 0.1f, rightWrist.pitch);
        f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
        describe({ "/right_arm/talvex1", "/trunk" });
      },
      1,
      "Not primed: right wrist.",
      { PrimerLimb::Torso },
      { PrimerLimb::RightWrist } },
    { "an offset-mode word missing",
      [&](PrimerFields& f) {
        f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
        // Missing the left ankle's right mode word makes the program abandon everything. The
        // torso, though set up fully, is expected unprimed too.
        f.createLimbExcept(PrimerLimb::LeftAnkle, 0.1f, 0.1f, leftAnkle.rightMode);
        describe({ "/trunk", "/left_leg/ankle" });
      },
      1,
      "Nothing was primed: Exception encountered while getting QLX resources for ankle actuator(s).",
      {},
      { PrimerLimb::Torso, PrimerLimb::LeftAnkle } },
    { "an offset declared float64",
      [&](PrimerFields& f) {
        f.createLimbExcept(PrimerLimb::Torso, 0.1f, 0.0f, torso.leftValue);
        // The left offset is re-created as float64 of 8 bytes. Both limb lists are empty, so only
        // the exit code and the message are checked.
        f.create(torso.leftValue, "float64", 8);
        describe({ "/trunk" });
      },
      1,
      torso.leftValue + " is declared float64 of 8 bytes",
      {},
      {} },
    { "a pose out of reach",
      [](PrimerFields& f) {
        // Roll -1.8 and pitch 2.25 are expected to be rejected for the right ankle, while the
        // torso beside it is still primed.
        f.createLimb(PrimerLimb::RightAnkle, -1.8f, 2.25f);
        f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
        describe({ "/right_leg/ankle", "/trunk" });
      },
      1,
      "Not primed: right ankle.",
      { PrimerLimb::Torso },
      { PrimerLimb::RightAnkle } },
    { "a joint role the primer does not know",
      [](PrimerFields& f) {
        // The left ankle's pitch of 0.8 rad lies beyond its joint's 0.6 rad,
        // which the primer cannot check on a joint of role yaw.
        f.createLimb(PrimerLimb::LeftAnkle, 0.0f, 0.8f);
        f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
        // The left ankle's joints carry a role and lower and upper limits; the torso's joints give
        // only a name and a role.
        ros::param::set(
            "/robot_description",
            test_support::primerDescriptionWithJoints(
                { { "/left_leg/ankle",
                    { { "left_ankle_pitch", "yaw", -0.9, 0.6 }, { "left_ankle_roll", "roll", -0.4, 0.4 } } },
                  { "/trunk", { { "torso_roll", "roll" }, { "torso_pitch", "pitch" } } } }));
      },
      1,
      "Not priming the left ankle: transmission t0 gives joint left_ankle_pitch the role yaw",
      { PrimerLimb::Torso },
      { PrimerLimb::LeftAnkle } },
    // Status 0, with a warning.
    { "no pushrod limb in the description",
      [](PrimerFields& f) {
        f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
        describe({ "/head", "/right_leg/knee" });
      },
      0,
      kNothingPrimed,
      {},
      { PrimerLimb::Torso } },
    { "no transmission in the description",
      [](PrimerFields& f) {
        f.createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
        ros::param::set("/robot_description", std::string("<robot name=\"plain\"><link name=\"base\"/></robot>"));
      },
      0,
      kNothingPrimed,
      {},
      { PrimerLimb::Torso } },
  };
  // Each case gets a fresh QlxCore and fields, but all cases share the one master started above,
  // so the parameter set by the previous case is present until setUp replaces it.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    test_support::QlxCore core;
    PrimerFields fields(core.uri());
    c.setUp(fields);
    // The program runs with no arguments and a time limit of 60.0. Its exit code and stderr are
    // checked against the case.
    const auto result = test_support::run({ PRIMER_PROGRAM }, 60.0);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    for (PrimerLimb limb : c.primed)
      EXPECT_FALSE(untouched(fields, limb));
    for (PrimerLimb limb : c.notPrimed)
    {
      // untouched is only applied where the limb's left offset field exists, so a limb without
      // that field is skipped.
      if (fields.has(primerLimbPaths(limb).leftValue))
      {
        EXPECT_TRUE(untouched(fields, limb));
      }
    }
  }
}

TEST(TransmissionPrimerProgram, ExitsWithAFailureStatusWhenTheCoreIsNotRunning)
{
  test_support::processRosMaster("primer_program_test");
  describe(kAllLimbs);
  // The URI points at a port from freePort where no QLXCore is started. The program must report it
  // by this exact address and exit 1.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::freePort());
  ::setenv("QLX_CORE_URI", nowhere.c_str(), 1);
  const auto result = test_support::run({ PRIMER_PROGRAM }, 60.0);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(
      result.err.find("QLXCore is not running! Start QLXCore, then restart. (No QLXCore answers at " + nowhere + ".)"),
      std::string::npos)
      << result.err;
}

TEST(TransmissionPrimerProgram, ASignalDuringAPulseEndsTheRunWithTheWordsBackAtZero)
{
  test_support::processRosMaster("primer_program_test");
  for (int sig : { SIGINT, SIGTERM })
  {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    test_support::QlxCore core;
    PrimerFields fields(core.uri());
    // Three limbs are created: the right ankle, then the left ankle, then the torso. Only the
    // first is expected to be written before the stop.
    for (PrimerLimb limb : { PrimerLimb::RightAnkle, PrimerLimb::LeftAnkle, PrimerLimb::Torso })
      fields.createLimb(limb, 0.1f, 0.1f);
    describe({ "/right_leg/ankle", "/left_leg/ankle", "/trunk" });
    const auto rightAnkle = primerLimbPaths(PrimerLimb::RightAnkle);
    std::vector<std::string> modes;
    for (PrimerLimb limb : { PrimerLimb::RightAnkle, PrimerLimb::LeftAnkle, PrimerLimb::Torso })
    {
      const auto p = primerLimbPaths(limb);
      modes.insert(modes.end(), { p.rightMode, p.leftMode });
    }

    test_support::TempDir dir("primer-signal");
    test_support::ModeWordWatcher watcher(fields, modes);
    test_support::ChildProcess child({ PRIMER_PROGRAM }, dir.path() + "/output");
    // Polling every 200 µs until the first pulse is seen lands the signal while the right ankle is
    // being written.
    while (child.running() && !watcher.sawPulse())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    child.signal(sig);
    // Waits up to 30.0 for the child; a child still running then fails the test.
    ASSERT_TRUE(child.wait(30.0));
    watcher.stop();
    const std::string output = readFile(dir.path() + "/output");
    ASSERT_TRUE(WIFEXITED(child.status())) << output;
    EXPECT_EQ(WEXITSTATUS(child.status()), 0) << output;
    expectQuietStop(output, sig);

    // The right ankle, being written, was finished; nothing after it was started.
    EXPECT_EQ(watcher.pulses(), (std::vector<std::string>{ rightAnkle.rightMode, rightAnkle.leftMode }));
    // Even after the stop, every mode word must read 0.
    for (const auto& mode : modes)
      EXPECT_EQ(fields.getWord(mode), 0u) << mode;
    EXPECT_FALSE(untouched(fields, PrimerLimb::RightAnkle));
    EXPECT_TRUE(untouched(fields, PrimerLimb::LeftAnkle));
    EXPECT_TRUE(untouched(fields, PrimerLimb::Torso));
  }
}

// While it writes a limb, the primer answers the logger services of
// rqt_logger_level, and its run then ends as usual.
TEST(TransmissionPrimerProgram, AnswersTheLoggerServicesWhileItPrimes)
{
  test_support::processRosMaster("primer_program_test");
  test_support::QlxCore core;
  PrimerFields fields(core.uri());
  const std::vector<PrimerLimb> limbs = { PrimerLimb::RightAnkle, PrimerLimb::LeftAnkle, PrimerLimb::Torso };
  std::vector<std::string> modes;
  for (PrimerLimb limb : limbs)
  {
    fields.createLimb(limb, 0.1f, 0.1f);
    const auto p = primerLimbPaths(limb);
    modes.insert(modes.end(), { p.rightMode, p.leftMode });
  }
  describe({ "/right_leg/ankle", "/left_leg/ankle", "/trunk" });

  test_support::TempDir dir("primer-loggers");
  const std::string output = dir.path() + "/output";
  test_support::ModeWordWatcher watcher(fields, modes);
  test_support::ChildProcess child({ PRIMER_PROGRAM }, output);
  // Waits for the first pulse so that the logger calls land while a limb is being written.
  while (child.running() && !watcher.sawPulse())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  // An empty string from useLoggerServices is expected; any other text fails the test, printed
  // with the program's output.
  EXPECT_EQ("", test_support::useLoggerServices("/transmission_primer")) << readFile(output);
  // The torso is the last limb written, so its still holding the sentinel shows the calls were
  // answered before the run finished.
  EXPECT_TRUE(untouched(fields, PrimerLimb::Torso)) << "the calls came after the limbs were written";
  ASSERT_TRUE(child.wait(30.0));
  watcher.stop();
  ASSERT_TRUE(WIFEXITED(child.status())) << readFile(output);
  EXPECT_EQ(WEXITSTATUS(child.status()), 0) << readFile(output);
  for (PrimerLimb limb : limbs)
    EXPECT_FALSE(untouched(fields, limb));
}

// Calls that come from before the primer starts, and while it ends, leave
// its runs whole: each primes and ends with status 0.
TEST(TransmissionPrimerProgram, LoggerCallsFromItsFirstMomentLeaveTheRunWhole)
{
  test_support::processRosMaster("primer_program_test");
  describe({ "/trunk" });
  // The poller exists before the first run and across all six, so its calls can reach the program
  // from the moment it starts and while it ends.
  test_support::LoggerPoller poller("/transmission_primer");
  // Six rounds, each with a new core and a torso-only description, check that the calls never
  // break a run.
  for (int round = 0; round < 6; ++round)
  {
    SCOPED_TRACE(round);
    test_support::QlxCore core;
    PrimerFields fields(core.uri());
    fields.createLimb(PrimerLimb::Torso, 0.1f, 0.1f);
    const auto result = test_support::run({ PRIMER_PROGRAM }, 60.0);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(untouched(fields, PrimerLimb::Torso)) << result.err;
  }
  // At least one call must have been answered across all rounds, or the rounds proved nothing
  // about the calls.
  EXPECT_GT(poller.answered(), 0);
}

// While the node waits for a ROS master that is not there, a stop ends the
// run with status 0; nothing is primed.
TEST(TransmissionPrimerProgram, AStopWhileWaitingForTheMasterEndsTheRunWithStatusZero)
{
  // The old value is kept so it can be put back after the loop; an unset variable is kept as an
  // empty string.
  const std::string master = std::getenv("ROS_MASTER_URI") ? std::getenv("ROS_MASTER_URI") : "";
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  for (int sig : { SIGINT, SIGTERM })
  {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    test_support::QlxCore core;
    PrimerFields fields(core.uri());
    fields.createLimb(PrimerLimb::Torso, 0.1f, 0.1f);
    test_support::TempDir dir("primer-no-master");
    const std::string out = dir.path() + "/output";
    test_support::ChildProcess child({ PRIMER_PROGRAM }, out);
    // Reading the output file every 1 ms until roscpp's master-contact failure appears ensures the
    // node is waiting for the master when the signal arrives.
    while (child.running() && readFile(out).find("Failed to contact master") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child.signal(sig);
    ASSERT_TRUE(child.wait(30.0));
    const std::string output = readFile(out);
    ASSERT_TRUE(WIFEXITED(child.status())) << output;
    EXPECT_EQ(WEXITSTATUS(child.status()), 0) << output;
    expectQuietStop(output, sig);
    // The stop came before any master answered, so the torso must keep its sentinel.
    EXPECT_TRUE(untouched(fields, PrimerLimb::Torso));
  }
  ::setenv("ROS_MASTER_URI", master.c_str(), 1);
}

TEST(TransmissionPrimerProgram, HelpNeedsNoMasterAndNoCore)
{
  ::setenv("ROS_MASTER_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  ::setenv("QLX_CORE_URI", ("http://127.0.0.1:" + std::to_string(test_support::freePort())).c_str(), 1);
  // Both URIs point at ports from freePort with nothing started there, so --help must succeed
  // without a master or a core.
  const auto result = test_support::run({ PRIMER_PROGRAM, "--help" }, 30.0);
  EXPECT_EQ(result.exitCode, 0);
  // rfind with position 0 only matches at the start, so this checks that stdout begins with the
  // usage line.
  EXPECT_EQ(result.out.rfind("Usage: transmission_primer\n", 0), 0u) << result.out;
  // roscpp's own logger listing goes through tamo_logger_services'.
  EXPECT_EQ("libtamo_logger_services.so", test_support::loggerListingLibrary(PRIMER_PROGRAM));
}
