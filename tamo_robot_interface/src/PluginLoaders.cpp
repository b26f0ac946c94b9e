/*
 * Three pluginlib class loaders, one for each plug-in base: actuators, forearm-controller
 * actuators and force-torque sensors. All look up classes exported by the tamo_robot_interface
 * package under the plugin attribute. Each create turns a failure to build the named type into a
 * logged message and an empty pointer, so callers test the result rather than catch.
 */
#include <tamo_robot_interface/ActuatorInterface.h>
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>
#include <tamo_robot_interface/TalvexActuatorsInterface.h>

#include <kelvo_common_logging/Logger.h>
#include <ros/console.h>

namespace robot_hardware_interface
{
namespace
{
// Logs to both the Kelvo log and the ROS console.
void reportCreateFailure(const std::string& category, const std::string& message)
{
  KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::ERROR, message);
  ROS_LOG(::ros::console::levels::Error, "ros.tamo_robot_interface", "%s", message.c_str());
}
}  // namespace

ActuatorPluginLoader::ActuatorPluginLoader()
  : pluginlib::ClassLoader<ActuatorInterface>("tamo_robot_interface", "robot_hardware_interface::ActuatorInterface",
                                              "plugin", std::vector<std::string>())
{
}

ActuatorPtr ActuatorPluginLoader::create(const std::string& type)
{
  try
  {
    // An exception of any type yields an empty pointer. Its text is not kept, so the message names
    // only the type.
    return createInstance(type);
  }
  catch (...)
  {
    reportCreateFailure("orvane.ActuatorPluginLoader.create", "Failed to load actuator instance of type: " + type);
    return ActuatorPtr();
  }
}

TalvexActuatorPluginLoader::TalvexActuatorPluginLoader()
  : pluginlib::ClassLoader<TalvexActuatorsInterface>("tamo_robot_interface",
                                                     "robot_hardware_interface::TalvexActuatorsInterface", "plugin",
                                                     std::vector<std::string>())
{
}

TalvexActuatorsPtr TalvexActuatorPluginLoader::create(const std::string& type)
{
  try
  {
    return createInstance(type);
  }
  catch (...)
  {
    reportCreateFailure("orvane.TalvexActuatorPluginLoader.create",
                        "Failed to load talvex actuator instance of type: " + type);
    return TalvexActuatorsPtr();
  }
}

ForceTorqueSensorPluginLoader::ForceTorqueSensorPluginLoader()
  : pluginlib::ClassLoader<ForceTorqueSensorInterface>("tamo_robot_interface",
                                                       "robot_hardware_interface::ForceTorqueSensorInterface", "plugin",
                                                       std::vector<std::string>())
{
}

boost::shared_ptr<ForceTorqueSensorInterface> ForceTorqueSensorPluginLoader::create(const std::string& type)
{
  static const char* const category = "orvane.ForceTorqueSensorPluginLoader.create";
  try
  {
    // Only library load and class creation failures are caught. They are logged with their text,
    // to the Kelvo log alone; any other exception passes to the caller.
    return createInstance(type);
  }
  catch (const pluginlib::LibraryLoadException& e)
  {
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::ERROR,
                                    "Exception encountered loading force torque sensor plugin of type " + type + ": " +
                                        e.what());
  }
  catch (const pluginlib::CreateClassException& e)
  {
    KelvoCommonLogging::Logger::log(category, KelvoCommonLogging::ERROR,
                                    "Exception encountered creating the clas for force torque sensor plugin " + type +
                                        ": " + e.what());
  }
  // Reached only after one of the two catches.
  return boost::shared_ptr<ForceTorqueSensorInterface>();
}

}  // namespace robot_hardware_interface
