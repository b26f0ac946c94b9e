#ifndef TAMO_GAZEBO_POSITION_PASS_THROUGH_H
#define TAMO_GAZEBO_POSITION_PASS_THROUGH_H

#include <tamo_robot_interface/BaseJointActuator.h>

#include <transmission_interface/transmission.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tamo_gazebo
{
/** \brief The simulation's side of a transmission whose actuators carry joint
 *  angles as their positions.
 *
 * On the robot a pushrod actuator reports the angle of one joint (its joint
 * angle sensor) as its position, and takes a pushrod length as its position
 * command. The transmission follows that: its actuator-to-joint position map
 * copies each actuator's position to one joint, while its joint-to-actuator
 * position map gives pushrod lengths. Playing such actuators, the simulation
 * must do the same, so it maps positions as the robot's drivers would:
 *
 * | step  | value                               | what the simulation gives                          |
 * |-------|-------------------------------------|----------------------------------------------------|
 * | read  | actuator a's state position         | q_j, the simulated angle of the joint a carries     |
 * | write | joint position commands q*_1..q*_n  | the angles where the joint-to-actuator position map |
 * |       |                                     | gives the actuators' position commands x*_1..x*_n   |
 *
 * q* is found by Newton's method on the transmission's own joint-to-actuator
 * position map (Jacobian by forward differences), from the last solution or,
 * before there is one, from the simulated angles. Velocities and efforts stay
 * with the transmission's own maps: with the actuators' state positions
 * holding the angles, both directions map them at the simulated angles.
 *
 * Only transmissions that need it are handled (see of); all others keep
 * the plain maps, which are each other's inverse.
 */
class PositionPassThrough
{
public:
  /// Largest number of joints (and actuators) handled.
  static constexpr std::size_t kMaxSize = 4;

  /** \brief The pass-through of a transmission, or null when it has none.
   *
   * A transmission has one when it states which actuator carries each joint's
   * angle (robot_transmission_interface::JointAngleCarriers, as the pushrod
   * transmissions do), one distinct actuator per joint, with as many
   * actuators as joints (at most kMaxSize). Neither the transmission's maps
   * nor the records are touched.
   * \param joints the transmission's joints, in its joint order
   * \param actuators its actuators, in its actuator order
   */
  using Records = std::vector<robot_hardware_interface::BaseJointActuator*>;
  static std::unique_ptr<PositionPassThrough> of(const std::string& name,
                                                 transmission_interface::Transmission& transmission,
                                                 const Records& joints, const Records& actuators);

  PositionPassThrough(const PositionPassThrough&) = delete;
  PositionPassThrough& operator=(const PositionPassThrough&) = delete;

  const std::string& name() const { return name_; }
  /** \brief For each joint, the index of the actuator that carries its angle. */
  const std::vector<std::size_t>& carriers() const { return carrier_; }

  /** \brief Every actuator's state position becomes the state position of the
   *  joint whose angle it carries; run after the joint-to-actuator state map. */
  void carryAngles() const;

  /** \brief The joints' position commands become the angles at which the
   *  transmission gives the actuators' position commands; run after the
   *  actuator-to-joint position map.
   *
   * When the commands are out of the transmission's reach (no finite solution
   * within the iteration limit), the joints hold the last solution (before
   * the first one: their simulated angles); the first step that holds and the
   * first that solves again are logged. Allocates nothing.
   */
  void solvePositionCommands();

private:
  using Values = std::array<double, kMaxSize>;

  PositionPassThrough(const std::string& name, transmission_interface::Transmission& transmission, std::size_t size);

  // The transmission's joint-to-actuator position map of q, into x.
  void jointToActuator(const Values& q, Values& x);
  // Newton from q towards the actuators' position commands; true with q on a solution.
  bool solve(Values& q, const Values& target);

  std::string name_;
  transmission_interface::Transmission& transmission_;
  std::size_t size_;
  std::vector<std::size_t> carrier_;

  std::vector<double*> jointPosition_;
  std::vector<double*> jointPositionCommand_;
  std::vector<double*> actuatorPosition_;
  std::vector<double*> actuatorPositionCommand_;

  // Values of its own that the maps read and write.
  Values scratchJoint_[3] = {};
  Values scratchActuator_[3] = {};
  transmission_interface::JointData jointData_;
  transmission_interface::ActuatorData actuatorData_;

  // What the joints were last commanded: the last solution, or what they hold.
  Values solution_ = {};
  bool haveSolution_ = false;
  bool holding_ = false;
};

}  // namespace tamo_gazebo

#endif
