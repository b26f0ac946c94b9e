#ifndef TAMO_CONTROLLER_MANAGER_RTT_TEST_LOOP_EXEC_RUN_FIXTURE_H
#define TAMO_CONTROLLER_MANAGER_RTT_TEST_LOOP_EXEC_RUN_FIXTURE_H

// loop_exec running the robot: the program as a child process against a real
// ROS master and a real QLXCore, on a robot of four reducer joints; what it
// publishes, and a simulator's clock played here.
#include "loop_exec_fixture.h"
#include "test_robot.h"

#include <test_support/eventually.h>
#include <test_support/process.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <ros/ros.h>
#include <rosgraph_msgs/Clock.h>
#include <std_msgs/Float64.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loop_exec_test
{
using Clock = std::chrono::steady_clock;

template <class P>
bool eventually(P pred, double seconds = 10.0)
{
  return test_support::eventually(pred, seconds);
}

using test_support::readFile;

// The periods on "rtt_rate" with the time each arrived.
class RateListener
{
public:
  RateListener()
  {
    ros::NodeHandle nh;
    sub_ = nh.subscribe<std_msgs::Float64>("/rtt_rate", 1000, [this](const std_msgs::Float64::ConstPtr& m) {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(m->data);
      last_ = Clock::now();
    });
  }
  std::vector<double> values() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  Clock::time_point last() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<double> values_;
  Clock::time_point last_;
  ros::Subscriber sub_;
};

// Waits until "rtt_rate" carries more periods than it did.
inline bool cyclesOn(const RateListener& rate, std::size_t more = 50)
{
  const std::size_t seen = rate.values().size();
  return eventually([&] { return rate.values().size() >= seen + more; });
}

// Plays a simulator's clock: publishes /clock, 1 ms of simulated time per
// millisecond of wall-clock time, until held (a simulator stopped, killed or
// paused publishes nothing).
class SimulatedClock
{
public:
  SimulatedClock()
    : publisher_(ros::NodeHandle().advertise<rosgraph_msgs::Clock>("/clock", 10)), thread_([this] { run(); })
  {
  }
  ~SimulatedClock()
  {
    quit_ = true;
    thread_.join();
  }
  SimulatedClock(const SimulatedClock&) = delete;
  SimulatedClock& operator=(const SimulatedClock&) = delete;

  void hold(bool held) { held_ = held; }

private:
  void run()
  {
    rosgraph_msgs::Clock tick;
    tick.clock = ros::Time(1.0);
    while (!quit_)
    {
      if (!held_)
      {
        tick.clock += ros::Duration(0.001);
        publisher_.publish(tick);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ros::Publisher publisher_;
  std::atomic<bool> quit_{ false };
  std::atomic<bool> held_{ false };
  std::thread thread_;
};

class LoopExecRun : public ::testing::Test
{
protected:
  void SetUp() override
  {
    test_support::processRosMaster("loop_exec_run_test");
    spinner_ = std::make_unique<ros::AsyncSpinner>(1);
    spinner_->start();
    ros::param::set("/robot_description", loop_test::reducerRobot(4));
  }
  void TearDown() override
  {
    ros::param::del("/use_sim_time");
    spinner_->stop();
  }

  test_support::ChildProcess start(const std::vector<std::string>& args)
  {
    std::vector<std::string> argv{ program() };
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::ChildProcess(argv, output());
  }
  std::string output() const { return logs_.path() + "/loop_exec.log"; }

  // loop_exec --sim at 200 Hz (on the wall clock), once it has cycled 50
  // times. In simulation the process maps the step trigger, which a stopped
  // or restarted core removes (the test robot's actuators map nothing).
  test_support::ChildProcess startCyclingSimLoop()
  {
    RateListener rate;
    auto loop = start({ "--sim", "--rate", "200" });
    EXPECT_TRUE(eventually([&] { return rate.values().size() >= 50; })) << readFile(output());
    return loop;
  }

  test_support::QlxCore core_;
  test_support::TempDir logs_{ "loop-exec-run" };
  std::unique_ptr<ros::AsyncSpinner> spinner_;
};

}  // namespace loop_exec_test

#endif
