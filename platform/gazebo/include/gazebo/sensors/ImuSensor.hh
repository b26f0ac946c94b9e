#ifndef GAZEBO_SENSORS_IMUSENSOR_HH_
#define GAZEBO_SENSORS_IMUSENSOR_HH_

#include <gazebo/physics/PhysicsTypes.hh>
#include <gazebo/sensors/Sensor.hh>

#include <ignition/math/Pose3.hh>
#include <ignition/math/Quaternion.hh>
#include <ignition/math/Vector3.hh>

namespace gazebo
{
namespace sensors
{
/** \brief An inertial measurement unit on a link, without noise.
 *
 * With R the sensor's world orientation now (link orientation times the
 * sensor's pose on the link), R0 its world orientation when the model was
 * loaded (the reference), ω the link's angular velocity and a its classical
 * linear acceleration at the sensor's origin (world frame), g gravity:
 *
 *     Orientation()        = R0^-1 R         rotation since load, in the reference frame
 *     AngularVelocity()    = R^T ω           rad/s, sensor frame
 *     LinearAcceleration() = R^T (a - g)     m/s², sensor frame (proper acceleration)
 *
 * So at rest it reads the identity and (0, 0, 9.81) when level, and R0 times
 * Orientation() is the sensor's world orientation.
 */
class ImuSensor : public Sensor
{
public:
  ImuSensor(const std::string& name, const std::string& parentName, double updateRateHz, bool alwaysOn,
            const physics::LinkPtr& link, const ignition::math::Pose3d& poseOnLink);
  ~ImuSensor() override;

  /** \brief Orientation relative to the reference (see the class comment). */
  ignition::math::Quaterniond Orientation() const;
  /** \brief Angular velocity, rad/s, sensor frame; `noiseFree` changes nothing (no noise). */
  ignition::math::Vector3d AngularVelocity(bool noiseFree = false) const;
  /** \brief Proper linear acceleration, m/s², sensor frame; `noiseFree` changes nothing. */
  ignition::math::Vector3d LinearAcceleration(bool noiseFree = false) const;
  /** \brief Makes the sensor's current world orientation the reference. */
  void SetReferencePose();

protected:
  void UpdateImpl(const common::Time& now) override;

  /** \brief The last reading, under the sensor's lock (what UpdateImpl takes). */
  ignition::math::Quaterniond orientation_;
  ignition::math::Vector3d angularVelocity_;
  ignition::math::Vector3d linearAcceleration_;

private:
  physics::LinkPtr link_;
  ignition::math::Pose3d poseOnLink_;
  ignition::math::Quaterniond reference_;
};

}  // namespace sensors
}  // namespace gazebo

#endif
