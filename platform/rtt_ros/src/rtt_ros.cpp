/*
 * Finds a ROS package's directory and imports that package's OROCOS component libraries through
 * the shared ComponentLoader, searching the loader's default roots plus the package's own
 * lib/orocos.
 */
#include <rtt_ros/rtt_ros.h>

#include <kelvo_common_logging/Logger.h>
#include <ros/package.h>
#include <rtt/deployment/ComponentLoader.hpp>

namespace rtt_ros
{
bool import(const std::string& package)
{
  auto& loader = RTT::ComponentLoader::Instance();
  // A package already imported returns true without looking up its path again.
  if (loader.isImported(package))
    return true;
  const std::string path = ros::package::getPath(package);
  if (path.empty())
  {
    KelvoCommonLogging::Logger::log("rtt_ros.import", KelvoCommonLogging::ERROR,
                                    "package '" + package + "' is not on the ROS package path");
    return false;
  }
  auto roots = RTT::ComponentLoader::defaultRoots();
  roots.push_back(path + "/lib/orocos");
  return loader.import(package, roots);
}
}  // namespace rtt_ros
