/*
 * Lets the simulation's IMU serve as an ImuSensorInterface plug-in. initialize hands the node
 * prefix to subscribe, which attaches ten float32 fields named prefix plus suffix. Each getData
 * then reads all ten, big-endian, into the base class's orientation, angular velocity and linear
 * acceleration arrays. getData needs a completed subscribe first, because it dereferences every
 * entry of rawResources. The mounting quaternion is the identity, and stop and disconnect release
 * nothing.
 */
#include <tamo_imu_gazebo_interface/SimulatedImuSensor.h>

#include <kelvo_common_logging/Logger.h>
#include <pluginlib/class_list_macros.hpp>
#include <robot_variables/BigEndian.h>
#include <robot_variables/FieldCheck.h>

namespace simulated_imu_sensor
{
namespace
{
// Indexes both rawResources and kRawSuffixes, so its order must stay that of the suffix table.
enum Raw
{
  QUATERNION_W,
  QUATERNION_X,
  QUATERNION_Y,
  QUATERNION_Z,
  ANGULAR_VELOCITY_X,
  ANGULAR_VELOCITY_Y,
  ANGULAR_VELOCITY_Z,
  LINEAR_ACCELERATION_X,
  LINEAR_ACCELERATION_Y,
  LINEAR_ACCELERATION_Z
};

const char* const kRawSuffixes[10] = { "/QuaternionW",        "/QuaternionX",         "/QuaternionY",
                                       "/QuaternionZ",        "/AngularVelocityX",    "/AngularVelocityY",
                                       "/AngularVelocityZ",   "/LinearAccelerationX", "/LinearAccelerationY",
                                       "/LinearAccelerationZ" };

// Widens the float32 to double for the base class's arrays; a float like 0.1f keeps its float
// value, not 0.1.
inline double readFloat(const std::shared_ptr<QLX::Resource>& resource)
{
  return robot_variable_qlx::big_endian::load<float>(resource->getPtr(QLX::Resource::READ));
}
}  // namespace

SimulatedImuSensor::~SimulatedImuSensor() = default;

void SimulatedImuSensor::initialize(const std::string&, const std::string& nodePrefix, const std::string&)
{
  subscribe(nodePrefix);
}

void SimulatedImuSensor::subscribe(const std::string& nodePrefix)
{
  try
  {
    for (int i = 0; i < 10; ++i)
    {
      // A field of another type, size or byte order than one big-endian float32 fails here as
      // well, as the test's mismatch cases expect.
      rawResources[i] = std::make_shared<QLX::Resource>(
          robot_variable_qlx::attachField(*client, nodePrefix + kRawSuffixes[i], robot_variable_qlx::shapeOf<float>()));
    }
  }
  catch (const QLX::QLXException& e)
  {
    KelvoCommonLogging::Logger::log("orvane.SimulatedImuSensor.subscribe", KelvoCommonLogging::FATAL,
                                    "Exception encountered while getting shared memory resources for simulation IMU's");
    // Rethrown with the same text, so the caller still learns which field and which mismatch
    // failed.
    throw QLX::QLXException(e.what());
  }
}

void SimulatedImuSensor::getData()
{
  // Stored x, y, z, w.
  linearAcceleration[0] = readFloat(rawResources[LINEAR_ACCELERATION_X]);
  linearAcceleration[1] = readFloat(rawResources[LINEAR_ACCELERATION_Y]);
  linearAcceleration[2] = readFloat(rawResources[LINEAR_ACCELERATION_Z]);
  angularVelocity[0] = readFloat(rawResources[ANGULAR_VELOCITY_X]);
  angularVelocity[1] = readFloat(rawResources[ANGULAR_VELOCITY_Y]);
  angularVelocity[2] = readFloat(rawResources[ANGULAR_VELOCITY_Z]);
  // The raw w, first in the enum, goes last: a raw w of 0.5 ends up in orientation[3].
  orientation[3] = readFloat(rawResources[QUATERNION_W]);
  orientation[0] = readFloat(rawResources[QUATERNION_X]);
  orientation[1] = readFloat(rawResources[QUATERNION_Y]);
  orientation[2] = readFloat(rawResources[QUATERNION_Z]);
}

void SimulatedImuSensor::setImuFrameToZUpFrameQuaternion()
{
  // The identity in x, y, z, w order, so the z-up frame quaternion equals the raw one.
  mountingQuaternion[0] = 0.0;
  mountingQuaternion[1] = 0.0;
  mountingQuaternion[2] = 0.0;
  mountingQuaternion[3] = 1.0;
}

// The fields stay attached, so a later getData still reads current values.
void SimulatedImuSensor::stop() {}

void SimulatedImuSensor::disconnect() {}

}  // namespace simulated_imu_sensor

// Registers the class under the IMU base so pluginlib can create it by lookup name.
PLUGINLIB_EXPORT_CLASS(simulated_imu_sensor::SimulatedImuSensor, imu_sensor_interface::ImuSensorInterface)
