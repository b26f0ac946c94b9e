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

namespace robot_hardware_interface
{
namespace
{
const char* const kAddSensorsCategory = "orvane.RobotInterface.addSensors";
const char* const kAddImuCategory = "orvane.RobotInterface.addIMU";
const char* const kAddForceTorqueCategory = "orvane.RobotInterface.addForceTorque";

// The sensor_number id becomes a file name: letters, digits, '_' and '-'
// only, so that it cannot leave the calibration folder.
bool isPlainId(const std::string& id)
{
  if (id.empty())
    return false;
  for (char c : id)
  {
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
  KelvoCommonLogging::Logger::log(category, priority, message);
  throw HardwareInterfaceException(message);
}

using Fields = std::array<const SensorField*, 3>;

// The entry's three fields of those names when it has them all. An entry
// with none of them is no plug-in's: it is passed over; one with some is
// passed over with the warning.
std::optional<Fields> allFields(const SensorEntry& entry, const std::array<const char*, 3>& names, const char* warning)
{
  Fields fields{};
  int present = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    present += (fields[i] = entry.field(names[i])) != nullptr;
  if (present == 3)
    return fields;
  if (present > 0)
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::WARN, warning);
  return std::nullopt;
}
}  // namespace

bool RobotInterface::addSensors(const std::string& urdf)
{
  if (!detail::shallowEnough(urdf, kAddSensorsCategory))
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

  for (const SensorEntry& entry : read.entries)
  {
    if (entry.type == "imu" && !addImuEntry(entry))
      return false;
    if (entry.type == "force_torque" && !addForceTorqueEntry(entry))
      return false;
  }

  registerInterface(&imuSensorInterface);
  registerInterface(&forceTorqueSensorInterface);
  return true;
}

bool RobotInterface::addImuEntry(const SensorEntry& entry)
{
  if (!entry.name)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::ERROR,
                                    "Name missing from one or more imu tag");
    return false;
  }
  const auto fields = allFields(entry, { "api", "node", "port" },
                                "Possibly missing an api, node, or port tag from one or more imu sensors");
  if (!fields)
    return true;
  const auto& [api, node, port] = *fields;
  const std::string* apiName = api->attribute("name");
  if (apiName == nullptr)
    throw HardwareInterfaceException("Name missing from api tag for one or more imu");
  const std::string* nodeName = node->attribute("name");
  const std::string* portName = port->attribute("name");
  if (nodeName == nullptr || portName == nullptr)
    return true;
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
  if (!entry.name)
  {
    KelvoCommonLogging::Logger::log(kAddSensorsCategory, KelvoCommonLogging::ERROR,
                                    "Name missing from one or more force-torque sensor tags.");
    return false;
  }
  const auto fields =
      allFields(entry, { "api", "node", "sensor_number" },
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
  if (nodeId == nullptr)
    return true;
  // Its exceptions go to the caller.
  addForceTorque(*entry.name, *nodeId, *apiName, *sensorId);
  return true;
}

void RobotInterface::addIMU(const std::string& name, const std::string& node, const std::string& api,
                            const std::string& port)
{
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
  if (!isPlainId(sensorNumber))
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR,
         "Force-torque sensor " + name + " has the sensor_number id '" + sensorNumber +
             "'; an id may hold only letters, digits, '_' and '-'");
  const std::string package = ros::package::getPath("tamo_config_files");
  if (package.empty())
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR,
         "Package tamo_config_files not found: no calibration file for force-torque sensor " + name);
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
    sensor.reset();
    fail(kAddForceTorqueCategory, KelvoCommonLogging::ERROR, "Failed to initialize force-torque sensor " + name);
  }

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
