// A controller manager in a process of its own, for the spawner's tests: the
// test robot under a control loop, its services answered until the node is
// shut down (SIGINT) or the process killed.

#include <gtest/gtest.h>

#include "test_robot.h"

int main(int argc, char** argv)
{
  ros::init(argc, argv, "controller_manager_host");
  ros::NodeHandle nh;
  cm_test::TestRobot robot;
  controller_manager::ControllerManager cm(&robot);
  cm_test::ControlLoop loop(cm);
  ros::spin();
  return 0;
}
