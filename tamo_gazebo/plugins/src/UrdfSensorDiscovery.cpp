#include <tamo_gazebo/UrdfSensorDiscovery.h>

#include <tamo_robot_interface/HardwareInterfaceException.h>

#include <kelvo_common_logging/Logger.h>
#include <tinyxml.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tamo_gazebo
{
namespace
{
const char* const kCategory = "orvane.SharedMemorySimInterfacePlugin.findUrdfSensors";

// The mounting rotation of an "x y z r p y" text; throws as findUrdfSensors says.
gazebo::math::Quaternion parseImuTransform(const std::string& name, const char* text)
{
  std::vector<double> values;
  std::istringstream pieces(text == nullptr ? "" : text);
  std::string piece;
  while (pieces >> piece)
    values.push_back(std::stod(piece));

  if (values.size() > 6)
  {
    const std::string message = "The imuTransform tag for imu sensor " + name +
                                " has more than 6 elements. The format must match <imuTransform> x y z r p y "
                                "</imuTransform>!";
    KelvoCommonLogging::Logger::log(kCategory, 300, message);
    throw std::runtime_error(message);
  }
  values.resize(6, 0.0);
  for (double value : values)
  {
    // "nan" and "inf" convert, but would give every reading of the IMU as NaN.
    if (!std::isfinite(value))
    {
      const std::string message = "The imuTransform tag for imu sensor " + name +
                                  " holds a value that is not a finite number: " + text + ".";
      KelvoCommonLogging::Logger::log(kCategory, 300, message);
      throw std::runtime_error(message);
    }
  }
  return imuMountingRotation(values[3], values[4], values[5]);
}
}  // namespace

gazebo::math::Quaternion imuMountingRotation(double roll, double pitch, double yaw)
{
  const double sr = std::sin(roll / 2.0), cr = std::cos(roll / 2.0);
  const double sp = std::sin(pitch / 2.0), cp = std::cos(pitch / 2.0);
  const double sy = std::sin(yaw / 2.0), cy = std::cos(yaw / 2.0);
  const double w = cr * cp * cy - sr * sp * sy;
  const double x = sr * cp * cy + cr * sp * sy;
  const double y = cr * sp * cy - sr * cp * sy;
  const double z = cr * cp * sy + sr * sp * cy;
  const double norm = std::sqrt(w * w + x * x + y * y + z * z);
  return gazebo::math::Quaternion(w / norm, x / norm, y / norm, z / norm);
}

void findUrdfSensors(const std::string& urdf, std::map<std::string, std::string>& imuNodes,
                     std::map<std::string, std::string>& forceTorqueNodes,
                     std::map<std::string, gazebo::math::Quaternion>& imuOffsets)
{
  TiXmlDocument document;
  document.Parse(urdf.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error())
    throw std::runtime_error("Can't parse transmissions to get urdf sensors for shared memory interface gazebo "
                             "plugin! Invalid robot description.");
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr)
    return;

  for (const TiXmlElement* gazebo = root->FirstChildElement("gazebo"); gazebo != nullptr;
       gazebo = gazebo->NextSiblingElement("gazebo"))
  {
    const TiXmlElement* sensor = gazebo->FirstChildElement("sensor");
    if (sensor == nullptr || sensor->Attribute("type") == nullptr)
      continue;
    const std::string type = sensor->Attribute("type");
    const char* name = sensor->Attribute("name");
    const TiXmlElement* node = sensor->FirstChildElement("node");

    if (type == "imu")
    {
      if (name == nullptr)
        throw HardwareInterfaceException("Name missing from one or more imu tag");
      if (node == nullptr)
        KelvoCommonLogging::Logger::log(kCategory, 400, "Possibly missing an api or node tag from one or more imu sensors");
      else if (const char* path = node->Attribute("name"))
        imuNodes.insert({ name, path });

      if (const TiXmlElement* transform = sensor->FirstChildElement("imuTransform"))
      {
        imuOffsets.insert({ name, parseImuTransform(name, transform->GetText()) });
      }
      else
      {
        imuOffsets.insert({ name, gazebo::math::Quaternion(1.0, 0.0, 0.0, 0.0) });
        KelvoCommonLogging::Logger::log(kCategory, 400,
                                        std::string("Imu sensor ") + name +
                                            " doesn't have <imuTransform> tag. It is likely that the data you "
                                            "receive from this sensor will be incorrect.");
      }
    }
    else if (type == "force_torque")
    {
      if (name == nullptr)
        throw HardwareInterfaceException("Name missing from one or more force-torque tag");
      if (node == nullptr)
        KelvoCommonLogging::Logger::log(kCategory, 400, "Possibly missing a node tag from one or more force-torque sensors");
      else if (const char* path = node->Attribute("id"))
        forceTorqueNodes.insert({ name, path });
    }
  }
}

}  // namespace tamo_gazebo
