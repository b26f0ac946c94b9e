#ifndef TAMO_GAZEBO_SIM_JOINT_H
#define TAMO_GAZEBO_SIM_JOINT_H

#include <tamo_robot_interface/BaseJointActuator.h>

#include <boost/shared_ptr.hpp>
#include <gazebo/common/PID.hh>
#include <gazebo/physics/PhysicsTypes.hh>
#include <ros/time.h>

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
 * Efforts are in the Gazebo joint's effort unit (N·m for a revolute joint).
 */
class SimJoint : public robot_hardware_interface::JointInterface
{
public:
  /** \brief Over a single-axis Gazebo joint, with the position controller's gains.
   *
   * An effort limit of zero or less is logged and set to 10000 on the Gazebo
   * joint. The controller's command limits are ± the effort limit, its
   * integral limits 0 and 0, its integral gain at least 1e-8.
   * \throw std::runtime_error the Gazebo joint has other than one axis
   */
  SimJoint(boost::shared_ptr<gazebo::physics::Joint> joint, const double& kp, const double& kd, const double& ki,
           const std::string& interface);
  ~SimJoint() override;

  /** \brief Gazebo joint into the record; `time` is not used. */
  void updateStateData(const ros::Time& time) override;
  /** \brief The record's command into the Gazebo joint (see the class comment). */
  void updateStateCommand(const ros::Time& time) override;

  /** \brief Drives the Gazebo joint towards the record's position command
   *  through the controller, over the step length of the last
   *  updateStateCommand (the last command again when that was not positive). */
  void applyPositionControl();

protected:
  boost::shared_ptr<gazebo::physics::Joint> gazeboJoint;
  std::string hardwareInterface;
  ros::Time previousCommandTime;
  // Seconds between the last two updateStateCommand stamps.
  double stepLength = 0.0;
  gazebo::common::PID controller;
};

}  // namespace tamo_gazebo

#endif
