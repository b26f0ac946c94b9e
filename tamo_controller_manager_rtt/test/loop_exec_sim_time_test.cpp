// loop_exec and simulated time: a simulator whose clock stands still (with
// its core lost meanwhile, or not), and a "/use_sim_time" left true with no
// simulator.
#include "loop_exec_run_fixture.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace loop_exec_test
{
namespace
{
// In simulation, with a simulator whose clock stands still: the core lost
// under the loop still ends it within a few seconds (one of them waiting for
// a stop request that does not come), with its failure status and the cause
// (its supervision waits on the wall clock, not on simulated time).
TEST_F(LoopExecRun, ALostCoreEndsTheSimulatedLoopWhileSimulatedTimeStandsStill)
{
  ros::param::set("/use_sim_time", true);
  SimulatedClock clock;
  RateListener rate;
  auto loop = start({ "--sim", "--rate", "200" });
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());
  clock.hold(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  core_.stop(SIGTERM);
  const auto lost = Clock::now();
  ASSERT_TRUE(loop.wait(20.0)) << "the loop runs on: " << readFile(output());
  const double took = std::chrono::duration<double>(Clock::now() - lost).count();
  ASSERT_TRUE(WIFEXITED(loop.status()));
  EXPECT_EQ(2, WEXITSTATUS(loop.status()));
  const std::string log = readFile(output());
  EXPECT_NE(std::string::npos, log.find("Shared memory is no longer served: ")) << log;
  EXPECT_NE(std::string::npos,
            log.find(logLine("The controller manager left the Running state (now Exception): exiting with status 2.")))
      << log;
  EXPECT_LT(took, 3.0) << "the loop ends within a few seconds of the core's loss";
}

// In simulation, a simulator that stops (killed, or paused) is reported once
// after three seconds of wall-clock time without simulated time, and again
// when its time moves; the loop runs on meanwhile and stops on request.
TEST_F(LoopExecRun, SimulatedTimeThatStandsStillIsReportedAndTheLoopRunsOn)
{
  ros::param::set("/use_sim_time", true);
  SimulatedClock clock;
  RateListener rate;
  auto loop = start({ "--sim", "--rate", "200" });
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());

  const std::string stood = warningStart("Simulated time has not advanced for 3 s of wall-clock time (it stands at ");
  const std::string cause =
      "): the simulator stopped or is paused. The control loop keeps running and cycles again "
      "when simulated time moves.\n";
  EXPECT_EQ(std::string::npos, readFile(output()).find(stood));
  clock.hold(true);
  ASSERT_TRUE(eventually([&] { return readFile(output()).find(stood) != std::string::npos; }, 15.0))
      << readFile(output());
  EXPECT_NE(std::string::npos, readFile(output()).find(cause)) << readFile(output());
  EXPECT_TRUE(loop.running());
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const std::size_t cycles = rate.values().size();
  clock.hold(false);
  ASSERT_TRUE(eventually([&] {
    return readFile(output()).find(warningStart("Simulated time moves again (now ")) != std::string::npos;
  })) << readFile(output());
  EXPECT_TRUE(eventually([&] { return rate.values().size() > cycles + 50; })) << "the loop cycles again";

  const std::string log = readFile(output());
  EXPECT_EQ(log.find(stood), log.rfind(stood)) << "warned once: " << log;
  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0)) << readFile(output());
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
}

// "/use_sim_time" left true by an earlier simulation, and no simulator: the
// robot's loop warns, runs, serves its controller manager's services (a
// spawner loads and starts a controller) and stops on request.
TEST_F(LoopExecRun, AStaleUseSimTimeIsReportedAndTheLoopServesItsServices)
{
  ros::param::set("/use_sim_time", true);
  RateListener rate;
  auto loop = start({});
  ASSERT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());
  EXPECT_NE(std::string::npos,
            readFile(output()).find(warningStart("The ROS parameter /use_sim_time is true, but loop_exec runs without "
                                                 "--sim: ROS time in this process follows /clock")))
      << readFile(output());

  ros::param::set("/sine/type", "controller_interface_test_plugins/SinePositionController");
  ros::param::set("/sine/joints", std::vector<std::string>{ "joint_0" });
  ros::param::set("/sine/amplitude", 0.2);
  ros::param::set("/sine/frequency", 2.0);
  auto spawned = test_support::run({ SPAWNER, "--timeout", "10", "sine" }, 30.0);
  ros::param::del("/sine");
  EXPECT_EQ(0, spawned.exitCode) << spawned.err << readFile(output());

  loop.signal(SIGINT);
  ASSERT_TRUE(loop.wait(10.0)) << readFile(output());
  EXPECT_EQ(0, WEXITSTATUS(loop.status())) << readFile(output());
}

}  // namespace
}  // namespace loop_exec_test
