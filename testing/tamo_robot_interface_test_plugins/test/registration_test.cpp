// Runs without linking the robot interface library: what it registers is
// seen only once pluginlib or class_loader loads it.
#include <tamo_robot_interface/ActuatorInterface.h>

#include <dlfcn.h>

#include <class_loader/class_loader.hpp>
#include <gtest/gtest.h>
#include <pluginlib/class_loader.hpp>

#include <map>
#include <string>

namespace
{
using robot_hardware_interface::ActuatorInterface;

TEST(ActuatorRegistrationTest, RobotInterfaceLibraryHoldsExactlyTheTwoTestActuators)
{
  pluginlib::ClassLoader<ActuatorInterface> loader("tamo_robot_interface",
                                                   "robot_hardware_interface::ActuatorInterface");
  std::map<std::string, std::string> described;  // lookup name -> class
  std::string libraryPath;
  for (const auto& lookup : loader.getDeclaredClasses())
  {
    // Other packages' plug-in libraries need not be built (the sanitizer
    // builds make only what they test): resolve only this library's entries.
    const std::string manifest = loader.getPluginManifestPath(lookup);
    if (manifest.find("/tamo_robot_interface/") == std::string::npos)
      continue;
    std::string path = loader.getClassLibraryPath(lookup);
    if (path.find("/libtamo_robot_interface.so") != std::string::npos)
    {
      described[lookup] = loader.getClassType(lookup);
      libraryPath = path;
    }
  }
  ASSERT_EQ(described.size(), 2u);
  ASSERT_EQ(dlopen(libraryPath.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "loaded before pluginlib asked for it";
  std::map<std::string, std::string> types;
  for (const auto& entry : described)
  {
    if (entry.first.find("futek") != std::string::npos)
      types["futek"] = entry.second;
    if (entry.first.find("renishaw") != std::string::npos)
      types["renishaw"] = entry.second;
  }
  EXPECT_EQ(types["futek"], "robot_hardware_interface::TestVorsaInterface");
  EXPECT_EQ(types["renishaw"], "robot_hardware_interface::TestVorsaInterface_renishaw");

  // What the library registers when it is loaded.
  class_loader::ClassLoader library(libraryPath);
  EXPECT_EQ(library.getAvailableClasses<ActuatorInterface>(),
            (std::vector<std::string>{ "robot_hardware_interface::TestVorsaInterface",
                                       "robot_hardware_interface::TestVorsaInterface_renishaw" }));

  // Both are made, and start as blank records.
  for (const auto& entry : described)
  {
    auto actuator = loader.createInstance(entry.first);
    ASSERT_TRUE(actuator) << entry.first;
    EXPECT_EQ(actuator->mode, -1);
    EXPECT_EQ(actuator->statePositionPtr, &actuator->position);
  }
}

}  // namespace
