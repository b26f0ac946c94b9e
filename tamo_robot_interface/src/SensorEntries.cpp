/*
 * Turns robot-description text into sensor entries with TinyXML and checks them. readSensorEntries
 * keeps, for each gazebo child of the root, its first sensor element that has a type. Each entry
 * holds that type, an optional name, the element's line, and its child elements by name with their
 * attributes and text. sensorNameClash and unhandledTypeWarning then read those entries, and the
 * lookups return null for anything absent.
 */
#include <tamo_robot_interface/SensorEntries.h>

#include <tinyxml.h>

#include <algorithm>
#include <cctype>

namespace robot_hardware_interface
{
namespace
{
SensorField fieldOf(const TiXmlElement& element)
{
  SensorField field;
  for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute != nullptr; attribute = attribute->Next())
    field.attributes.emplace(attribute->Name(), attribute->Value());
  if (const char* text = element.GetText())
    field.text = text;
  return field;
}

SensorEntry entryOf(const TiXmlElement& sensor)
{
  SensorEntry entry;
  // This is only called for sensors whose type attribute is present (checked in
  // readSensorEntries), so no null is assigned here.
  entry.type = sensor.Attribute("type");
  if (const char* name = sensor.Attribute("name"))
    entry.name = name;
  // Row is the element's line in the text, and every warning about the entry quotes it.
  entry.line = sensor.Row();
  // emplace keeps the first element of each name.
  for (const TiXmlElement* child = sensor.FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
    entry.fields.emplace(child->Value(), fieldOf(*child));
  return entry;
}
}  // namespace

const std::string* SensorField::attribute(const std::string& name) const
{
  const auto found = attributes.find(name);
  return found == attributes.end() ? nullptr : &found->second;
}

const SensorField* SensorEntry::field(const std::string& element) const
{
  const auto found = fields.find(element);
  return found == fields.end() ? nullptr : &found->second;
}

SensorEntries readSensorEntries(const std::string& urdf)
{
  SensorEntries read;
  TiXmlDocument document;
  document.Parse(urdf.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  // A parse error leaves both parsed and hasRoot false; a parsed text without a root leaves only
  // hasRoot false.
  if (document.Error())
    return read;
  read.parsed = true;
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr)
    return read;
  read.hasRoot = true;

  // Only gazebo elements directly under the root are searched, and only the first sensor in each;
  // a sensor without a type is dropped without a warning.
  for (const TiXmlElement* gazebo = root->FirstChildElement("gazebo"); gazebo != nullptr;
       gazebo = gazebo->NextSiblingElement("gazebo"))
  {
    const TiXmlElement* sensor = gazebo->FirstChildElement("sensor");
    if (sensor != nullptr && sensor->Attribute("type") != nullptr)
      read.entries.push_back(entryOf(*sensor));
  }
  return read;
}

std::string sensorNameClash(const SensorEntries& read)
{
  // emplace keeps the first IMU of each name, so a clash quotes that IMU's line. The first
  // clashing force-torque sensor in document order is reported, and an empty string means no
  // clash.
  std::map<std::string, const SensorEntry*> imus;
  for (const SensorEntry& entry : read.entries)
    if (entry.type == "imu" && entry.name)
      imus.emplace(*entry.name, &entry);
  for (const SensorEntry& entry : read.entries)
  {
    if (entry.type != "force_torque" || !entry.name)
      continue;
    const auto imu = imus.find(*entry.name);
    if (imu != imus.end())
      return "IMU sensor " + *entry.name + " (line " + std::to_string(imu->second->line) +
             ") and force-torque sensor " + *entry.name + " (line " + std::to_string(entry.line) +
             ") share a name; each sensor needs a name of its own.";
  }
  return "";
}

std::string unhandledTypeWarning(const SensorEntry& entry)
{
  if (entry.type == "imu" || entry.type == "force_torque")
    return "";
  std::string lower = entry.type;
  // Lowercasing serves only the hint: type "IMU" gives lower "imu", so its warning adds the
  // case-sensitivity note while the entry is still skipped.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return "Sensor " + (entry.name ? *entry.name + " " : std::string()) + "(line " + std::to_string(entry.line) +
         ") is skipped: its type \"" + entry.type + "\" is neither \"imu\" nor \"force_torque\"" +
         (lower == "imu" || lower == "force_torque" ? " (sensor types are case-sensitive)" : "") + ".";
}

}  // namespace robot_hardware_interface
