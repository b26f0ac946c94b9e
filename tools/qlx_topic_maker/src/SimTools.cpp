/*
 * Reads a robot description, finds the remap configuration it names and creates one shared-memory
 * topic per item of each schedule file that configuration lists. The public routine validates the
 * description, parses it with TinyXML, resolves the remap file through ROS package lookup, then
 * has checkRemapShape check every group and entry before any topic is made. Only then does it walk
 * groups and entries in order and hand each schedule to createScheduleTopics. Every topic name is
 * "/" + group + "/" + entry + "/" + item name, checked by topicNameProblem. Each failure logs
 * under one category and returns false at once, and topics made before it stay.
 */
#include "qlx_topic_maker/SimTools.h"

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <ros/package.h>
#include <tamo_description_check/DescriptionCheck.h>
#include <tamo_description_check/RegularFile.h>
#include <tinyxml.h>
#include <yaml-cpp/yaml.h>

#include <sys/stat.h>

#include <iostream>
#include <string>

namespace
{
// Every record of the routine and its helpers goes under this category, and the tests match it
// literally.
const char* const kSimToolsCategory = "orvane.SimTools.createSharedMemoryTopics";

// Maps a schedule's C type name to the transport's element type and its byte size.
struct QlxType
{
  const char* cType;
  const char* qlxType;
  // Byte size passed to the core with each topic.
  int size;
};

// Schedule C type names and the transport's element types, looked up in order.
const QlxType kTypes[] = {
  { "float", "float32", 4 },   { "double", "float64", 8 }, { "int32_t", "int32", 4 },
  { "uint32_t", "uint32", 4 }, { "int16_t", "int16", 2 },  { "uint16_t", "uint16", 2 },
};

// Linear search over the six entries with exact matching, so "float32" or "int" return null and
// the caller reports the type as unsupported.
const QlxType* findType(const std::string& cType)
{
  for (const auto& t : kTypes)
    if (cType == t.cType)
      return &t;
  return nullptr;
}

void logSimToolsError(const std::string& message)
{
  KelvoCommonLogging::Logger::log(kSimToolsCategory, KelvoCommonLogging::ERROR, message);
}

// stat follows symbolic links and succeeds for directories too, so a directory passes here and is
// refused later by loadYaml.
bool fileExists(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A remap or schedule file is a few kilobytes.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// Loads the YAML file at path (symbolic links followed) that the log calls
// what ("Shared memory schedule file"); false, after logging why, when it is
// not a regular file of at most kMaxFileBytes. A file that is not YAML passes
// the reader's exception through.
bool loadYaml(const std::string& what, const std::string& path, YAML::Node& node)
{
  std::string text;
  std::string reason;
  // readRegularFile refuses anything that is not a regular file or is larger than the limit, and
  // fills reason; for a directory the tests expect "Is a directory".
  if (!tamo_description_check::readRegularFile(path, kMaxFileBytes, text, reason))
  {
    logSimToolsError(what + " " + path + " cannot be read: " + reason + "!");
    return false;
  }
  // YAML::Load throws on malformed text; an empty file loads as a null node, which callers then
  // reject for not being a map or a sequence.
  node = YAML::Load(text);
  return true;
}

// Empty when name is a usable topic name ("/" and parts joined by "/"),
// else why not.
std::string topicNameProblem(const std::string& name)
{
  // Rejects every byte at or below space (0x20), which covers space, tab and line ends, and also
  // DEL (0x7f).
  for (unsigned char c : name)
    if (c <= 0x20 || c == 0x7f)
      return "it contains a space or a control character";
  // Starts past the first character, which callers always make a "/". Tracing "/g/e/A": the parts
  // are g, e and A, then start becomes 7, passes size 6 and the loop ends.
  size_t start = 1;
  // Using <= makes a trailing slash yield one more, empty, part: for "/g/" the loop checks g, then
  // at start 3 finds no slash and reads an empty part.
  while (start <= name.size())
  {
    size_t end = name.find('/', start);
    if (end == std::string::npos)
      end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty())
      return "it has an empty part";
    // Refuses names such as "/g/e/../A".
    if (part == "." || part == "..")
      return "it has a part '" + part + "'";
    start = end + 1;
  }
  return "";
}

// A key or name as text; a null node (nothing written) is empty text, not
// the reader's "null".
std::string textOf(const YAML::Node& node) { return node.IsNull() ? std::string() : node.as<std::string>(); }

// Checks the remap file's groups and entries before any topic is made: each
// group and each entry is a map, and their names make a usable topic name.
bool checkRemapShape(const YAML::Node& remap)
{
  // Walks the same map the creation loop walks later, so that loop can treat every group and every
  // entry as a map without checking again.
  for (const auto& group : remap)
  {
    const std::string groupName = textOf(group.first);
    if (!group.second.IsMap())
    {
      logSimToolsError("Group '" + groupName + "' of the remap file must be a YAML map but got YAML::NodeType = " +
                       std::to_string(static_cast<int>(group.second.Type())));
      return false;
    }
    for (const auto& entry : group.second)
    {
      const std::string entryName = textOf(entry.first);
      if (!entry.second.IsMap())
      {
        logSimToolsError("Entry '" + entryName + "' of group '" + groupName +
                         "' of the remap file must be a YAML map but got YAML::NodeType = " +
                         std::to_string(static_cast<int>(entry.second.Type())));
        return false;
      }
      // The joined name is checked as a whole, so a slash inside a group or entry name is judged
      // too: entry "ankle/" gives "/g/ankle/", whose last part is empty.
      const std::string prefix = "/" + groupName + "/" + entryName;
      const std::string problem = topicNameProblem(prefix);
      if (!problem.empty())
      {
        logSimToolsError("Malformed topic name '" + prefix + "' from group '" + groupName + "' and entry '" +
                         entryName + "': " + problem + "!");
        return false;
      }
    }
  }
  return true;
}

// Creates the topics of one schedule under "/" + group + "/" + entry.
bool createScheduleTopics(QLX::QLXClient* client, const std::string& prefix, const std::string& schedulePath)
{
  YAML::Node schedule;
  // The caller has already ruled out a missing file; this step catches directories and oversized
  // files.
  if (!loadYaml("Shared memory schedule file", schedulePath, schedule))
    return false;
  if (!schedule.IsSequence())
  {
    logSimToolsError("Expected YAML sequence but got YAML::NodeType = " +
                     std::to_string(static_cast<int>(schedule.Type())));
    return false;
  }
  for (const auto& item : schedule)
  {
    // Only presence is tested here; an empty name passes and is caught by the topic-name check
    // below.
    if (!item["name"] || !item["offset"] || !item["type"])
    {
      logSimToolsError("YAML schedule file missing required field, MUST contain 'name', 'offset', and 'type'!");
      return false;
    }
    const std::string name = textOf(item["name"]);
    const std::string cType = item["type"].as<std::string>();
    // as<int> throws on text such as "twelve", and that exception leaves the routine.
    const int offset = item["offset"].as<int>();
    const QlxType* type = findType(cType);
    if (!type)
    {
      logSimToolsError("QLX type " + cType + " not supported!");
      return false;
    }
    // For example, prefix "/left_leg/ankle" and name "Count" give "/left_leg/ankle/Count".
    const std::string topic = prefix + "/" + name;
    const std::string problem = topicNameProblem(topic);
    if (!problem.empty())
    {
      logSimToolsError("Malformed topic name '" + topic + "' in schedule file " + schedulePath + ": " + problem + "!");
      return false;
    }
    try
    {
      // Byte order is always "big" and the description always empty. When the core refuses a
      // topic, for example one that already exists, the run ends and the topics made earlier are
      // kept.
      client->createResource(topic, type->qlxType, offset, type->size, "big", "");
    }
    catch (const QLX::QLXException& e)
    {
      logSimToolsError("Exception encountered while creating topic " + name + ": " + e.what());
      return false;
    }
    // Logged only after a successful create, so a refused item leaves no such record.
    KelvoCommonLogging::Logger::log(kSimToolsCategory, KelvoCommonLogging::DEBUG, "Creating topic " + topic);
  }
  return true;
}
}  // namespace

