#ifndef TAMO_ROBOT_INTERFACE_SENSOR_ENTRIES_H
#define TAMO_ROBOT_INTERFACE_SENSOR_ENTRIES_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace robot_hardware_interface
{
/** \brief One child element of a sensor entry (`api`, `node`, `port`,
 *  `sensor_number`, `imuTransform`, ...): its attributes and its text. */
struct SensorField
{
  std::map<std::string, std::string> attributes;
  /// The element's text; empty when it has none.
  std::optional<std::string> text;

  /** \brief The attribute's value, or null when the element lacks it. */
  const std::string* attribute(const std::string& name) const;
};

/** \brief The first `sensor` child of one `gazebo` element under the
 *  description's root, when it has a `type` attribute. */
struct SensorEntry
{
  std::string type;
  /// Its `name` attribute; empty when it has none.
  std::optional<std::string> name;
  /// Where the `sensor` element starts in the text (1-based).
  int line = 0;
  /// The first child element of each element name, by that name.
  std::map<std::string, SensorField> fields;

  /** \brief The first child element of that name, or null when there is none. */
  const SensorField* field(const std::string& element) const;
};

/** \brief What the description says about its sensors, before any reader's
 *  own rules (which entries it needs, which it refuses or passes over). */
struct SensorEntries
{
  /// False when the text is not XML (an empty text included).
  bool parsed = false;
  /// False when it is XML without a root element (only a declaration or comments).
  bool hasRoot = false;
  /// In document order; sensors without a type are not listed.
  std::vector<SensorEntry> entries;
};

/** \brief The sensor entries of a robot description's text.
 *
 * The caller checks the text first (see
 * tamo_description_check::descriptionProblem): this parses it.
 */
SensorEntries readSensorEntries(const std::string& urdf);

/** \brief Why the entries cannot all be sensors of one robot, empty when
 *  they can: an IMU and a force-torque sensor of one name, which the robot
 *  interface and the simulation refuse alike (two IMUs, or two force-torque
 *  sensors, of one name: the later one replaces the earlier). */
std::string sensorNameClash(const SensorEntries& read);

/** \brief The warning that names an entry whose type is neither "imu" nor
 *  "force_torque" (exactly), which the robot interface and the simulation
 *  both pass over; empty for those two types. */
std::string unhandledTypeWarning(const SensorEntry& entry);

}  // namespace robot_hardware_interface

#endif
