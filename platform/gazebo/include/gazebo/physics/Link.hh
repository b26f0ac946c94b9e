#ifndef GAZEBO_PHYSICS_LINK_HH_
#define GAZEBO_PHYSICS_LINK_HH_

#include <gazebo/math/Pose.hh>
#include <gazebo/math/Vector3.hh>
#include <gazebo/physics/Base.hh>

#include <memory>

namespace gazebo
{
namespace physics
{
/** \brief A rigid body of a model. Its frame is the link frame of the robot
 *  description (the frame of the joint that carries it). Velocities and
 *  accelerations are those of the link frame's origin. */
class Link : public Base
{
public:
  /** \brief Internals of the stand-in (the physics engine's body). */
  struct Private;

  Link(const std::string& name, const std::string& scopedName, const WorldPtr& world,
       std::unique_ptr<Private> internals);
  ~Link() override;

  /** \brief Pose of the link frame in the world frame. */
  math::Pose GetWorldPose() const;
  /** \brief Linear velocity, m/s, world frame. */
  math::Vector3 GetWorldLinearVel() const;
  /** \brief Angular velocity, rad/s, world frame. */
  math::Vector3 GetWorldAngularVel() const;
  /** \brief Linear velocity, m/s, link frame. */
  math::Vector3 GetRelativeLinearVel() const;
  /** \brief Angular velocity, rad/s, link frame. */
  math::Vector3 GetRelativeAngularVel() const;
  /** \brief Classical linear acceleration (without gravity), m/s², world frame. */
  math::Vector3 GetWorldLinearAccel() const;
  /** \brief Angular acceleration, rad/s², world frame. */
  math::Vector3 GetWorldAngularAccel() const;
  /** \brief Mass, kg. */
  double GetMass() const;

  /** \brief The model the link belongs to. */
  ModelPtr GetModel() const;

  /** \brief The stand-in's internals; for the simulator itself. */
  Private& Internals();

private:
  std::unique_ptr<Private> d_;
};

}  // namespace physics
}  // namespace gazebo

#endif
