// One control cycle (read, the controller manager's update with a running
// controller, write) allocates nothing and waits for no lock once the first
// cycle has run.
#include "hardware_robot.h"

#include <controller_interface_test_plugins/sine_position_controller.h>
#include <controller_manager/controller_manager.h>

#include <test_support/allocation_counter.h>
#include <test_support/lock_counter.h>

#include <atomic>
#include <thread>

namespace tamo_hw_test
{
namespace
{
using test_support::AllocationCounter;
using test_support::LockCounter;

// The first block checks that the counters work at all: one deliberate allocation and one lock
// taken inside the scopes must each count exactly once, or the zeros at the end would prove
// nothing.
TEST_F(HardwareTest, ACycleAllocatesNothingAndWaitsForNoLockAfterTheFirst)
{
  AllocationCounter::reset();
  LockCounter::reset();
  {
    AllocationCounter::Scope allocations;
    LockCounter::Scope locks;
    std::mutex m;
    AllocationCounter::allocateOnce();
    std::lock_guard<std::mutex> lock(m);
  }
  ASSERT_EQ(AllocationCounter::allocations(), 1) << "the counters count";
  ASSERT_EQ(LockCounter::waitingLocks(), 1);

  // Plug-ins that keep quiet: journaling allocates.
  setJournaling(false);
  auto hardware = makeHardware();
  hardware->addImu("imu_b");
  hardware->addImu("imu_a");
  hardware->addForceTorque("ft");
  const std::string futek = "tamo_robot_interface/test_vorsa_futek";
  ASSERT_TRUE(initialize(*hardware, robotXml(gearXml("t1", "j1", kAllInterfaces, "a1", futek) +
                                             gearXml("t2", "j2", kAllInterfaces, "a2", futek) +
                                             gearXml("t3", "j3", kAllInterfaces, "a3", futek))));

  // The controller drives only j1 and j3 of the three joints.
  ros::param::set("/arm/type", std::string("controller_interface_test_plugins/SinePositionController"));
  ros::param::set("/arm/joints", std::vector<std::string>{ "j1", "j3" });
  controller_manager::ControllerManager cm(hardware.get(), ros::NodeHandle());
  ASSERT_TRUE(cm.loadController("arm"));

  ros::Time t(100.0);
  const ros::Duration period(0.002);
  // t moves forward before the read, so the first cycle runs at 100.002 s.
  auto cycle = [&] {
    t += period;
    hardware->read(t);
    cm.update(t, period);
    hardware->write(t);
  };
  // The switch waits for a cycle to apply it.
  std::atomic<bool> switched{ false };
  // switchController blocks until a cycle applies the switch, so it runs on its own thread while
  // this thread keeps cycling; calling it here would wait forever.
  std::thread caller([&] {
    EXPECT_TRUE(cm.switchController({ "arm" }, {}, controller_manager::ControllerManager::STRICT));
    switched = true;
  });
  while (!switched)
    cycle();
  caller.join();
  // One more cycle after the switch, so the controller's first cycle happens before anything is
  // counted.
  cycle();

  auto* arm = dynamic_cast<controller_interface_test_plugins::SinePositionController*>(cm.getControllerByName("arm"));
  ASSERT_NE(arm, nullptr);
  const auto updates = arm->updateCount();
  // Resets the counters, so allocations and locks from set-up and the switch are left out.
  AllocationCounter::reset();
  LockCounter::reset();
  for (int i = 0; i < 1000; ++i)
  {
    AllocationCounter::Scope allocations;
    LockCounter::Scope locks;
    cycle();
  }
  EXPECT_EQ(AllocationCounter::allocations(), 0);
  EXPECT_EQ(LockCounter::waitingLocks(), 0);
  // Each of the 1000 cycles must update the controller exactly once.
  EXPECT_EQ(arm->updateCount(), updates + 1000);
  EXPECT_NE(hardware->actuators[2]->positionCommand, 0.0) << "the controller's commands went through the cycle";
}

}  // namespace
}  // namespace tamo_hw_test
