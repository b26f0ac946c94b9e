#ifndef IMU_3DM_GX4_15_IMU_DRIVER_H
#define IMU_3DM_GX4_15_IMU_DRIVER_H

#include <imu_3dm_gx4_15/frame.h>

#include <array>
#include <functional>
#include <mutex>
#include <string>

namespace imu_3dm_gx4_15_driver
{
// Reads a 3DM-GX4-15 from its device and hands each sample to a callback.
//
// Threads: connectPlug, the callback setters and runOnce belong to one thread
// at a time (the reader); disconnect may be called from any thread, and then
// waits for a runOnce in progress to finish its wait for data.
class Imu_Driver
{
public:
  // Raw inertial sample.
  struct IMUData
  {
    float quaternion[4];    // w, x, y, z
    float acceleration[3];  // x, y, z, in g
    float angularRate[3];   // x, y, z, in rad/s
  };

  // Sample of the unit's estimation filter.
  struct FilterData
  {
    float quaternion[4];          // w, x, y, z
    float linearAcceleration[3];  // x, y, z, in m/s^2
    float angularRate[3];         // x, y, z, in rad/s
  };

  // Longest time runOnce waits for data.
  static constexpr int kReadTimeoutMs = 100;

  Imu_Driver();
  ~Imu_Driver();
  Imu_Driver(const Imu_Driver&) = delete;
  Imu_Driver& operator=(const Imu_Driver&) = delete;

  // Opens the device (a serial port, set to raw 8N1 at 115200 baud; anything
  // else that can be opened for reading and writing is read as it is).
  // A device open before is closed first. Throws std::runtime_error naming
  // the port and the reason when it cannot be opened.
  void connectPlug(const std::string& port);

  void setIMUDataCallback(const std::function<void(const IMUData&)>& callback);
  void setFilterDataCallback(const std::function<void(const FilterData&)>& callback);

  // Waits up to kReadTimeoutMs for data, reads what has arrived and calls the
  // callbacks, in this thread, for every complete frame. Frames of a kind
  // without a callback are dropped. Throws std::runtime_error when no device
  // is open, or when the device is lost (hung up, read error, end of input).
  void runOnce();

  // Closes the device; harmless when none is open.
  void disconnect();

private:
  void deliver(uint8_t kind, const frame::Values& values);

  std::mutex ioMutex_;  // guards fd_ and port_
  int fd_ = -1;
  std::string port_;
  frame::Decoder decoder_;
  frame::Decoder::Handler handler_;
  std::array<uint8_t, 256> readBuffer_{};
  std::function<void(const IMUData&)> imuCallback_;
  std::function<void(const FilterData&)> filterCallback_;
};

}  // namespace imu_3dm_gx4_15_driver

#endif
