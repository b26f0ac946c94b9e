#ifndef GAZEBO_SENSORS_FORCETORQUESENSOR_HH_
#define GAZEBO_SENSORS_FORCETORQUESENSOR_HH_

#include <gazebo/physics/PhysicsTypes.hh>
#include <gazebo/sensors/Sensor.hh>

#include <ignition/math/Vector3.hh>

namespace gazebo
{
namespace sensors
{
/** \brief A force-torque sensor in a joint.
 *
 * Reads the wrench the joint applies to its child link, in child-link
 * coordinates, about the child link's origin (the joint's frame): the
 * real simulator's default (frame "child", measured from child to parent).
 * A mass m hanging still below the joint reads (0, 0, m·9.81) N when the
 * child frame is level.
 */
class ForceTorqueSensor : public Sensor
{
public:
  ForceTorqueSensor(const std::string& name, const std::string& parentName, double updateRateHz, bool alwaysOn,
                    const physics::JointPtr& joint);
  ~ForceTorqueSensor() override;

  /** \brief Force, N, child-link frame. */
  ignition::math::Vector3d Force() const;
  /** \brief Torque, N·m, child-link frame. */
  ignition::math::Vector3d Torque() const;
  /** \brief The joint the sensor is in. */
  physics::JointPtr Joint() const;

protected:
  void UpdateImpl(const common::Time& now) override;

  /** \brief The last reading, under the sensor's lock (what UpdateImpl takes). */
  ignition::math::Vector3d force_;
  ignition::math::Vector3d torque_;

private:
  physics::JointPtr joint_;
};

}  // namespace sensors
}  // namespace gazebo

#endif
