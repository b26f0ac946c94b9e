#ifndef TAMO_IMU_3DM_GX4_15_INTERFACE_IMU_3DM_GX4_15_SENSOR_H
#define TAMO_IMU_3DM_GX4_15_INTERFACE_IMU_3DM_GX4_15_SENSOR_H

#include <imu_3dm_gx4_15/imu_driver.h>
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imu_3dm_gx4_15_sensor
{
// A 3DM-GX4-15 on a device port. A reader thread polls the driver, whose
// callbacks fill a staging sample; getData copies it for update.
//
// The device counts as lost, as if its plug had been pulled, when the driver
// fails or when no valid frame has arrived for kSilenceLimit (from
// initialize on): the reader thread closes the device and ends, and every
// later update throws. A frame with a non-finite value is never published;
// it is dropped and counted (droppedFrames), and it does not count as valid.
class Imu3DmGx415Sensor : public imu_sensor_interface::ImuSensorInterface
{
public:
  // Longest time without a valid frame before the device counts as lost.
  // The reader notices it after its next wait for data (at most 100 ms more).
  static constexpr std::chrono::milliseconds kSilenceLimit{ 250 };

  Imu3DmGx415Sensor();
  ~Imu3DmGx415Sensor() override;

  // The base's initialize(factory, client) stays callable on this class.
  using imu_sensor_interface::ImuSensorInterface::initialize;

  // Copies the latest sample; throws std::runtime_error once the device is lost.
  void getData() override;
  // A half turn about the IMU's x axis.
  void setImuFrameToZUpFrameQuaternion() override;
  // Ends the reader thread and waits for it; harmless when none runs and
  // when called again.
  void stop() override;
  void disconnect() override;
  // Opens the device named port and starts the reader thread. Throws
  // std::runtime_error when the device cannot be opened or a reader already
  // runs (stop first).
  void initialize(const std::string& name, const std::string& nodePrefix, const std::string& port) override;

  // Frames dropped for a non-finite value since construction.
  uint64_t droppedFrames() const { return droppedFrames_; }

  // Called by the driver in the reader thread.
  void callbackIMU(const imu_3dm_gx4_15_driver::Imu_Driver::IMUData& sample);
  void callbackFilter(const imu_3dm_gx4_15_driver::Imu_Driver::FilterData& sample);
  void readUSB();

  imu_3dm_gx4_15_driver::Imu_Driver driver;
  std::mutex dataMutex;
  std::vector<std::thread> readerThreads;
  std::atomic<bool> running{ true };
  std::atomic<bool> connected{ true };
  double gravity = 9.80665;

private:
  // One whole sample, quaternion stored x, y, z, w.
  struct Sample
  {
    double orientation[4] = { 0, 0, 0, 1 };
    double angularVelocity[3] = { 0, 0, 0 };
    double linearAcceleration[3] = { 0, 0, 0 };
  };

  void store(const float quaternionWxyz[4], const float acceleration[3], double scale, const float angularRate[3]);
  void joinReaders();

  Sample staging_;  // written by the reader thread, guarded by dataMutex

  // Set by initialize before the reader starts; read by the reader.
  std::string name_;
  // The reader thread's own: when the last valid frame arrived, and whether
  // this reader has reported a dropped frame yet.
  std::chrono::steady_clock::time_point lastValidFrame_;
  bool dropReported_ = false;
  std::atomic<uint64_t> droppedFrames_{ 0 };
};

}  // namespace imu_3dm_gx4_15_sensor

#endif
