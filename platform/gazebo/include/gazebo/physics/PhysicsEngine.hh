#ifndef GAZEBO_PHYSICS_PHYSICSENGINE_HH_
#define GAZEBO_PHYSICS_PHYSICSENGINE_HH_

#include <gazebo/math/Vector3.hh>
#include <gazebo/physics/PhysicsTypes.hh>

#include <string>

namespace gazebo
{
namespace physics
{
/** \brief The world's stepping settings.
 *
 * The step size is the simulated time of one world step; the real-time update
 * rate is how many steps per wall-clock second a paced simulator aims at (0:
 * as fast as possible). Their product is the target real-time factor.
 */
class PhysicsEngine
{
public:
  explicit PhysicsEngine(World& world);

  /** \brief "dart". */
  std::string GetType() const;
  /** \brief Steps per wall-clock second aimed at, Hz; 0 for as fast as possible. */
  double GetRealTimeUpdateRate() const;
  void SetRealTimeUpdateRate(double rateHz);
  /** \brief Simulated time of one step, seconds. */
  double GetMaxStepSize() const;
  /** \brief Sets the step size; must be positive and finite. */
  void SetMaxStepSize(double stepSeconds);
  /** \brief Step size times real-time update rate. */
  double GetTargetRealTimeFactor() const;
  /** \brief Gravity, m/s², world frame. */
  math::Vector3 GetGravity() const;
  void SetGravity(const math::Vector3& gravity);

private:
  World& world_;
  double realTimeUpdateRate_ = 1000.0;
};

}  // namespace physics
}  // namespace gazebo

#endif
