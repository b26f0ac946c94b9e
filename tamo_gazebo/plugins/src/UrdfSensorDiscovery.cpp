/*
 * Reads a robot description for its sensor entries and sorts them into three maps: IMU node paths,
 * force-torque node paths and IMU mounting rotations. findUrdfSensors checks the text, reads the
 * entries and refuses name clashes. It then hands each entry, by type, to findImu or
 * findForceTorque, which share findNode for the node path. The maps are filled with insert, so a
 * key already present, from the caller or an earlier entry, keeps its first value. Entries handled
 * before an exception stay in the maps.
 */
#include <tamo_gazebo/UrdfSensorDiscovery.h>

#include <tamo_robot_interface/HardwareInterfaceException.h>
#include <tamo_robot_interface/SensorEntries.h>

#include <kelvo_common_logging/Logger.h>
#include <tamo_description_check/DescriptionCheck.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tamo_gazebo
{
namespace
{
// Every log record of this file goes under this category.
const char* const kDiscoveryCategory = "orvane.SharedMemorySimInterfacePlugin.findUrdfSensors";

using robot_hardware_interface::SensorEntries;
using robot_hardware_interface::SensorEntry;
using robot_hardware_interface::SensorField;

// The mounting rotation of an "x y z r p y" text; throws as findUrdfSensors says.
gazebo::math::Quaternion parseImuTransform(const std::string& name, const char* text)
{
  // Pieces are split on whitespace and converted by std::stod. It throws std::invalid_argument for
  // a piece that begins with no number, and std::out_of_range for one beyond the double range.
  std::vector<double> values;
  std::istringstream pieces(text == nullptr ? "" : text);
  std::string piece;
  while (pieces >> piece)
    values.push_back(std::stod(piece));

  // Checked before the padding below, which would otherwise drop a seventh value without a word.
  if (values.size() > 6)
  {
    const std::string message = "The imuTransform tag for imu sensor " + name +
                                " has more than 6 elements. The format must match <imuTransform> x y z r p y "
                                "</imuTransform>!";
    KelvoCommonLogging::Logger::log(kDiscoveryCategory, KelvoCommonLogging::ERROR, message);
    throw std::runtime_error(message);
  }
  // Missing values become zero: "0 0 0 1.57" gives roll 1.57 with pitch and yaw 0, and an empty or
  // null text gives the identity rotation. Only the last three values, the angles, are used; x y z
  // are checked but then dropped.
  values.resize(6, 0.0);
  for (double value : values)
  {
    // "nan" and "inf" convert, but would give every reading of the IMU as NaN.
    if (!std::isfinite(value))
    {
      // text is never null here, since a null text gives six zeros, and zeros are all finite.
      const std::string message =
          "The imuTransform tag for imu sensor " + name + " holds a value that is not a finite number: " + text + ".";
      KelvoCommonLogging::Logger::log(kDiscoveryCategory, KelvoCommonLogging::ERROR, message);
      throw std::runtime_error(message);
    }
  }
  return imuMountingRotation(values[3], values[4], values[5]);
}

// The node path of an entry's node element, under attribute, into nodes;
// a warning when it has no node element.
void findNode(const SensorEntry& entry, const char* attribute, std::map<std::string, std::string>& nodes,
              const char* warning)
{
  // Only a missing node element warns; a node without the attribute inserts nothing and logs
  // nothing. Both callers check entry.name first, which the *entry.name below needs.
  const SensorField* node = entry.field("node");
  if (node == nullptr)
    KelvoCommonLogging::Logger::log(kDiscoveryCategory, KelvoCommonLogging::WARN, warning);
  else if (const std::string* path = node->attribute(attribute))
    nodes.insert({ *entry.name, *path });
}

void findImu(const SensorEntry& entry, std::map<std::string, std::string>& imuNodes,
             std::map<std::string, gazebo::math::Quaternion>& imuOffsets)
{
  if (!entry.name)
    throw HardwareInterfaceException("Name missing from one or more imu tag");
  const std::string& name = *entry.name;
  findNode(entry, "name", imuNodes, "Possibly missing an api or node tag from one or more imu sensors");

  // A tag with no text parses as empty and gives the identity rotation without the warning below.
  if (const SensorField* transform = entry.field("imuTransform"))
  {
    imuOffsets.insert({ name, parseImuTransform(name, transform->text ? transform->text->c_str() : nullptr) });
  }
  else
  {
    // The identity rotation, with w first.
    imuOffsets.insert({ name, gazebo::math::Quaternion(1.0, 0.0, 0.0, 0.0) });
    KelvoCommonLogging::Logger::log(kDiscoveryCategory, KelvoCommonLogging::WARN,
                                    "Imu sensor " + name +
                                        " doesn't have <imuTransform> tag. It is likely that the data you receive "
                                        "from this sensor will be incorrect.");
  }
}

void findForceTorque(const SensorEntry& entry, std::map<std::string, std::string>& forceTorqueNodes)
{
  if (!entry.name)
    throw HardwareInterfaceException("Name missing from one or more force-torque tag");
  // Force-torque sensors take their path from the node's id attribute, while IMUs take theirs from
  // its name attribute.
  findNode(entry, "id", forceTorqueNodes, "Possibly missing a node tag from one or more force-torque sensors");
}
}  // namespace

// Builds the Hamilton product of three rotations from half-angle sines and cosines: about x by
// roll, then about y by pitch, then about z by yaw, in that order. Roll π with pitch and yaw 0
// gives about (0, 1, 0, 0).
gazebo::math::Quaternion imuMountingRotation(double roll, double pitch, double yaw)
{
  const double sr = std::sin(roll / 2.0), cr = std::cos(roll / 2.0);
  const double sp = std::sin(pitch / 2.0), cp = std::cos(pitch / 2.0);
  const double sy = std::sin(yaw / 2.0), cy = std::cos(yaw / 2.0);
  const double w = cr * cp * cy - sr * sp * sy;
  const double x = sr * cp * cy + cr * sp * sy;
  const double y = cr * sp * cy - sr * cp * sy;
  const double z = cr * cp * sy + sr * sp * cy;
  // A product of unit quaternions already has length one, so dividing by the norm only removes
  // rounding drift.
  const double norm = std::sqrt(w * w + x * x + y * y + z * z);
  return gazebo::math::Quaternion(w / norm, x / norm, y / norm, z / norm);
}

void findUrdfSensors(const std::string& urdf, std::map<std::string, std::string>& imuNodes,
                     std::map<std::string, std::string>& forceTorqueNodes,
                     std::map<std::string, gazebo::math::Quaternion>& imuOffsets)
{
  const char* const unusable =
      "Can't parse transmissions to get urdf sensors for shared memory interface gazebo plugin! Invalid robot "
      "description.";
  // The text is checked before it is read for entries. A refusal carries its reason in
  // parentheses.
  const std::string refused = tamo_description_check::descriptionProblem(urdf);
  if (!refused.empty())
    throw std::runtime_error(std::string(unusable) + " (" + refused + ")");
  const SensorEntries read = robot_hardware_interface::readSensorEntries(urdf);
  if (!read.parsed)
    throw std::runtime_error(unusable);
  // A clash stops discovery before any entry reaches the maps.
  const std::string clash = robot_hardware_interface::sensorNameClash(read);
  if (!clash.empty())
  {
    KelvoCommonLogging::Logger::log(kDiscoveryCategory, KelvoCommonLogging::ERROR, clash);
    throw HardwareInterfaceException(clash);
  }
  // Entries of other types get a warning and are skipped.
  for (const SensorEntry& entry : read.entries)
  {
    if (entry.type == "imu")
      findImu(entry, imuNodes, imuOffsets);
    else if (entry.type == "force_torque")
      findForceTorque(entry, forceTorqueNodes);
    else
      KelvoCommonLogging::Logger::log(kDiscoveryCategory, KelvoCommonLogging::WARN,
                                      robot_hardware_interface::unhandledTypeWarning(entry));
  }
}

}  // namespace tamo_gazebo
