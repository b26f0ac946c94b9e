// The component's own heart beat across the int32 wrap: this program builds
// the component from its source with the count starting just below the
// largest int32 and with signed overflow trapping, so a plain increment
// aborts the run.
#include "../src/TamoControllerManager.h"
#include "test_robot.h"

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <test_support/eventually.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <cstdint>
#include <limits>

TEST(ComponentHeartBeat, WrapsFromTheLargestInt32ToTheSmallest)
{
  static_assert(TAMO_CM_FIRST_HEART_BEAT == std::numeric_limits<std::int32_t>::max() - 2,
                "the build starts the count two beats below the wrap");
  test_support::processRosMaster("heart_beat_wrap_test");
  test_support::QlxCore core;
  ros::param::set("robot_description", loop_test::reducerRobot(1));

  tamo_controller_manager::TamoControllerManager component("wrap");
  RTT::OutputPort<int> trigger("timer_0");
  RTT::InputPort<int> beats("beats");
  ASSERT_TRUE(trigger.connectTo(component.getPort("triggerPort")));
  ASSERT_TRUE(beats.connectTo(component.getPort("conManHeartBeat")));
  ASSERT_TRUE(component.configure());
  ASSERT_TRUE(component.start());

  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  for (std::int32_t expected : { kMax - 1, kMax, kMin, kMin + 1 })
  {
    int beat = 0;
    trigger.write(0);
    ASSERT_TRUE(test_support::eventually([&] { return beats.read(beat, false) == RTT::NewData; }));
    EXPECT_EQ(expected, beat);
  }
  ASSERT_TRUE(component.stop());
}
