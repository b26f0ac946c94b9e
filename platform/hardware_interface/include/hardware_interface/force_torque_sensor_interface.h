#ifndef HARDWARE_INTERFACE_FORCE_TORQUE_SENSOR_INTERFACE_H
#define HARDWARE_INTERFACE_FORCE_TORQUE_SENSOR_INTERFACE_H

#include <string>

#include <hardware_interface/internal/hardware_resource_manager.h>

namespace hardware_interface
{
// Read-only view of a six-axis sensor: force x, y, z and torque x, y, z, read
// where they live. Either pointer may be null when the sensor lacks that quantity.
class ForceTorqueSensorHandle
{
public:
  ForceTorqueSensorHandle() = default;

  ForceTorqueSensorHandle(const std::string& name, const std::string& frame_id, const double* force,
                          const double* torque)
    : name_(name), frame_id_(frame_id), force_(force), torque_(torque)
  {
  }

  std::string getName() const { return name_; }
  std::string getFrameId() const { return frame_id_; }
  const double* getForce() const { return force_; }
  const double* getTorque() const { return torque_; }

private:
  std::string name_;
  std::string frame_id_;
  const double* force_ = nullptr;
  const double* torque_ = nullptr;
};

// Force-torque handles; reading them claims nothing.
class ForceTorqueSensorInterface : public HardwareResourceManager<ForceTorqueSensorHandle>
{
};

}  // namespace hardware_interface

#endif
