#include "qlx_topic_maker/SimTools.h"

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <ros/package.h>
#include <tamo_transmissions/DescriptionDepth.h>
#include <tinyxml.h>
#include <yaml-cpp/yaml.h>

#include <sys/stat.h>

#include <iostream>
#include <string>

namespace
{
const char* const kCategory = "orvane.SimTools.createSharedMemoryTopics";

struct QlxType
{
  const char* cType;
  const char* qlxType;
  int size;
};

// Schedule C type names and the transport's element types, looked up in order.
const QlxType kTypes[] = {
  { "float", "float32", 4 },  { "double", "float64", 8 }, { "int32_t", "int32", 4 },
  { "uint32_t", "uint32", 4 }, { "int16_t", "int16", 2 },  { "uint16_t", "uint16", 2 },
};

const QlxType* findType(const std::string& cType)
{
  for (const auto& t : kTypes)
    if (cType == t.cType)
      return &t;
  return nullptr;
}

void logError(const std::string& message)
{
  KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::ERROR, message);
}

bool fileExists(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Creates the topics of one schedule under "/" + group + "/" + entry.
bool createScheduleTopics(QLX::QLXClient* client, const std::string& prefix, const std::string& schedulePath)
{
  const YAML::Node schedule = YAML::LoadFile(schedulePath);
  if (!schedule.IsSequence())
  {
    logError("Expected YAML sequence but got YAML::NodeType = " + std::to_string(static_cast<int>(schedule.Type())));
    return false;
  }
  for (const auto& item : schedule)
  {
    if (!item["name"] || !item["offset"] || !item["type"])
    {
      logError("YAML schedule file missing required field, MUST contain 'name', 'offset', and 'type'!");
      return false;
    }
    const std::string name = item["name"].as<std::string>();
    const std::string cType = item["type"].as<std::string>();
    const int offset = item["offset"].as<int>();
    const QlxType* type = findType(cType);
    if (!type)
    {
      logError("QLX type " + cType + " not supported!");
      return false;
    }
    const std::string topic = prefix + "/" + name;
    try
    {
      client->createResource(topic, type->qlxType, offset, type->size, "big", "");
    }
    catch (const QLX::QLXException& e)
    {
      logError("Exception encountered while creating topic " + name + ": " + e.what());
      return false;
    }
    KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::DEBUG, "Creating topic " + topic);
  }
  return true;
}
}  // namespace

bool SimTools::createSharedMemoryTopics(QLX::QLXClient* client, const std::string& robotDescription)
{
  const std::string tooDeep = robot_transmission_interface::descriptionDepthProblem(robotDescription);
  if (!tooDeep.empty())
  {
    logError("Invalid robot description: " + tooDeep + ".");
    return false;
  }
  TiXmlDocument doc;
  doc.Parse(robotDescription.c_str());
  const TiXmlElement* root = doc.RootElement();
  if (doc.Error() || !root)
    return false;

  const TiXmlElement* element = root->FirstChildElement("schedule_topic_creator_file");
  if (!element)
  {
    KelvoCommonLogging::Logger::log(
        kCategory, KelvoCommonLogging::DEBUG,
        "Xml element 'shm_remap_file' not found in URDF. If it is supposed to be there, then check for spelling.");
    return true;
  }
  KelvoCommonLogging::Logger::log(kCategory, KelvoCommonLogging::INFO,
                                  "Found 'shm_remap_file' tag in URDF, will be performing shared memory topic mapping.");

  const char* package = element->Attribute("package");
  if (!package)
  {
    logError("Xml attribute 'package' not found!");
    return false;
  }
  const char* relativePath = element->Attribute("relative_file_path");
  if (!relativePath)
  {
    logError("Xml attribute 'relative_file_path' not found!");
    return false;
  }

  const std::string packagePath = ros::package::getPath(package);
  if (packagePath.empty())
  {
    logError(std::string("Unable to find ROS package ") + package);
    return false;
  }
  // The relative path carries its own leading "/".
  const std::string remapPath = packagePath + relativePath;
  std::cout << remapPath << std::endl;
  if (!fileExists(remapPath))
  {
    logError("Shared memory remap config file " + remapPath + " does NOT exist!");
    return false;
  }

  const YAML::Node remap = YAML::LoadFile(remapPath);
  if (!remap.IsMap())
  {
    logError("Expected YAML map but got YAML::NodeType = " + std::to_string(static_cast<int>(remap.Type())));
    return false;
  }

  for (const auto& group : remap)
  {
    const std::string groupName = group.first.as<std::string>();
    for (const auto& entry : group.second)
    {
      const std::string entryName = entry.first.as<std::string>();
      const YAML::Node& config = entry.second;
      if (!config["package"])
      {
        logError("Your YAML doesn't have the required field 'package'.");
        return false;
      }
      const std::string schedulePackage = config["package"].as<std::string>();
      if (!config["schedule_file"])
      {
        logError("Your YAML doesn't have the required field 'schedule_file'.");
        return false;
      }
      const std::string scheduleFile = config["schedule_file"].as<std::string>();

      const std::string schedulePackagePath = ros::package::getPath(schedulePackage);
      if (schedulePackagePath.empty())
      {
        logError("Unable to find ROS package " + schedulePackage);
        return false;
      }
      const std::string schedulePath = schedulePackagePath + scheduleFile;
      if (!fileExists(schedulePath))
      {
        logError("Shared memory schedule file " + schedulePath + " does NOT exist!");
        return false;
      }
      if (!createScheduleTopics(client, "/" + groupName + "/" + entryName, schedulePath))
        return false;
    }
  }
  return true;
}
