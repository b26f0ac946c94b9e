/*
 * Gives the sensor tests a robot whose protected sensor set-up members are made public, a set of
 * builders that compose gazebo sensor entries as XML text, and a fixture that owns each robot it
 * makes. The builders nest: element makes one empty tag, sensorXml wraps children in a sensor
 * element, and gazeboXml wraps sensors in a gazebo element. imuXml and forceTorqueXml fill in the
 * usual api, node and port or sensor_number children. The fixture gives each robot its own
 * variable factory on the shared client, and clears the SensorFaults singleton on construction and
 * destruction so that no test starts with a leftover fault.
 */
#ifndef TAMO_ROBOT_INTERFACE_TEST_PLUGINS_SENSOR_ROBOT_H
#define TAMO_ROBOT_INTERFACE_TEST_PLUGINS_SENSOR_ROBOT_H

#include "test_robot.h"

#include <tamo_robot_interface_test_plugins/TestSensors.h>

#include <robot_variables/QlxVariableFactory.h>

#include <memory>
#include <string>
#include <vector>

namespace tamo_test
{
// The test robot with the sensor step and its interfaces opened too.
class SensorRobot : public TestRobot
{
public:
  using TestRobot::TestRobot;

  using RobotInterface::addForceTorque;
  using RobotInterface::addIMU;
  using RobotInterface::addSensors;
  using RobotInterface::forceTorqueSensorInterface;
  using RobotInterface::imuSensorInterface;
  using RobotInterface::registerModeInterfaces;
};

// Sensor entry snippets. A null name leaves the attribute out.
inline std::string element(const std::string& tag, const char* attribute, const char* value)
{
  // The attribute is written only when value is non-null, so element("node", "id", nullptr) gives
  // <node/>, an element with no attributes at all.
  std::string xml = "<" + tag;
  if (value != nullptr)
    xml += std::string(" ") + attribute + "=\"" + value + "\"";
  return xml + "/>";
}

inline std::string sensorXml(const char* type, const char* name, const std::string& children)
{
  // Either attribute is dropped when its pointer is null, so sensorXml(nullptr, "s", "") gives
  // <sensor name="s"></sensor>.
  std::string xml = "<sensor";
  if (type != nullptr)
    xml += std::string(" type=\"") + type + "\"";
  if (name != nullptr)
    xml += std::string(" name=\"") + name + "\"";
  return xml + ">" + children + "</sensor>";
}

inline std::string gazeboXml(const std::string& sensors)
{
  // The reference is fixed to link, so every entry built here attaches to the same link.
  return "<gazebo reference=\"link\">" + sensors + "</gazebo>";
}

inline std::string imuXml(const std::string& name, const std::string& node,
                          const std::string& api = "tamo_test/test_imu", const std::string& port = "/dev/ttyACM0")
{
  // For example, imuXml("a", "/n") gives one gazebo element holding <sensor type="imu" name="a">,
  // whose api, node and port children are each named by their argument.
  return gazeboXml(sensorXml("imu", name.c_str(),
                             element("api", "name", api.c_str()) + element("node", "name", node.c_str()) +
                                 element("port", "name", port.c_str())));
}

inline std::string forceTorqueXml(const std::string& name, const std::string& node, const std::string& id,
                                  const std::string& api = "tamo_test/test_force_torque")
{
  // Unlike the IMU, the force-torque node and sensor_number carry their values in id attributes,
  // not name.
  return gazeboXml(sensorXml("force_torque", name.c_str(),
                             element("api", "name", api.c_str()) + element("node", "id", node.c_str()) +
                                 element("sensor_number", "id", id.c_str())));
}

// The fourteen IMU field names, in the order the variables are made.
inline std::vector<std::string> imuFields()
{
  // The tests append each field to the IMU node path to name one shared-memory resource, for
  // example /pelvis/imu/QuaternionW.
  return { "/QuaternionW",         "/QuaternionX",         "/QuaternionY",         "/QuaternionZ",
           "/QuaternionZUpFrameW", "/QuaternionZUpFrameX", "/QuaternionZUpFrameY", "/QuaternionZUpFrameZ",
           "/AngularVelocityX",    "/AngularVelocityY",    "/AngularVelocityZ",    "/LinearAccelerationX",
           "/LinearAccelerationY", "/LinearAccelerationZ" };
}

// Robots on shared-memory variables (a fresh factory for each robot), with
// no sensor faults set.
class SensorTest : public RobotTest
{
protected:
  SensorTest() { SensorFaults::instance().clear(); }
  ~SensorTest() override
  {
    // Robots go first, so no robot or its sensors outlive the factory they were made with.
    robots.clear();
    SensorFaults::instance().clear();
  }

  SensorRobot& makeSensorRobot()
  {
    // The factory is pushed first so that back() is the one just made. Entry i of factories then
    // always belongs to robots[i].
    factories.push_back(std::make_unique<robot_variable_qlx::QlxVariableFactory>(&client));
    robots.push_back(std::make_unique<SensorRobot>(&client, factories.back().get()));
    // The reference stays valid while the fixture lives, because the robot sits behind a
    // unique_ptr and vector growth only moves the pointers.
    return *robots.back();
  }

  // The robot interface's own log records (category "orvane.*"), in order.
  std::vector<test_support::LogRecord> robotLog() const
  {
    std::vector<test_support::LogRecord> out;
    // compare(0, 7, ...) checks only the seven-character prefix "orvane.", so records of any other
    // category are left out.
    for (const auto& r : log.records())
      if (r.category.compare(0, 7, "orvane.") == 0)
        out.push_back(r);
    return out;
  }

  // Declared before robots, so the members' own destruction order also frees robots before
  // factories.
  std::vector<std::unique_ptr<robot_variable_qlx::QlxVariableFactory>> factories;
  // Destroyed before their factories.
  std::vector<std::unique_ptr<SensorRobot>> robots;
};

}  // namespace tamo_test

#endif
