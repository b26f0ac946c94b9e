/*
 * Loads a file named by a URL through resource_retriever into a string. A retrieval error is
 * logged and gives false with xml left as it was; an empty resource gives true and an empty
 * string.
 */
#include <tamo_transmissions/loadable_transmission/Loader_Helper_Functions>

#include <resource_retriever/retriever.h>
#include <ros/console.h>

namespace robot_transmission_interface
{
bool UrdfRobotFileReader::readFile(const std::string& path, std::string& xml)
{
  try
  {
    resource_retriever::Retriever retriever;
    const resource_retriever::MemoryResource resource = retriever.get(path);
    if (resource.size == 0)
      xml.clear();
    else
      xml.assign(reinterpret_cast<const char*>(resource.data.get()), resource.size);
    return true;
  }
  catch (const resource_retriever::Exception& e)
  {
    ROS_LOG(::ros::console::levels::Error, "ros.tamo_hardware_interface", "Failed to retrieve file: %s", e.what());
    return false;
  }
}

}  // namespace robot_transmission_interface
