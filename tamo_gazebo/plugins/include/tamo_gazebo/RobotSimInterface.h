#ifndef TAMO_GAZEBO_ROBOT_SIM_INTERFACE_H
#define TAMO_GAZEBO_ROBOT_SIM_INTERFACE_H

#include <tamo_gazebo/PositionPassThrough.h>
#include <tamo_gazebo/SimJoint.h>
#include <tamo_robot_interface/RobotInterface.h>

#include <boost/shared_ptr.hpp>
#include <gazebo/physics/PhysicsTypes.hh>
#include <ros/node_handle.h>
#include <ros/time.h>
#include <transmission_interface/transmission_info.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamo_gazebo
{
/** \brief The robot interface played by a Gazebo model.
 *
 * Builds the ordinary joints, actuator plug-ins and transmissions from the
 * robot description like the robot build, with a SimJoint over the Gazebo
 * joint of the same name behind every ordinary joint, and moves values
 * between the Gazebo joints and the actuator plug-ins once per world step:
 *
 * | step  | order                                                                          |
 * |-------|--------------------------------------------------------------------------------|
 * | read  | joints' updateStateData → joint-to-actuator state (position, velocity, effort) |
 * |       | → pass-through angles into the actuators' state positions                      |
 * |       | → every actuator's state values checked to be ones a float32 field holds       |
 * |       | → actuators' setStateData                                                      |
 * | write | actuators' getStateCommand → actuator-to-joint position commands               |
 * |       | → pass-through position commands solved                                        |
 * |       | → actuator-to-joint velocity, effort commands                                  |
 * |       | → joints' updateStateCommand, each followed by its child joints                |
 *
 * A transmission whose actuators carry joint angles as their positions (the
 * pushrods', see PositionPassThrough) is played as the robot's drivers play
 * it: the actuators report the simulated angles and their position commands,
 * pushrod lengths, reach the joints as the angles of those lengths.
 *
 * A read whose maps give an actuator a state value that is not finite (a
 * simulated joint beyond its pushrods' reach, where the closed form has no
 * solution), or one beyond the float range, which the actuator plug-ins'
 * float32 fields would hold as an infinity, writes nothing and throws
 * std::runtime_error with one line that names the transmission, its joints
 * with their simulated positions, limits and reach, and what drives them
 * (each SimJoint's effort limit and gains): no driver reports such a value,
 * and the loop would publish it. A joint's reach is judged in the turn its
 * angle is in: the pushrods reach an angle a full turn on as they reach the
 * angle.
 *
 * Transmissions propagate in ascending transmission name; joints and
 * actuators in creation order. A child joint follows its parent's position
 * command at its ratio: command_child = ratio · command_parent, driven through
 * the child's own controller. Gains come from each joint's `controller_gains`
 * (`Kp`, `Kd`, `Ki`; absent ones are 0), children from the `child` elements
 * (`name`, `ratio`) of a single-joint transmission's joint entry.
 *
 * No sensor plug-ins are made and no mode interfaces registered; forearm and
 * finger transmissions are propagated but their joints are not simulated and
 * their actuator plug-ins never called. Runs in Gazebo's world-update thread;
 * nothing is locked.
 */
class RobotSimInterface : public robot_hardware_interface::RobotInterface
{
public:
  /** \brief Throws as the base does for a null client or factory, or a
   *  server that does not answer. */
  RobotSimInterface(boost::shared_ptr<gazebo::physics::Model> model, QLX::QLXClient* client,
                    robot_variable::RobotVariableFactory* factory);
  ~RobotSimInterface() override;

  /** \brief Gains, interfaces, joints and actuators, then child joints, from
   *  the description held in the ROS parameter `param`, which is read once
   *  and whose transmissions are parsed once for all the steps.
   *
   * False, after logging the reason, when a joint or actuator cannot be made
   * (no Gazebo joint of that name, no hardware interface named for it, a
   * Gazebo joint of other than one axis), a gain is not a number, or a child
   * entry is unusable (no name, no numeric ratio, not a simulated joint).
   * \throw std::runtime_error the description does not parse, or a joint lists
   *        more than one hardware interface
   */
  bool initialize(const std::string& param, const ros::NodeHandle& nh);

  /** \brief Step 1 of initialize on its own: the `controller_gains` of the root's `joint` elements.
   *  \throw std::runtime_error the description does not parse
   *  \throw HardwareInterfaceException a gain that is not a number (logged) */
  void extractJointGainsFromRobotDescription(const std::string& param, const ros::NodeHandle& nh);
  /** \brief Step 2 of initialize on its own: the one hardware interface of every transmission joint.
   *  \throw std::runtime_error a joint lists more than one */
  void extractJointInterfacesFromRobotDescription(const std::string& param, const ros::NodeHandle& nh);

  /** \brief A SimJoint over the model's joint of that name, with its gains and interface.
   *  \throw HardwareInterfaceException no such Gazebo joint, or no interface named for it
   *  \throw std::runtime_error the Gazebo joint has other than one axis */
  std::shared_ptr<robot_hardware_interface::JointInterface> createJoint(const std::string& name) override;

  /** \brief One step's state into the actuator plug-ins (see the class comment).
   *  \throw std::runtime_error an actuator's state value is not finite or
   *         beyond the float range; nothing of the step was written */
  void read(const ros::Time& time) override;
  void write(const ros::Time& time) override;

  /** \brief Whether read checks the actuators' state values (on unless
   *  turned off, which only a measurement of the check's cost does). */
  void setWrittenValueCheck(bool on) { checkWritten_ = on; }

protected:
  /** \brief Step 4 of initialize: the child joints of every ordinary joint. */
  bool checkTransmissionsForParentJoints(const std::vector<transmission_interface::TransmissionInfo>& infos);

  boost::shared_ptr<gazebo::physics::Model> model;
  // Joint name → "kp", "kd", "ki".
  std::map<std::string, std::map<std::string, double>> jointGains;
  std::map<std::string, std::string> jointInterfaces;
  std::map<std::string, std::vector<std::string>> childJoints;
  std::map<std::string, std::vector<double>> childRatios;
  std::map<std::string, std::shared_ptr<SimJoint>> simJoints;
  // Transmission name → its pass-through, for the transmissions that have one.
  std::map<std::string, std::unique_ptr<PositionPassThrough>> passThroughs;

private:
  // Why the state values of actuators[index] may not be written, naming
  // what drives the joints there; for the exception of read.
  std::string unwritableState(std::size_t index, const ros::Time& time);

  // The parsed transmissions, for the reasons above.
  std::vector<transmission_interface::TransmissionInfo> infos_;
  // The actuators' state values that read checks, as float32 fields hold
  // them: position, velocity and effort of each, in actuator order.
  std::vector<const double*> writtenValues_;
  bool checkWritten_ = true;

  // Steps 1 and 2 of initialize, on the description's text and on its
  // transmissions, which initialize reads and parses once.
  void readJointGains(const std::string& urdf);
  void readJointInterfaces(const std::vector<transmission_interface::TransmissionInfo>& infos);
  // Step 3 of initialize, after the joints and actuators: the pass-throughs.
  void findPositionPassThroughs(const std::vector<transmission_interface::TransmissionInfo>& infos);
};

}  // namespace tamo_gazebo

#endif
