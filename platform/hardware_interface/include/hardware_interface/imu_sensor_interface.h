/*
 * Describes an IMU as a handle holding a name, a frame and six optional pointers to its readings,
 * and gathers such handles by name in ImuSensorInterface. A handle can be built from a Data struct
 * or from eight arguments; both copy the two strings and the pointer addresses, never the values
 * behind them. Handles are stored through HardwareResourceManager with its default
 * DontClaimResources policy, so getHandle records no claim. Whoever supplies the arrays must keep
 * them alive, and sized as the field comments give, while any copy of a handle is read.
 */
#ifndef HARDWARE_INTERFACE_IMU_SENSOR_INTERFACE_H
#define HARDWARE_INTERFACE_IMU_SENSOR_INTERFACE_H

#include <string>

#include <hardware_interface/internal/hardware_resource_manager.h>

namespace hardware_interface
{
// Read-only view of an IMU's values. Every pointer is optional (null when the
// IMU does not provide that quantity); the handle reads the values where they live.
class ImuSensorHandle
{
public:
  // What a handle is made of.
  struct Data
  {
    // Every pointer starts null, so a Data filled only in part gives a handle that reports the
    // missing quantities as null.
    Data()
      : orientation(nullptr),
        orientation_covariance(nullptr),
        angular_velocity(nullptr),
        angular_velocity_covariance(nullptr),
        linear_acceleration(nullptr),
        linear_acceleration_covariance(nullptr)
    {
    }

    // Key under which the interface stores the handle; registering a second handle of the same
    // name replaces the first.
    std::string name;
    std::string frame_id;
    double* orientation;                     // quaternion x, y, z, w
    double* orientation_covariance;          // 3x3 row-major
    double* angular_velocity;                // x, y, z
    double* angular_velocity_covariance;     // 3x3 row-major
    double* linear_acceleration;             // x, y, z
    double* linear_acceleration_covariance;  // 3x3 row-major
  };

  // The default argument makes this the default constructor too, and it is not explicit, so a Data
  // converts to a handle implicitly.
  ImuSensorHandle(const Data& data = Data())
    : name_(data.name),
      frame_id_(data.frame_id),
      orientation_(data.orientation),
      orientation_covariance_(data.orientation_covariance),
      angular_velocity_(data.angular_velocity),
      angular_velocity_covariance_(data.angular_velocity_covariance),
      linear_acceleration_(data.linear_acceleration),
      linear_acceleration_covariance_(data.linear_acceleration_covariance)
  {
  }

  // Unlike JointStateHandle, accepts null for any pointer without throwing.
  ImuSensorHandle(const std::string& name, const std::string& frame_id, const double* orientation,
                  const double* orientation_covariance, const double* angular_velocity,
                  const double* angular_velocity_covariance, const double* linear_acceleration,
                  const double* linear_acceleration_covariance)
    : name_(name),
      frame_id_(frame_id),
      orientation_(orientation),
      orientation_covariance_(orientation_covariance),
      angular_velocity_(angular_velocity),
      angular_velocity_covariance_(angular_velocity_covariance),
      linear_acceleration_(linear_acceleration),
      linear_acceleration_covariance_(linear_acceleration_covariance)
  {
  }

  std::string getName() const { return name_; }
  std::string getFrameId() const { return frame_id_; }
  // Returns the address, not a copy, so it can be null and must be checked before indexing.
  const double* getOrientation() const { return orientation_; }
  const double* getOrientationCovariance() const { return orientation_covariance_; }
  const double* getAngularVelocity() const { return angular_velocity_; }
  const double* getAngularVelocityCovariance() const { return angular_velocity_covariance_; }
  const double* getLinearAcceleration() const { return linear_acceleration_; }
  const double* getLinearAccelerationCovariance() const { return linear_acceleration_covariance_; }

private:
  std::string name_;
  std::string frame_id_;
  // Pointers to const, so the handle can only read the IMU's values, never write them.
  const double* orientation_;
  const double* orientation_covariance_;
  const double* angular_velocity_;
  const double* angular_velocity_covariance_;
  const double* linear_acceleration_;
  const double* linear_acceleration_covariance_;
};

// IMU handles; reading them claims nothing.
class ImuSensorInterface : public HardwareResourceManager<ImuSensorHandle>
{
};

}  // namespace hardware_interface

#endif
