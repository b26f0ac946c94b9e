#ifndef TAMO_ROBOT_INTERFACE_TEST_PLUGINS_TEST_SENSORS_H
#define TAMO_ROBOT_INTERFACE_TEST_PLUGINS_TEST_SENSORS_H

// IMU and force-torque plug-ins for the robot interface's tests. They journal
// their set-up calls (tamo_test::Journal) and throw from any set-up step the
// test names through SensorFaults, so that the sensor step can be driven
// without the real sensors.

#include <tamo_robot_interface/ForceTorqueSensorInterface.h>
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tamo_test
{
// Which set-up step of which sensor throws, and what.
class SensorFaults
{
public:
  enum Kind
  {
    None,
    Transport,      // QLX::QLXException
    Configuration,  // HardwareInterfaceException
    Other,          // std::runtime_error
  };

  static SensorFaults& instance();

  // step: "makeHandle", "setImuFrameToZUpFrameQuaternion" or "initialize".
  void set(const std::string& sensor, const std::string& step, Kind kind);
  void clear();
  // Throws "<sensor> told to fail in <step>" as the kind set for it.
  void raiseIfSet(const std::string& sensor, const std::string& step) const;

private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Kind> faults_;
};

// Journals "imu makeHandle <name>", "imu setImuFrameToZUpFrameQuaternion
// <name>", "imu initialize <name> <node> <port>" and "destroy imu <name>"; a
// step that runs before what it needs (the lent factory and client for the
// mounting quaternion, the fourteen variables for initialize) adds " early".
// getData keeps whatever the test put into the samples; the mounting
// quaternion is the identity.
class TestImu : public imu_sensor_interface::ImuSensorInterface
{
public:
  TestImu();
  ~TestImu() override;
  void getData() override;
  void setImuFrameToZUpFrameQuaternion() override;
  void stop() override {}
  void disconnect() override {}
  void makeHandle(std::string name) override;
  void initialize(const std::string& name, const std::string& node, const std::string& port) override;
  using ImuSensorInterface::initialize;

  int getDataCalls = 0;
};

// Journals "force-torque makeHandle <name> <calibration file>",
// "force-torque initialize <name> <node>" and "destroy force-torque <name>".
// initialize refuses a null client (QLX::QLXException) and a null factory
// (robot_variable::RobotVariableFactoryNullException) as the real plug-ins
// do. update takes the force and torque from sample (x, y, z each).
class TestForceTorqueSensor : public robot_hardware_interface::ForceTorqueSensorInterface
{
public:
  ~TestForceTorqueSensor() override;
  void makeHandle(const std::string& name, const std::string& calibrationFile) override;
  void update() override;
  void initialize(const std::string& node, QLX::QLXClient* client,
                  robot_variable::RobotVariableFactory* variableFactory) override;
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override { return sensorHandle.get(); }
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override { return offsetHandle.get(); }

  std::vector<double> sampleForce = std::vector<double>(3, 0.0);
  std::vector<double> sampleTorque = std::vector<double>(3, 0.0);
};

}  // namespace tamo_test

#endif
