/*
 * Tests RosOrocosTimer on a simulated ROS clock that the test publishes on /clock itself. Timer 0
 * is connected to Counter's event port, and the test counts events as simulated time is stepped up
 * to and past deadlines. It also checks that a jump over two deadlines yields a single event. A
 * second test checks that configure fails, with a log message, when ROS time is not available.
 */
#include <test_support/eventually.h>
#include <ocl/DeploymentComponent.hpp>
#include <rosgraph_msgs/Clock.h>
#include <ros/ros.h>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <test_support/log_capture.h>
#include <test_support/ros_master.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Counter counts update runs; each event on in triggers one.
class Counter : public RTT::TaskContext
{
public:
  Counter() : RTT::TaskContext("counter") { addEventPort("in", in_); }
  ~Counter() override { stop(); }
  std::atomic<int> runs{ 0 };
  RTT::InputPort<int> in_;

protected:
  void updateHook() override { ++runs; }
};

using test_support::eventually;

// Publishes a simulated time on /clock until this process's ROS time shows it.
void setSimTime(ros::Publisher& clock, double t)
{
  rosgraph_msgs::Clock msg;
  msg.clock = ros::Time(t);
  ASSERT_TRUE(eventually([&] {
    clock.publish(msg);
    // The message is published again on every poll because a message sent before the subscription
    // connects is lost.
    return ros::Time::now() == msg.clock;
  })) << "ROS time did not follow /clock to "
      << t;
}

bool settlesAt(const Counter& c, int n)
{
  // settlesAt waits for at least n runs, ignoring the wait's own result, then waits 30 ms more so
  // an extra run would show; it is true only for exactly n.
  eventually([&] { return c.runs.load() >= n; }, 2.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return c.runs.load() == n;
}
}  // namespace

TEST(RosOrocosTimer, FiresOnSimulatedTimeFromClock)
{
  test_support::processRosMaster("rtt_ros_timer_test");
  // The parameter is set before the NodeHandle is made, and the assertion that follows checks it
  // took effect.
  ros::param::set("/use_sim_time", true);
  ros::NodeHandle nh;
  ASSERT_TRUE(ros::Time::isSimTime());
  ros::Publisher clock = nh.advertise<rosgraph_msgs::Clock>("/clock", 1);
  setSimTime(clock, 1.0);

  OCL::DeploymentComponent d;
  ASSERT_TRUE(d.import("rtt_ros"));
  ASSERT_TRUE(d.loadComponent("orocos_timer", "RosOrocosTimer"));
  RTT::TaskContext* timer = d.getPeer("orocos_timer");
  Counter counter;
  ASSERT_TRUE(timer->getPort("timer_0")->connectTo(&counter.in_));
  ASSERT_TRUE(d.setActivity("orocos_timer", 0.0, 99, ORO_SCHED_RT));
  ASSERT_TRUE(timer->configure());
  ASSERT_TRUE(timer->start());
  ASSERT_TRUE(counter.start());

  RTT::OperationCaller<void(int, double)> startTimer(timer->provides()->getOperation("startTimer"), nullptr);
  ASSERT_TRUE(startTimer.ready());
  {
    test_support::LogCapture log;
    // A zero period and a negative period are each refused with one log message, so two messages
    // in all.
    startTimer(0, 0.0);
    startTimer(0, -0.1);
    EXPECT_EQ(2u, log.matching("the period must be finite and positive").size());
  }
  startTimer(0, 0.1);  // deadlines 1.1, 1.2, ...

  setSimTime(clock, 1.05);
  EXPECT_TRUE(settlesAt(counter, 0)) << "wall time passes, simulated time has not reached the deadline";
  setSimTime(clock, 1.1);
  EXPECT_TRUE(settlesAt(counter, 1)) << "fires at the deadline";
  setSimTime(clock, 1.35);
  // Going from 1.1 to 1.35 passes the deadlines 1.2 and 1.3, yet only one event results.
  EXPECT_TRUE(settlesAt(counter, 2)) << "one event after a jump over two deadlines";
  setSimTime(clock, 1.39);
  // At 1.39 no event follows, because the next deadline stays on the 0.1 grid at 1.4.
  EXPECT_TRUE(settlesAt(counter, 2));
  setSimTime(clock, 1.4);
  EXPECT_TRUE(settlesAt(counter, 3));
  EXPECT_TRUE(d.kickOutAll());
}

TEST(RosOrocosTimer, ConfigureFailsWithoutRosTime)
{
  OCL::DeploymentComponent d;
  ASSERT_TRUE(d.import("rtt_ros"));
  ASSERT_TRUE(d.loadComponent("orocos_timer", "RosOrocosTimer"));
  test_support::LogCapture log;
  // configure reads ROS time, and its failure must be logged.
  EXPECT_FALSE(d.getPeer("orocos_timer")->configure());
  EXPECT_FALSE(log.matching("ROS time is not available").empty());
}
