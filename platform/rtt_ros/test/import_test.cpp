/*
 * Tests rtt_ros::import with packages created in temporary directories. It covers a package that
 * imports, after which a component type loads by name; the rtt_ros and ocl packages providing both
 * timer types; and the two refusals with their log messages. Each test changes ROS_PACKAGE_PATH
 * and ROS_HOME in the process environment, so the ROS package lookup finds the packages made here.
 */
#include <rtt_ros/rtt_ros.h>

#include <ocl/DeploymentComponent.hpp>
#include <rtt/deployment/ComponentLoader.hpp>
#include <test_support/log_capture.h>
#include <test_support/process.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
// Puts a package "name" (a package.xml only) in front of the ROS package path.
void addPackage(const test_support::TempDir& dir, const std::string& name)
{
  // The package is a directory holding only package.xml.
  const std::string pkg = dir.path() + "/" + name;
  std::system(("mkdir -p " + pkg).c_str());
  std::ofstream(pkg + "/package.xml") << "<package format=\"2\"><name>" << name
                                      << "</name><version>0.0.0</version><description>test</description>"
                                         "<maintainer email=\"a@b.invalid\">t</maintainer><license>none</license>"
                                         "<buildtool_depend>catkin</buildtool_depend></package>\n";
  // The directory containing the package is put first; with no previous value, the variable
  // becomes just that directory.
  const char* old = std::getenv("ROS_PACKAGE_PATH");
  ::setenv("ROS_PACKAGE_PATH", (dir.path() + (old ? std::string(":") + old : "")).c_str(), 1);
}
}  // namespace

TEST(RttRosImport, ImportsAPackageByNameAndLoadsItsTypes)
{
  test_support::TempDir home, packages;
  ::setenv("ROS_HOME", home.path().c_str(), 1);
  addPackage(packages, "rtt_ros_test_pkg");

  // The package directory holds only package.xml, so the library that provides RosTestComponent is
  // found under the loader's default roots.
  ASSERT_TRUE(rtt_ros::import("rtt_ros_test_pkg"));
  OCL::DeploymentComponent d;
  ASSERT_TRUE(d.loadComponent("test", "RosTestComponent"));
  EXPECT_NE(nullptr, d.getPeer("test")->getPort("in"));
}

TEST(RttRosImport, StandInPackagesProvideTheTimerTypes)
{
  OCL::DeploymentComponent d;
  ASSERT_TRUE(d.import("rtt_ros"));
  ASSERT_TRUE(rtt_ros::import("ocl"));
  auto& loader = RTT::ComponentLoader::Instance();
  EXPECT_TRUE(loader.hasComponentType("RosOrocosTimer"));
  EXPECT_TRUE(loader.hasComponentType("OCL::TimerComponent"));
  // Each timer type must load and offer port timer_0 and the startTimer operation.
  for (const char* type : { "RosOrocosTimer", "OCL::TimerComponent" })
  {
    SCOPED_TRACE(type);
    ASSERT_TRUE(d.loadComponent(std::string("timer_") + type, type));
    RTT::TaskContext* t = d.getPeer(std::string("timer_") + type);
    EXPECT_NE(nullptr, t->getPort("timer_0"));
    EXPECT_TRUE(t->provides()->hasOperation("startTimer"));
  }
}

TEST(RttRosImport, RefusesUnknownPackagesAndPackagesWithoutComponents)
{
  test_support::TempDir home, packages;
  ::setenv("ROS_HOME", home.path().c_str(), 1);
  // This package is on the path but has no library, so it reaches the second refusal rather than
  // the first.
  addPackage(packages, "rtt_ros_empty_pkg");
  struct Case
  {
    const char* package;
    const char* message;
  };
  const Case cases[] = {
    { "rtt_ros_no_such_package", "package 'rtt_ros_no_such_package' is not on the ROS package path" },
    { "rtt_ros_empty_pkg", "no component libraries of package 'rtt_ros_empty_pkg'" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.package);
    test_support::LogCapture log;
    EXPECT_FALSE(rtt_ros::import(c.package));
    EXPECT_FALSE(log.matching(c.message).empty());
  }
}
