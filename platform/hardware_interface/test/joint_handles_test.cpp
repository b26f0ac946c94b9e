/*
 * Tests joint handles in two ways. Each constructor rejects a null pointer with an exception
 * naming the handle and the first null pointer. A handle, its copies and the handle taken from an
 * interface all read and write the caller's variables, not values of their own.
 */
#include <gtest/gtest.h>

#include <hardware_interface/joint_command_interface.h>
#include <hardware_interface/joint_state_interface.h>

#include <string>

using hardware_interface::HardwareInterfaceException;
using hardware_interface::JointHandle;
using hardware_interface::JointStateHandle;

TEST(JointStateHandle, NullPointersAreRejectedNamingHandleAndPointer)
{
  double v = 0.0;
  struct Case
  {
    const double* pos;
    const double* vel;
    const double* eff;
    const char* message;
  };
  // With all three pointers null, only position is named, so the checks run in the order position,
  // velocity, effort.
  const Case cases[] = {
    { nullptr, &v, &v, "Cannot create handle 'hip': position pointer is null." },
    { &v, nullptr, &v, "Cannot create handle 'hip': velocity pointer is null." },
    { &v, &v, nullptr, "Cannot create handle 'hip': effort pointer is null." },
    { nullptr, nullptr, nullptr, "Cannot create handle 'hip': position pointer is null." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    try
    {
      JointStateHandle h("hip", c.pos, c.vel, c.eff);
      // This line is reached only if the constructor returned. An exception of another type would
      // escape the catch and fail the test on its own.
      FAIL() << "no exception";
    }
    catch (const HardwareInterfaceException& e)
    {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(JointHandle, NullCommandPointerIsRejected)
{
  double v = 0.0;
  JointStateHandle state("knee", &v, &v, &v);
  try
  {
    JointHandle h(state, nullptr);
    FAIL() << "no exception";
  }
  catch (const HardwareInterfaceException& e)
  {
    EXPECT_STREQ(e.what(), "Cannot create handle 'knee': command pointer is null.");
  }
}

TEST(JointHandle, CopiesReadAndWriteTheValuesWhereTheyLive)
{
  double pos = 0.0, vel = 0.0, eff = 0.0, cmd = 0.0;
  JointHandle original(JointStateHandle("knee", &pos, &vel, &eff), &cmd);
  // The copy uses the original's pointers. Values written to the plain variables afterwards show
  // through it, and its setCommand lands in cmd, which the original then reads.
  JointHandle copy = original;

  pos = 1.5;
  vel = -2.0;
  eff = 3.25;
  EXPECT_EQ(copy.getName(), "knee");
  EXPECT_EQ(copy.getPosition(), 1.5);
  EXPECT_EQ(copy.getVelocity(), -2.0);
  EXPECT_EQ(copy.getEffort(), 3.25);

  copy.setCommand(0.75);
  EXPECT_EQ(cmd, 0.75);
  EXPECT_EQ(original.getCommand(), 0.75);
}

TEST(JointHandle, HandleTakenFromAnInterfaceCommandsTheRegisteredValue)
{
  double pos = 0.0, vel = 0.0, eff = 0.0, cmd = 0.0;
  hardware_interface::EffortJointInterface iface;
  iface.registerHandle(JointHandle(JointStateHandle("knee", &pos, &vel, &eff), &cmd));
  // The handle from getHandle is used only as a temporary, yet its command still reaches cmd
  // through the registered pointer.
  iface.getHandle("knee").setCommand(12.0);
  EXPECT_EQ(cmd, 12.0);
}
