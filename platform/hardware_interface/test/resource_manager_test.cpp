/*
 * Tests the name-keyed registry behind joint interfaces. A repeated name replaces its handle and
 * logs one warning, and names come back sorted. An unknown name throws an exception naming the
 * resource and the interface type. Only command interfaces record names taken through getHandle as
 * claims, and clearClaims empties those claims without dropping handles.
 */
#include <gtest/gtest.h>

#include <hardware_interface/joint_command_interface.h>
#include <hardware_interface/joint_state_interface.h>
#include <test_support/rosconsole_capture.h>

#include <set>
#include <string>
#include <vector>

using hardware_interface::HardwareInterfaceException;
using hardware_interface::JointHandle;
using hardware_interface::JointStateHandle;
using hardware_interface::JointStateInterface;
using hardware_interface::PositionJointInterface;

namespace
{
// Storage for one joint. state() builds a handle that points into these fields, so the Joint must
// outlive every handle made from it.
struct Joint
{
  double pos = 0.0, vel = 0.0, eff = 0.0, cmd = 0.0;
  JointStateHandle state(const std::string& name) const { return JointStateHandle(name, &pos, &vel, &eff); }
};
}  // namespace

TEST(ResourceManager, RegisteringAnExistingNameReplacesTheHandleWithAWarning)
{
  Joint first, second;
  first.pos = 1.0;
  second.pos = 2.0;
  JointStateInterface iface;
  // The capture starts before both registrations, so the absence of a first warning and the single
  // second one are both seen.
  test_support::RosconsoleCapture capture;

  iface.registerHandle(first.state("hip"));
  // The first registration of a name is silent.
  EXPECT_TRUE(capture.messages(ros::console::levels::Warn).empty());
  iface.registerHandle(second.state("hip"));

  EXPECT_EQ(iface.getNames(), std::vector<std::string>{ "hip" });
  // A position of 2.0 shows that the second handle, which points at second.pos, took the name's
  // place.
  EXPECT_EQ(iface.getHandle("hip").getPosition(), 2.0);
  EXPECT_EQ(capture.count(ros::console::levels::Warn,
                          "Replacing previously registered handle 'hip' in "
                          "'hardware_interface::JointStateInterface'."),
            1u);
}

TEST(ResourceManager, NamesAreListedInAscendingOrder)
{
  Joint j;
  JointStateInterface iface;
  for (const char* name : { "knee", "ankle", "hip" })
  {
    iface.registerHandle(j.state(name));
  }
  EXPECT_EQ(iface.getNames(), (std::vector<std::string>{ "ankle", "hip", "knee" }));
}

TEST(ResourceManager, UnknownNameThrowsNamingResourceAndInterfaceAndClaimsNothing)
{
  Joint j;
  PositionJointInterface iface;
  iface.registerHandle(JointHandle(j.state("hip"), &j.cmd));
  try
  {
    iface.getHandle("knee");
    FAIL() << "no exception";
  }
  catch (const HardwareInterfaceException& e)
  {
    EXPECT_STREQ(e.what(), "Could not find resource 'knee' in 'hardware_interface::PositionJointInterface'.");
  }
  // The failed lookup records no claim for any name.
  EXPECT_TRUE(iface.getClaims().empty());
}

TEST(HardwareResourceManager, CommandInterfacesClaimWhatIsTakenStateInterfacesDoNot)
{
  Joint a, b;
  PositionJointInterface commands;
  JointStateInterface states;
  commands.registerHandle(JointHandle(a.state("a"), &a.cmd));
  commands.registerHandle(JointHandle(b.state("b"), &b.cmd));
  states.registerHandle(a.state("a"));

  // Taking b twice leaves a single claim, because claims form a set.
  commands.getHandle("b");
  commands.getHandle("b");
  states.getHandle("a");
  EXPECT_EQ(commands.getClaims(), std::set<std::string>{ "b" });
  EXPECT_TRUE(states.getClaims().empty());

  commands.getHandle("a");
  EXPECT_EQ(commands.getClaims(), (std::set<std::string>{ "a", "b" }));

  commands.clearClaims();
  EXPECT_TRUE(commands.getClaims().empty());
  // Clearing claims keeps the handles.
  EXPECT_EQ(commands.getNames(), (std::vector<std::string>{ "a", "b" }));
}
