// The one reader of the description's sensor entries, before either user's
// own rules: which elements are entries, and what each entry holds.
#include <tamo_robot_interface/SensorEntries.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using robot_hardware_interface::readSensorEntries;
using robot_hardware_interface::SensorEntries;
using robot_hardware_interface::SensorEntry;

// An entry in short: type, name ("-" for none), line, and its fields as
// "element@attribute=value" or "element#text", in element order.
std::string summary(const SensorEntry& entry)
{
  // The second row's first entry gives "force_torque ft 2 node@id=/leg/ft sensor_number@id=12".
  // Here 2 is the line of text on which that sensor element appears.
  std::string text = entry.type + " " + (entry.name ? *entry.name : "-") + " " + std::to_string(entry.line);
  for (const auto& field : entry.fields)
  {
    // Within one field, attributes come before the text. Fields follow the container's order: the
    // expectation below puts api before imuTransform, which is the reverse of their document
    // order.
    for (const auto& attribute : field.second.attributes)
      text += " " + field.first + "@" + attribute.first + "=" + attribute.second;
    if (field.second.text)
      text += " " + field.first + "#" + *field.second.text;
  }
  return text;
}

TEST(SensorEntries, WhatTheDescriptionSaysOfItsSensors)
{
  const struct
  {
    std::string label;
    std::string urdf;
    bool parsed;
    // parsed and hasRoot are separate outcomes: a declaration with no element parses but has no
    // root.
    bool hasRoot;
    std::vector<std::string> entries;
  } rows[] = {
    { "empty text", "", false, false, {} },
    { "not XML", "<robot name=\"r\">", false, false, {} },
    { "declaration only", "<?xml version=\"1.0\"?>", true, false, {} },
    { "no sensors", "<robot><link name=\"a\"/></robot>", true, true, {} },
    { "both kinds, in document order",
      "<robot>\n"
      "<gazebo><sensor type=\"force_torque\" name=\"ft\"><node id=\"/leg/ft\"/><sensor_number id=\"12\"/></sensor>"
      "</gazebo>\n"
      "<gazebo reference=\"pelvis\">\n"
      "  <sensor name=\"imu\" type=\"imu\"><imuTransform>0 0 0 0 0 1.5</imuTransform><api name=\"a\"/></sensor>\n"
      "</gazebo>\n"
      "</robot>",
      true,
      true,
      { "force_torque ft 2 node@id=/leg/ft sensor_number@id=12", "imu imu 4 api@name=a imuTransform#0 0 0 0 0 1.5" } },
    { "the first sensor of each gazebo element, the first field of each name",
      "<robot><gazebo><sensor type=\"imu\" name=\"a\"><node name=\"/first\"/><node name=\"/second\"/></sensor>"
      "<sensor type=\"imu\" name=\"b\"/></gazebo></robot>",
      true,
      true,
      { "imu a 1 node@name=/first" } },
    { "a first sensor without a type hides the next one",
      "<robot><gazebo><sensor name=\"a\"/><sensor type=\"imu\" name=\"b\"/></gazebo></robot>",
      true,
      true,
      {} },
    { "any type; no name; an empty field",
      "<robot><gazebo><sensor type=\"camera\"><port/></sensor></gazebo></robot>",
      true,
      true,
      { "camera - 1" } },
    { "only gazebo elements under the root",
      "<robot><link><gazebo><sensor type=\"imu\" name=\"a\"/></gazebo></link></robot>",
      true,
      true,
      {} },
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    const SensorEntries read = readSensorEntries(row.urdf);
    EXPECT_EQ(row.parsed, read.parsed);
    EXPECT_EQ(row.hasRoot, read.hasRoot);
    std::vector<std::string> entries;
    for (const auto& entry : read.entries)
      entries.push_back(summary(entry));
    EXPECT_EQ(row.entries, entries);
  }
}

}  // namespace
