// When the simulator host tells the other nodes to follow its clock.
#include <test_support/process.h>
#include <test_support/ros_master.h>

#include <ros/ros.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using test_support::TempDir;
using test_support::writeFile;

namespace
{

// A one-joint robot whose description names the recording plug-in.
std::string robot(const std::string& pluginFile, const std::string& pluginChildren,
                  const std::string& limit = "<limit lower=\"-1\" upper=\"1\" effort=\"10\" velocity=\"5\"/>")
{
  return "<robot name=\"rig\">"
         "<link name=\"base\"><inertial><mass value=\"5\"/>"
         "<inertia ixx=\"0.1\" iyy=\"0.1\" izz=\"0.1\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link>"
         "<link name=\"arm\"><inertial><mass value=\"1\"/>"
         "<inertia ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link>"
         "<joint name=\"hinge\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/><axis xyz=\"0 1 0\"/>" +
         limit + "</joint><gazebo><plugin name=\"recorder\" filename=\"" + pluginFile + "\">" + pluginChildren +
         "</plugin></gazebo></robot>";
}
}  // namespace

// "/use_sim_time" makes every node that starts afterwards wait for /clock: a
// host whose description or plug-ins did not load leaves it as it was (so
// that it does not stall the robot's nodes after a failed start), and one
// whose world loaded sets it, also when a plug-in fails later in a step.
TEST(SimHostSimTime, IsSetOnlyOnceTheWorldAndItsPluginsAreLoaded)
{
  test_support::processRosMaster("sim_host_sim_time_test");
  TempDir dir("sim-host-sim-time");
  struct Case
  {
    const char* what;
    std::string description;
    int exitCode;
    bool set;
  };
  const std::vector<Case> cases = {
    { "a plug-in that throws in Load", robot(TEST_PLUGIN_PATH, "<throw>load</throw>"), 1, false },
    { "a plug-in library that is missing", robot("libtamo_no_such_plugin.so", ""), 1, false },
    { "a joint the physics refuses (no limit)", robot(TEST_PLUGIN_PATH, "", ""), 1, false },
    { "a plug-in that throws in a step", robot(TEST_PLUGIN_PATH, "<throw>update</throw>"), 1, true },
    { "a world that loads and steps", robot(TEST_PLUGIN_PATH, ""), 0, true },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    ros::param::del("/use_sim_time");
    const std::string urdf = writeFile(dir, "rig.urdf", c.description);
    const auto result = test_support::run({ SIM_HOST_PATH, "--file", urdf, "--steps", "20", "--fast" }, 60.0);
    EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
    bool useSimTime = false;
    EXPECT_EQ(c.set, ros::param::get("/use_sim_time", useSimTime)) << result.err;
    EXPECT_EQ(c.set, useSimTime);
  }
}
