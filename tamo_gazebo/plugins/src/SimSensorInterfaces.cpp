/*
 * Implements two simulated sensor interfaces on one shared pattern: an IMU of ten float readings
 * and a force-torque sensor of six. Each type keeps a fields member that is subscribed at
 * construction to the node and uri, using its own table of name pairs. Each setter hands one value
 * to fields.store, along with the index of that value's row in the table and the name of its type.
 * The table rows and the setter indices must therefore move together: QuaternionW is row 6, and
 * setQuaternionW stores at 6.
 */
#include <tamo_gazebo/SimForceTorqueSensorInterface.h>
#include <tamo_gazebo/SimImuSensorInterface.h>

namespace tamo_gazebo
{
namespace
{
// Rows are name pairs handed to fields.subscribe. A row's position, 0 to 9, is the index its
// setter passes to fields.store.
const detail::FloatFieldSet<10>::Names kImuFields = { {
    { "AngularVelocityX", "/AngularVelocityX" },
    { "AngularVelocityY", "/AngularVelocityY" },
    { "AngularVelocityZ", "/AngularVelocityZ" },
    { "LinearAccelerationX", "/LinearAccelerationX" },
    { "LinearAccelerationY", "/LinearAccelerationY" },
    { "LinearAccelerationZ", "/LinearAccelerationZ" },
    { "QuaternionW", "/QuaternionW" },
    { "QuaternionX", "/QuaternionX" },
    { "QuaternionY", "/QuaternionY" },
    { "QuaternionZ", "/QuaternionZ" },
} };

// These rows are indexed the same way, 0 to 5 from ForceX to TorqueZ. Their second names are
// numbered 01 to 06 in that same order.
const detail::FloatFieldSet<6>::Names kForceTorqueFields = { {
    { "ForceX", "/Six_Axis_01" },
    { "ForceY", "/Six_Axis_02" },
    { "ForceZ", "/Six_Axis_03" },
    { "TorqueX", "/Six_Axis_04" },
    { "TorqueY", "/Six_Axis_05" },
    { "TorqueZ", "/Six_Axis_06" },
} };

// Each interface passes its own name as the last argument of every store call it makes.
const char* const kImuWriter = "SimImuSensorInterface";
const char* const kForceTorqueWriter = "SimForceTorqueSensorInterface";
}  // namespace

// Subscribes at once, so a constructed interface is already bound to node and uri.
SimImuSensorInterface::SimImuSensorInterface(const std::string& node, const std::string& uri) { Subscribe(node, uri); }

void SimImuSensorInterface::Subscribe(const std::string& node, const std::string& uri)
{
  fields.subscribe(node, uri, kImuFields);
}

std::string SimImuSensorInterface::getNodePath() const { return fields.nodePath(); }

// Indices 0 to 9 follow the rows of kImuFields in order.
void SimImuSensorInterface::setAngularVelocityX(const float& value) { fields.store(0, value, kImuWriter); }
void SimImuSensorInterface::setAngularVelocityY(const float& value) { fields.store(1, value, kImuWriter); }
void SimImuSensorInterface::setAngularVelocityZ(const float& value) { fields.store(2, value, kImuWriter); }
void SimImuSensorInterface::setLinearAccelerationX(const float& value) { fields.store(3, value, kImuWriter); }
void SimImuSensorInterface::setLinearAccelerationY(const float& value) { fields.store(4, value, kImuWriter); }
void SimImuSensorInterface::setLinearAccelerationZ(const float& value) { fields.store(5, value, kImuWriter); }
void SimImuSensorInterface::setQuaternionW(const float& value) { fields.store(6, value, kImuWriter); }
void SimImuSensorInterface::setQuaternionX(const float& value) { fields.store(7, value, kImuWriter); }
void SimImuSensorInterface::setQuaternionY(const float& value) { fields.store(8, value, kImuWriter); }
void SimImuSensorInterface::setQuaternionZ(const float& value) { fields.store(9, value, kImuWriter); }

SimForceTorqueSensorInterface::SimForceTorqueSensorInterface(const std::string& node, const std::string& uri)
{
  Subscribe(node, uri);
}

void SimForceTorqueSensorInterface::Subscribe(const std::string& node, const std::string& uri)
{
  fields.subscribe(node, uri, kForceTorqueFields);
}

std::string SimForceTorqueSensorInterface::getNodePath() const { return fields.nodePath(); }

// Indices 0 to 5 follow the rows of kForceTorqueFields in order.
void SimForceTorqueSensorInterface::setForceX(float value) { fields.store(0, value, kForceTorqueWriter); }
void SimForceTorqueSensorInterface::setForceY(float value) { fields.store(1, value, kForceTorqueWriter); }
void SimForceTorqueSensorInterface::setForceZ(float value) { fields.store(2, value, kForceTorqueWriter); }
void SimForceTorqueSensorInterface::setTorqueX(float value) { fields.store(3, value, kForceTorqueWriter); }
void SimForceTorqueSensorInterface::setTorqueY(float value) { fields.store(4, value, kForceTorqueWriter); }
void SimForceTorqueSensorInterface::setTorqueZ(float value) { fields.store(5, value, kForceTorqueWriter); }

}  // namespace tamo_gazebo
