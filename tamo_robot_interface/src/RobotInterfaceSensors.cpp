// The robot interface's sensors: the IMU and force-torque plug-ins that
// addSensors makes from the description's sensor entries.
#include <tamo_robot_interface/RobotInterface.h>
#include <tamo_robot_interface/SensorEntries.h>

#include "DescriptionChecks.h"

#include <kelvo_common_logging/Logger.h>
#include <quillex/QLXClient.h>
#include <ros/package.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace robot_hardware_interface
{
namespace
{
// Logger categories: addSensors and the entry helpers log under the first, and addIMU and
// addForceTorque each log under their own.
const char* const kAddSensorsCategory = "orvane.RobotInterface.addSensors";
const char* const kAddImuCategory = "orvane.RobotInterface.addIMU";
const char* const kAddForceTorqueCategory = "orvane.RobotInterface.addForceTorque";

// The sensor_number id becomes a file name: letters, digits, '_' and '-'
// only, so that it cannot leave the calibration folder.
bool isPlainId(const std::string& id)
{
  // An empty id is refused too, since the calibration path would then end in "/ati_config/.cal".
  if (id.empty())
    return false;
  for (char c : id)
  {
    // Only ASCII letters count, so '.', '/' and any non-ASCII byte fail: "ft_01-a" passes, and
    // "../x" fails at its first '.'.
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '-')
      return false;
  }
  return true;
}

// Logs message and throws it as a HardwareInterfaceException.
[[noreturn]] void fail(const char* category, int priority, const std::string& message)
{
  // The message is logged before the throw, so it is recorded even when a caller catches the
  // exception and turns it into a false return.
  KelvoCommonLogging::Logger::log(category, priority, message);
  throw HardwareInterfaceException(message);
}

using Fields = std::array<const SensorField*, 3>;

// Says that the entry, of that kind ("IMU"), is passed over, and why.
void warnSkipped(const char* kind, const SensorEntry& entry, const std::string& why)
{
  KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::WARN,
                                  std::string(kind) + " sensor " + entry.name.value_or("") + " (line " +
                                      std::to_string(entry.line) + ") is skipped: " + why + ".");
}

// "a", "a or b", "a, b or c".
std::string alternatives(const std::vector<std::string>& names)
{
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

// The entry's three fields of those names when it has them all; otherwise
// the entry is passed over, with the warning when it has some of them, and
// named either way.
std::optional<Fields> allFields(const char* kind, const SensorEntry& entry, const std::array<const char*, 3>& names,
                                const char* warning)
{
  Fields fields{};
  std::vector<std::string> missing;
  // Each slot is filled in the order of names, null where the element is absent, and the absent
  // names are collected for the warning.
  for (std::size_t i = 0; i < names.size(); ++i)
    if ((fields[i] = entry.field(names[i])) == nullptr)
      missing.push_back(names[i]);
  if (missing.empty())
    return fields;
  // The general warning fires only when some but not all fields are present. With only api
  // present, missing is {node, port}, so both warnings are logged, the second ending "it has no
  // node or port element".
  if (missing.size() < names.size())
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::WARN, warning);
  warnSkipped(kind, entry, "it has no " + alternatives(missing) + " element");
  // nullopt means the entry is skipped, which both callers treat as success rather than as a
  // failure of addSensors.
  return std::nullopt;
}
}  // namespace

