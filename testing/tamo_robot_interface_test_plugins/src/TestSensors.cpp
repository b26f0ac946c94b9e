/*
 * Test IMU and force-torque sensor plug-ins that record their calls in Journal and throw when a
 * test asks them to. SensorFaults is a mutex-guarded singleton that maps a (sensor, step) pair to
 * the kind of exception to raise. Each hook records its call before calling raiseIfSet, so the
 * journal shows a step even when that step fails. The IMU appends " early" when it is called
 * before its client and factory, or its variables, are in place, which lets tests check the order
 * in which the robot sets it up.
 */
#include <tamo_robot_interface_test_plugins/Recording.h>
#include <tamo_robot_interface_test_plugins/TestSensors.h>

#include <tamo_robot_interface/HardwareInterfaceException.h>

#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableExceptions.h>

#include <stdexcept>

namespace tamo_test
{
SensorFaults& SensorFaults::instance()
{
  static SensorFaults faults;
  return faults;
}

void SensorFaults::set(const std::string& sensor, const std::string& step, Kind kind)
{
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[{ sensor, step }] = kind;
}

void SensorFaults::clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

void SensorFaults::raiseIfSet(const std::string& sensor, const std::string& step) const
{
  // The kind is copied out under the lock, and the message is built and thrown after the lock is
  // released.
  Kind kind = None;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = faults_.find({ sensor, step });
    if (it != faults_.end())
      kind = it->second;
  }
  const std::string message = sensor + " told to fail in " + step;
  // None returns quietly; Transport throws QLX::QLXException, Configuration throws
  // HardwareInterfaceException, and Other throws std::runtime_error, each with the same message.
  switch (kind)
  {
    case None: return;
    case Transport: throw QLX::QLXException(message);
    case Configuration: throw HardwareInterfaceException(message);
    case Other: throw std::runtime_error(message);
  }
}

TestImu::TestImu() { orientation[3] = 1.0; }

TestImu::~TestImu() { Journal::instance().record("destroy imu " + handleData.name); }

void TestImu::getData() { ++getDataCalls; }

void TestImu::setImuFrameToZUpFrameQuaternion()
{
  // lent holds only when both the factory and the client are set; otherwise the event ends in "
  // early".
  const bool lent = variableFactory != nullptr && client != nullptr;
  Journal::instance().record("imu setImuFrameToZUpFrameQuaternion " + handleData.name + (lent ? "" : " early"));
  SensorFaults::instance().raiseIfSet(handleData.name, "setImuFrameToZUpFrameQuaternion");
  // The mounting quaternion is written only when no fault is raised, so a failing call leaves it
  // as it was.
  mountingQuaternion[0] = mountingQuaternion[1] = mountingQuaternion[2] = 0.0;
  mountingQuaternion[3] = 1.0;
}

void TestImu::makeHandle(std::string name)
{
  // The base handle is made before the fault check, so the handle exists even when makeHandle is
  // told to fail.
  ImuSensorInterface::makeHandle(name);
  Journal::instance().record("imu makeHandle " + name);
  SensorFaults::instance().raiseIfSet(name, "makeHandle");
}

void TestImu::initialize(const std::string& name, const std::string& node, const std::string& port)
{
  // Both variables must be set before initialize; if either is missing, the event is marked "
  // early".
  const bool variables = quaternionW && linearAccelerationZ;
  Journal::instance().record("imu initialize " + name + " " + node + " " + port + (variables ? "" : " early"));
  SensorFaults::instance().raiseIfSet(name, "initialize");
}

TestForceTorqueSensor::~TestForceTorqueSensor() { Journal::instance().record("destroy force-torque " + name); }

void TestForceTorqueSensor::makeHandle(const std::string& handleName, const std::string& calibrationFile)
{
  Journal::instance().record("force-torque makeHandle " + name + " " + calibrationFile);
  SensorFaults::instance().raiseIfSet(name, "makeHandle");
  // Handles are created only when the fault check passes.
  createHandles(handleName);
}

void TestForceTorqueSensor::update()
{
  // Each update copies the three sample force and torque components before averaging.
  for (int k = 0; k < 3; ++k)
  {
    force[k] = sampleForce[k];
    torque[k] = sampleTorque[k];
  }
  average();
}

void TestForceTorqueSensor::initialize(const std::string& node, QLX::QLXClient* client,
                                       robot_variable::RobotVariableFactory* variableFactory)
{
  Journal::instance().record("force-torque initialize " + name + " " + node);
  // The null checks run after the call is recorded and before setUpModes, so the journal shows an
  // initialize that was refused.
  if (client == nullptr)
    throw QLX::QLXException("QLXClient pointer is null!");
  if (variableFactory == nullptr)
    throw robot_variable::RobotVariableFactoryNullException();
  setUpModes();
  // The injected fault comes after setUpModes, so modes are already set up when this step is told
  // to fail.
  SensorFaults::instance().raiseIfSet(name, "initialize");
}

}  // namespace tamo_test