bool SimTools::createSharedMemoryTopics(QLX::QLXClient* client, const std::string& robotDescription)
{
  // Runs before TinyXML parses anything, so a description this check refuses, such as one nested
  // too deep, is never parsed.
  const std::string refused = tamo_description_check::descriptionProblem(robotDescription);
  if (!refused.empty())
  {
    logSimToolsError("Invalid robot description: " + refused + ".");
    return false;
  }
  TiXmlDocument doc;
  doc.Parse(robotDescription.c_str());
  const TiXmlElement* root = doc.RootElement();
  if (doc.Error())
  {
    // TinyXML places an error found at the end of the text on row 0.
    const std::string where =
        doc.ErrorRow() > 0 ? "line " + std::to_string(doc.ErrorRow()) + ", column " + std::to_string(doc.ErrorCol()) :
                             std::string("at the end of the text");
    logSimToolsError(std::string("The robot description is not well-formed XML: ") + doc.ErrorDesc() + " (" + where +
                     ").");
    return false;
  }
  if (!root)
  {
    logSimToolsError("The robot description has no root element.");
    return false;
  }

  // Only a direct child of the root counts; the same element placed deeper is not found.
  const TiXmlElement* element = root->FirstChildElement("schedule_topic_creator_file");
  if (!element)
  {
    KelvoCommonLogging::Logger::log(
        kSimToolsCategory, KelvoCommonLogging::DEBUG,
        "Xml element 'shm_remap_file' not found in URDF. If it is supposed to be there, then check for spelling.");
    // No element means there is nothing to create, which counts as success.
    return true;
  }
  KelvoCommonLogging::Logger::log(
      kSimToolsCategory, KelvoCommonLogging::INFO,
      "Found 'shm_remap_file' tag in URDF, will be performing shared memory topic mapping.");

  const char* package = element->Attribute("package");
  if (!package)
  {
    logSimToolsError("Xml attribute 'package' not found!");
    return false;
  }
  const char* relativePath = element->Attribute("relative_file_path");
  if (!relativePath)
  {
    logSimToolsError("Xml attribute 'relative_file_path' not found!");
    return false;
  }

  // getPath returns empty text for a package ROS cannot find.
  const std::string packagePath = ros::package::getPath(package);
  if (packagePath.empty())
  {
    logSimToolsError(std::string("Unable to find ROS package ") + package);
    return false;
  }
  // The relative path carries its own leading "/".
  const std::string remapPath = packagePath + relativePath;
  std::cout << remapPath << std::endl;
  // For example, package folder /p/cfg and relative path "remap.yaml" give /p/cfgremap.yaml, which
  // fails here.
  if (!fileExists(remapPath))
  {
    logSimToolsError("Shared memory remap config file " + remapPath + " does NOT exist!");
    return false;
  }

  YAML::Node remap;
  if (!loadYaml("Shared memory remap config file", remapPath, remap))
    return false;
  if (!remap.IsMap())
  {
    logSimToolsError("Expected YAML map but got YAML::NodeType = " + std::to_string(static_cast<int>(remap.Type())));
    return false;
  }
  // All groups and entries are checked before the first topic, so a bad group that follows a good
  // one leaves nothing created.
  if (!checkRemapShape(remap))
    return false;

  // Groups and entries are walked in the file's order, and topics are made in that order.
  for (const auto& group : remap)
  {
    const std::string groupName = textOf(group.first);
    for (const auto& entry : group.second)
    {
      const std::string entryName = textOf(entry.first);
      const YAML::Node& config = entry.second;
      // The package and schedule_file keys are checked per entry inside this loop, so a missing
      // key ends the run after earlier entries' topics already exist.
      if (!config["package"])
      {
        logSimToolsError("Your YAML doesn't have the required field 'package'.");
        return false;
      }
      const std::string schedulePackage = config["package"].as<std::string>();
      if (!config["schedule_file"])
      {
        logSimToolsError("Your YAML doesn't have the required field 'schedule_file'.");
        return false;
      }
      const std::string scheduleFile = config["schedule_file"].as<std::string>();

      const std::string schedulePackagePath = ros::package::getPath(schedulePackage);
      if (schedulePackagePath.empty())
      {
        logSimToolsError("Unable to find ROS package " + schedulePackage);
        return false;
      }
      // Joined the same way as the remap path, so schedule_file needs its own leading "/".
      const std::string schedulePath = schedulePackagePath + scheduleFile;
      if (!fileExists(schedulePath))
      {
        logSimToolsError("Shared memory schedule file " + schedulePath + " does NOT exist!");
        return false;
      }
      // A failing schedule stops the whole run, and later entries and groups are not tried.
      if (!createScheduleTopics(client, "/" + groupName + "/" + entryName, schedulePath))
        return false;
    }
  }
  return true;
}
