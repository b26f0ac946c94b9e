#ifndef TAMO_IMU_GAZEBO_INTERFACE_SIMULATED_IMU_SENSOR_H
#define TAMO_IMU_GAZEBO_INTERFACE_SIMULATED_IMU_SENSOR_H

#include <tamo_robot_interface/ImuSensorInterface.h>

#include <quillex/QLXClient.h>

#include <memory>
#include <string>

namespace simulated_imu_sensor
{
// The IMU of the simulation: each cycle reads the orientation, angular
// velocity and linear acceleration that the simulation writes under the
// IMU's node path (big-endian float32). Its frame is the z-up frame.
class SimulatedImuSensor : public imu_sensor_interface::ImuSensorInterface
{
public:
  ~SimulatedImuSensor() override;

  void getData() override;
  // The identity.
  void setImuFrameToZUpFrameQuaternion() override;
  void stop() override;
  void disconnect() override;
  // subscribe(nodePrefix); name and port are not used.
  void initialize(const std::string& name, const std::string& nodePrefix, const std::string& port) override;
  using imu_sensor_interface::ImuSensorInterface::initialize;

  // Attaches the ten raw fields with the lent client. A missing one is
  // logged and thrown as a new QLX::QLXException; the fields attached before
  // it stay attached.
  void subscribe(const std::string& nodePrefix);

  // Quaternion w, x, y, z, angular velocity x, y, z, linear acceleration
  // x, y, z.
  std::shared_ptr<QLX::Resource> rawResources[10];
};

}  // namespace simulated_imu_sensor

#endif