bool RobotInterface::addSensors(const std::string& urdf)
{
  // A description refused by detail::descriptionAccepted ends the call with false before any
  // parsing.
  if (!detail::descriptionAccepted(urdf, kAddSensorsCategory))
    return false;
  const SensorEntries read = readSensorEntries(urdf);
  // A text without a root element (only a declaration or comments) is no
  // robot description either.
  if (!read.parsed || !read.hasRoot)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::ERROR,
                                    "Cannot parse urdf. Invalid robot description.");
    return false;
  }

  // The name check runs before any sensor is created, so a clash adds nothing.
  const std::string clash = sensorNameClash(read);
  if (!clash.empty())
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::ERROR, clash);
    return false;
  }

  // Entries are handled in document order, and the first false ends the call, leaving earlier
  // sensors created but neither interface registered. HardwareInterfaceExceptions thrown by the
  // entry helpers are not caught here and leave addSensors too.
  for (const SensorEntry& entry : read.entries)
  {
    if (entry.type == "imu" && !addImuEntry(entry))
      return false;
    if (entry.type == "force_torque" && !addForceTorqueEntry(entry))
      return false;
    // unhandledTypeWarning returns empty for imu and force_torque, so only entries of other types
    // warn, and those entries are skipped.
    const std::string unhandled = unhandledTypeWarning(entry);
    if (!unhandled.empty())
      KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::WARN, unhandled);
  }

  // This is reached only when every entry was added or skipped; both interfaces are registered
  // even when they hold no handles.
  registerInterface(&imuSensorInterface);
  registerInterface(&forceTorqueSensorInterface);
  return true;
}

// A missing sensor name fails all of addSensors, while missing api, node or port elements, or a
// nameless node or port, only skip this entry.
bool RobotInterface::addImuEntry(const SensorEntry& entry)
{
  if (!entry.name)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::ERROR,
                                    "Name missing from one or more imu tag");
    return false;
  }
  const auto fields = allFields("IMU", entry, { "api", "node", "port" },
                                "Possibly missing an api, node, or port tag from one or more imu sensors");
  if (!fields)
    return true;
  const auto& [api, node, port] = *fields;
  const std::string* apiName = api->attribute("name");
  // A nameless api element throws instead of returning false, so the exception propagates out of
  // addSensors.
  if (apiName == nullptr)
    throw HardwareInterfaceException("Name missing from api tag for one or more imu");
  const std::string* nodeName = node->attribute("name");
  const std::string* portName = port->attribute("name");
  if (nodeName == nullptr || portName == nullptr)
  {
    // When both node and port lack a name, only node is named in the warning.
    warnSkipped("IMU", entry,
                std::string("its ") + (nodeName == nullptr ? "node" : "port") + " element has no name attribute");
    return true;
  }
  // Only QLX and HardwareInterface exceptions from addIMU become a logged false; any other
  // exception propagates.
  try
  {
    addIMU(*entry.name, *nodeName, *apiName, *portName);
  }
  catch (const QLX::QLXException& e)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::FATAL, e.what());
    return false;
  }
  catch (const HardwareInterfaceException& e)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::FATAL, e.what());
    return false;
  }
  return true;
}

bool RobotInterface::addForceTorqueEntry(const SensorEntry& entry)
{
  // As with IMUs, a nameless sensor fails addSensors. A missing sensor_number id also fails it, a
  // nameless api throws, and missing elements or a node without an id only skip the entry.
  if (!entry.name)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::ERROR,
                                    "Name missing from one or more force-torque sensor tags.");
    return false;
  }
  const auto fields =
      allFields("Force-torque", entry, { "api", "node", "sensor_number" },
                "Possibly missing an api, node, or sensor_number tag from one or more force-torque sensors");
  if (!fields)
    return true;
  const auto& [api, node, sensorNumber] = *fields;
  const std::string* apiName = api->attribute("name");
  if (apiName == nullptr)
    throw HardwareInterfaceException("Name missing from one or more force-torque tag");
  const std::string* sensorId = sensorNumber->attribute("id");
  if (sensorId == nullptr)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::ERROR,
                                    "Sensor Id missing from one or more force-torque sensor tags.");
    return false;
  }
  const std::string* nodeId = node->attribute("id");
  // The hint covers a node written the IMU way, with a name where a force-torque sensor needs an
  // id.
  if (nodeId == nullptr)
  {
    const std::string* nodeName = node->attribute("name");
    warnSkipped("Force-torque", entry,
                "its node element has no id attribute" +
                    (nodeName == nullptr ?
                         std::string() :
                         " (it has name=\"" + *nodeName + "\"; a force-torque sensor's node path is its id)"));
    return true;
  }
  // Its exceptions go to the caller.
  addForceTorque(*entry.name, *nodeId, *apiName, *sensorId);
  return true;
}

