// Counts the allocations that update() makes on the calling thread.

#include <gtest/gtest.h>

#include "test_robot.h"

#include <cstdlib>
#include <new>

#include <test_support/ros_master.h>

namespace
{
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* counted(std::size_t size)
{
  if (t_counting)
    ++t_allocations;
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

// Allocations made by f on this thread.
template <class F>
long allocationsOf(F f)
{
  t_allocations = 0;
  t_counting = true;
  f();
  t_counting = false;
  return t_allocations;
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace cm_test;
using controller_manager::ControllerManager;

TEST(ControllerManagerAllocation, UpdateAllocatesNothingAfterTheFirstCycle)
{
  test_support::processRosMaster("controller_manager_allocation_test");
  TestRobot robot;
  ControllerManager cm(&robot);
  setSineController("arm", { "j1", "j2" });
  setSineController("leg", { "j3" });
  ASSERT_TRUE(cm.loadController("arm"));
  ASSERT_TRUE(cm.loadController("leg"));

  // The counter sees its own thread only: the switching call's thread may allocate.
  ASSERT_GT(allocationsOf([] { ::operator delete(::operator new(sizeof(int))); }), 0) << "the counter counts";

  ros::Time t(10.0);
  const ros::Duration dt(0.002);
  auto cycle = [&](bool reset = false) {
    t += dt;
    cm.update(t, dt, reset);
  };
  // Runs cycles until the switch made on another thread is applied; counts
  // the allocations of those cycles.
  auto switchWhileCycling = [&](std::vector<std::string> start, std::vector<std::string> stop) {
    std::atomic<bool> done{ false };
    bool ok = false;
    std::thread caller([&] {
      ok = cm.switchController(start, stop, ControllerManager::STRICT);
      done = true;
    });
    const long n = allocationsOf([&] {
      while (!done)
        cycle();
    });
    caller.join();
    EXPECT_TRUE(ok);
    return n;
  };

  EXPECT_EQ(switchWhileCycling({ "arm" }, {}), 0) << "cycles that apply a switch";
  cycle();  // the first cycle with a running controller

  auto* arm = sine(cm, "arm");
  const auto updates = arm->updateCount();
  EXPECT_EQ(allocationsOf([&] {
              for (int i = 0; i < 1000; ++i)
                cycle();
            }),
            0);
  EXPECT_EQ(arm->updateCount(), updates + 1000);
  EXPECT_NE(robot.cmd[0], 0.0) << "the controller commanded the joint";

  EXPECT_EQ(allocationsOf([&] { cycle(true); }), 0) << "a cycle that resets the controllers";
  EXPECT_EQ(switchWhileCycling({ "leg" }, { "arm" }), 0) << "cycles that swap controllers";
}
