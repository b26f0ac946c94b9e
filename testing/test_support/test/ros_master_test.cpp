/*
 * Checks RosMaster: parameters set and read through roscpp on the process-wide master, a master of
 * its own stopped and reaped on destruction, and two masters running at once on distinct ports.
 */
#include <test_support/ros_master.h>

#include <gtest/gtest.h>
#include <signal.h>

using test_support::RosMaster;

TEST(RosMaster, SetsAndReadsAParameterThroughRoscpp)
{
  // ros::init happens inside processRosMaster, so the NodeHandle must be made after this call.
  test_support::processRosMaster("ros_master_test");
  ros::NodeHandle nh;
  nh.setParam("/fixture/answer", 42);
  nh.setParam("/fixture/text", std::string("hello"));
  int answer = 0;
  std::string text;
  ASSERT_TRUE(nh.getParam("/fixture/answer", answer));
  ASSERT_TRUE(nh.getParam("/fixture/text", text));
  EXPECT_EQ(42, answer);
  EXPECT_EQ("hello", text);
  EXPECT_FALSE(nh.hasParam("/fixture/missing"));
}

TEST(RosMaster, StopsByPidAndLeavesNoProcess)
{
  pid_t pid = -1;
  int port = 0;
  {
    RosMaster master;
    pid = master.pid();
    port = master.port();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(master.running());
    EXPECT_TRUE(test_support::portAnswers(port));
    EXPECT_EQ(0, ::kill(pid, 0));
  }
  // Reaped: the PID no longer names a process of ours, and nothing listens.
  EXPECT_EQ(-1, ::kill(pid, 0));
  // ESRCH, unlike EPERM, means no process has this PID at all.
  EXPECT_EQ(ESRCH, errno);
  EXPECT_FALSE(test_support::portAnswers(port));
}

TEST(RosMaster, TwoMastersGetTheirOwnPorts)
{
  RosMaster a;
  RosMaster b;
  EXPECT_NE(a.port(), b.port());
  EXPECT_TRUE(a.running());
  EXPECT_TRUE(b.running());
}
