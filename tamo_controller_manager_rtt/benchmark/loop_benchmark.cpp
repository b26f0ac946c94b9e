// Cost of one control cycle (hardware read, controller update, hardware
// write) on the sample robot, on the sample robot with every actuator on the
// sample Strenda plug-ins that move their values through the drivers' shared
// memory ("sample, moving"), and on a robot of 40 reducer joints, as a
// multiple of a baseline that moves values through shared-memory robot
// variables in the same run (five rounds of cycle and baseline in turn; the
// medians, and the ratios' range over the rounds): for the moving
// sample robot the values its cycle moves, in their types (three float32
// states in and three commands out per actuator, the IMU's and the
// force-torque sensor's fields and variables); for the others three float64
// states in and three commands out per joint. For the moving sample robot the
// cycle's parts follow (medians of five runs), each beside a baseline of its
// own: the actuators (their reads and writes) beside the same values through
// shared memory; the transmissions (all four propagations) beside the sines
// and cosines of the poses they map; the sensors beside their values through
// shared memory; the publishers (the four offers of a cycle, on publishers of
// the same classes laid out for the robot) beside a try-lock and a copy of
// the values they are offered. The data change every cycle: before each
// cycle (and each run of a baseline, the same stores) a new pose goes into
// the joint-angle fields the drivers measure, from a sequence that comes
// round again only after 1000 poses, so that the pushrod maps meet a pose
// they have not met in the last two; the transmissions' part gets the same
// poses in its actuators' positions. Then the loop period of the deployed loop
// (timer and controller-manager component) at 500 Hz and 1 kHz: p50, p99 and
// max deviation from the nominal period. Starts its own ROS master and
// QLXCore. Not run by ctest.
//
//   loop_benchmark [--seconds=N] [google benchmark flags]
#include "loop_benchmark.h"

#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace loop_benchmark;

int main(int argc, char** argv)
{
  double seconds = 3.0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
  {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0)
      seconds = std::atof(argv[i] + 10);
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  test_support::QlxCore core;
  test_support::processRosMaster("loop_benchmark");
  ros::AsyncSpinner spinner(1);
  spinner.start();

  const RobotCase* moving = setUpRobots();
  if (moving)
    countParts(*moving);
  registerCycles(moving);
  if (moving)
    registerParts(*moving);
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  printCycles(reporter, moving);
  if (moving)
    printParts(reporter);

  if (!g_robots.empty())
  {
    std::printf("loop period on the %s robot:\n", g_robots.front().name.c_str());
    ros::param::set("robot_description", g_robots.front().urdf);
    for (double rate : { 500.0, 1000.0 })
      measurePeriods(rate, seconds);
  }
  releaseSharedFields();
  g_poses.clear();
  spinner.stop();
  ros::shutdown();
  return 0;
}
