#ifndef GAZEBO_PHYSICS_JOINT_HH_
#define GAZEBO_PHYSICS_JOINT_HH_

#include <gazebo/math/Angle.hh>
#include <gazebo/math/Vector3.hh>
#include <gazebo/physics/Base.hh>

#include <memory>

namespace gazebo
{
namespace physics
{
/** \brief The wrench a joint transmits, seen from each of its two links.
 *
 * body1 is the parent link and body2 the child link. body2Force/body2Torque
 * is the wrench the joint applies to the child link, in child-link
 * coordinates, about the child link's origin (which is the joint's frame);
 * body1Force/body1Torque is the reaction the child applies to the parent, in
 * parent-link coordinates, about the same point. Units N and N·m.
 */
class JointWrench
{
public:
  math::Vector3 body1Force;
  math::Vector3 body1Torque;
  math::Vector3 body2Force;
  math::Vector3 body2Torque;
};

/** \brief A joint of a model, between a parent link and a child link.
 *
 * Axis-indexed quantities take the axis number (0 for a one-axis joint);
 * a revolute joint has one axis, a fixed joint none. Units: radians, rad/s and
 * N·m for revolute axes; metres, m/s and N for prismatic ones.
 *
 * Forces: every SetForce during a world step adds to the axis's force for that
 * step (Gazebo's accumulation rule). The total, clamped to ±effort limit when
 * the limit is not negative, acts during the physics step and is cleared after
 * it, so a force must be set again on every step. Position limits from the
 * robot description are enforced by the physics engine.
 *
 * Calls with an axis number the joint does not have are ignored with a message
 * on the standard error stream; getters then return 0.
 */
class Joint : public Base
{
public:
  /** \brief Internals of the stand-in (the physics engine's joint). */
  struct Private;

  Joint(const std::string& name, const std::string& scopedName, const WorldPtr& world,
        std::unique_ptr<Private> internals);
  ~Joint() override;

  /** \brief Number of axes (degrees of freedom). */
  unsigned int GetAngleCount() const;
  /** \brief Position of an axis (rad for revolute axes). */
  math::Angle GetAngle(unsigned int index) const;
  /** \brief Velocity of an axis (rad/s for revolute axes). */
  double GetVelocity(unsigned int index) const;

  /** \brief Adds `effort` (N·m or N) to the axis's force of the current step. */
  void SetForce(unsigned int index, double effort);
  /** \brief The force the axis receives in the current step (after clamping). */
  double GetForce(unsigned int index);

  /** \brief Effort limit of an axis, N·m or N; -1 when the description gives none. */
  double GetEffortLimit(unsigned int index);
  /** \brief Sets the effort limit; a negative value removes the clamp. */
  void SetEffortLimit(unsigned int index, double effort);
  /** \brief Velocity limit of an axis from the description; -1 when none is given. */
  double GetVelocityLimit(unsigned int index);
  /** \brief Lower and upper position limits of an axis. */
  math::Angle GetLowerLimit(unsigned int index) const;
  math::Angle GetUpperLimit(unsigned int index) const;
  /** \brief Viscous damping of an axis, N·m·s/rad (N·s/m for prismatic axes). */
  double GetDamping(unsigned int index);

  /** \brief Moves an axis to a position at once (velocity unchanged). */
  bool SetPosition(unsigned int index, double position);
  /** \brief Sets an axis's velocity at once. */
  void SetVelocity(unsigned int index, double velocity);

  /** \brief The wrench the joint transmits (after the last physics step). */
  JointWrench GetForceTorque(unsigned int index);

  /** \brief Axis direction in the joint frame, and in the world frame. */
  math::Vector3 GetLocalAxis(unsigned int index) const;
  math::Vector3 GetGlobalAxis(unsigned int index) const;

  /** \brief Parent and child links (the parent is empty for a joint to the world). */
  LinkPtr GetParent() const;
  LinkPtr GetChild() const;

  /** \brief Back to the position and velocity it had when the model was loaded; no force. */
  void Reset();

  /** \brief The stand-in's internals; for the simulator itself. */
  Private& Internals();

private:
  std::unique_ptr<Private> d_;
};

}  // namespace physics
}  // namespace gazebo

#endif