void RobotInterface::addIMU(const std::string& name, const std::string& node, const std::string& api,
                            const std::string& port)
{
  // The plugin is loaded with api as its class name. A load failure is logged and rethrown as
  // HardwareInterfaceException, which addImuEntry catches.
  boost::shared_ptr<imu_sensor_interface::ImuSensorInterface> imu;
  try
  {
    imu = imuLoader.createInstance(api);
  }
  catch (const pluginlib::LibraryLoadException& e)
  {
    KelvoCommonLogging::Logger::log(kAddImuCategory, KelvoCommonLogging::FATAL,
                                    std::string("Unable to load imu plugin ") + e.what());
    throw HardwareInterfaceException("Failed to create IMU sensor of type " + api);
  }

  // The handle is made first, and the four setup calls then run in this order; a QLXException from
  // any of them is logged and rethrown with the same text.
  imu->makeHandle(name);
  try
  {
    imu->initialize(variableFactory, client);
    imu->setImuFrameToZUpFrameQuaternion();
    imu->createRobotVariables(name, node);
    imu->initialize(name, node, port);
  }
  catch (const QLX::QLXException& e)
  {
    KelvoCommonLogging::Logger::log(kAddImuCategory, KelvoCommonLogging::FATAL,
                                    "Exception encountered initializing imu " + name);
    throw QLX::QLXException(e.what());
  }

  // The IMU is stored and registered only after its handle is checked, so a failed IMU is neither
  // kept nor registered.
  hardware_interface::ImuSensorHandle* handle = imu->getHandle();
  if (handle == nullptr)
    fail(kAddImuCategory, KelvoCommonLogging::FATAL, "IMU sensor " + name + " of type " + api + " made no handle");

  KelvoCommonLogging::Logger::log(kAddImuCategory, KelvoCommonLogging::INFO,
                                  "Successfully initialized IMU sensor " + name);
  imuSensors[name] = imu;
  imuSensorInterface.registerHandle(*handle);
}

void RobotInterface::addForceTorque(const std::string& name, const std::string& node, const std::string& api,
                                    const std::string& sensorNumber)
{
  // Every failure in this method throws HardwareInterfaceException through fail, and
  // addForceTorqueEntry does not catch it.
  if (!isPlainId(sensorNumber))
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR,
         "Force-torque sensor " + name + " has the sensor_number id '" + sensorNumber +
             "'; an id may hold only letters, digits, '_' and '-'");
  const std::string package = ros::package::getPath("tamo_config_files");
  if (package.empty())
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR,
         "Package tamo_config_files not found: no calibration file for force-torque sensor " + name);
  // With the package at "/p" and the id "ft7", the file is "/p/ati_config/ft7.cal"; this method
  // does not check whether it exists.
  const std::string calibrationFile = package + "/ati_config/" + sensorNumber + ".cal";

  boost::shared_ptr<ForceTorqueSensorInterface> sensor = forceTorqueLoader.create(api);
  if (!sensor)
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR,
         "Failed to create force-torque sensor " + name + " of type " + api);

  sensor->name = name;
  sensor->makeHandle(name, calibrationFile);
  try
  {
    sensor->initialize(node, client, variableFactory);
  }
  catch (...)
  {
    // The half-set-up sensor is released before the throw, and the original exception's text is
    // not carried into the new message.
    sensor.reset();
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR, "Failed to initialize force-torque sensor " + name);
  }

  // Both handles must exist; only after that check is the sensor stored and are both handles
  // registered.
  hardware_interface::ForceTorqueSensorHandle* sensorHandle = sensor->getSensorHandle();
  hardware_interface::ForceTorqueSensorHandle* offsetHandle = sensor->getOffsetHandle();
  if (sensorHandle == nullptr || offsetHandle == nullptr)
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR,
         "Force-torque sensor " + name + " of type " + api + " made no handles");

  KelvoCommonLogging::Logger::log(kAddForceTorqueCategory, KelvoCommonLogging::INFO, "Sensor " + name + " initialized");
  forceTorqueSensors[name] = sensor;
  forceTorqueSensorInterface.registerHandle(*sensorHandle);
  forceTorqueSensorInterface.registerHandle(*offsetHandle);
}

}  // namespace robot_hardware_interface
