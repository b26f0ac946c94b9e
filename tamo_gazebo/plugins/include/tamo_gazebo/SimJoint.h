#ifndef TAMO_GAZEBO_SIM_JOINT_H
#define TAMO_GAZEBO_SIM_JOINT_H

#include <tamo_robot_interface/BaseJointActuator.h>

#include <boost/shared_ptr.hpp>
#include <gazebo/common/PID.hh>
#include <gazebo/physics/PhysicsTypes.hh>
#include <ros/time.h>

#include <limits>
#include <string>

namespace tamo_gazebo
{
/** \brief A joint of the simulated robot over the Gazebo joint of its name.
 *
 * Read: the record's position is the angle of axis 0 (rad), its velocity the
 * velocity of axis 0, its effort the effort last commanded (not a measured
 * one). Write, by the joint's one hardware interface:
 *
 * | interface                | force applied to axis 0                                  |
 * |--------------------------|----------------------------------------------------------|
 * | "EffortJointInterface"   | the effort command, as given                             |
 * | "PositionJointInterface" | PID(position − position command, step length), limited to ±effort limit |
 * | "JointStateInterface"    | none                                                     |
 * | any other                | none; an error is logged on every write                  |
 *
 * The step length is the time between the last two writes. A step that is not
 * positive (a world reset set the time back, or the same stamp came twice)
 * does not advance the controller: its last command is applied again.
 * The first time the position controller drives the joint, its gains and
 * limits are recorded in the model's joint controller under the joint's
 * scoped name (`SetPositionPID`), so that the simulator can name them when
 * the joint diverges; the forces stay the ones applied here.
 * Efforts are in the Gazebo joint's effort unit (N·m for a revolute joint).
 *
 * The engine holds a position limit as a constraint, which a large effort or
 * a fast joint overruns. A read that finds the joint beyond a limit by more
 * than kLimitMargin of its range (at least kMinLimitMargin) warns once, naming
 * what drives it (drive()); the next such excursion warns again only after
 * the joint was back within its limits, and excursions that begin within one
 * simulated second of a warning are counted into the next one.
 */
class SimJoint : public robot_hardware_interface::JointInterface
{
public:
  /** \brief Over a single-axis Gazebo joint, with the position controller's gains.
   *
   * An effort limit of zero or less is logged and set to 10000 on the Gazebo
   * joint. The controller's command limits are ± the effort limit, its
   * integral limits 0 and 0, its integral gain at least 1e-8. A negative kp
   * or kd is used as given, with a warning naming the joint and the gain.
   * \throw std::runtime_error the Gazebo joint has other than one axis
   */
  SimJoint(boost::shared_ptr<gazebo::physics::Joint> joint, const double& kp, const double& kd, const double& ki,
           const std::string& interface);
  ~SimJoint() override;

  /** \brief Gazebo joint into the record; `time` (simulated) only paces the
   *  limit warnings. */
  void updateStateData(const ros::Time& time) override;
  /** \brief The record's command into the Gazebo joint (see the class comment). */
  void updateStateCommand(const ros::Time& time) override;

  /** \brief Drives the Gazebo joint towards the record's position command
   *  through the controller, over the step length of the last
   *  updateStateCommand (the last command again when that was not positive);
   *  the first call records the controller with the model (see the class
   *  comment). */
  void applyPositionControl();

  /** \brief What drives the joint, as used: "an effort limit of L (...) and
   *  gains Kp P, Kd D, Ki I", for messages. */
  std::string drive() const;
  /** \brief "limits LOWER to UPPER", or "no position limits". */
  std::string limits() const;
  /** \brief When, in simulated seconds, a read first found the joint beyond
   *  a limit by more than the margin, and how far; NaN while none has. */
  double firstBeyondLimitAt() const { return firstBeyondAt_; }
  double firstBeyondLimitBy() const { return firstBeyondBy_; }
  /** \brief The Gazebo joint's position limits (infinite where it has none). */
  double lowerLimit() const { return lowerLimit_; }
  double upperLimit() const { return upperLimit_; }

  /** \brief Share of a joint's range it may go beyond a limit unwarned. */
  static constexpr double kLimitMargin = 0.02;
  /** \brief Least margin, rad or m (a range of 0 has one too). */
  static constexpr double kMinLimitMargin = 0.01;

protected:
  boost::shared_ptr<gazebo::physics::Joint> gazeboJoint;
  std::string hardwareInterface;
  ros::Time previousCommandTime;
  // Seconds between the last two updateStateCommand stamps.
  double stepLength = 0.0;
  gazebo::common::PID controller;

private:
  // Warns of a read beyond the watched bounds, unless this excursion was
  // warned of already.
  void noteBeyondLimit(const ros::Time& time);
  // Records the controller in the model's joint controller.
  void recordController();

  // The effort limit that the description gave, where construction raised it.
  bool effortLimitRaised_ = false;
  bool controllerRecorded_ = false;
  double describedEffortLimit_ = 0.0;
  double lowerLimit_ = 0.0;
  double upperLimit_ = 0.0;
  // Reads outside these draw a warning.
  double watchLower_ = 0.0;
  double watchUpper_ = 0.0;
  // This excursion was noted; cleared once back within the limits.
  bool beyondLimit_ = false;
  bool warnedOnce_ = false;
  double lastWarning_ = 0.0;  // simulated s
  double firstBeyondAt_ = std::numeric_limits<double>::quiet_NaN();
  double firstBeyondBy_ = std::numeric_limits<double>::quiet_NaN();
  unsigned excursionsUnwarned_ = 0;
};

}  // namespace tamo_gazebo

#endif
