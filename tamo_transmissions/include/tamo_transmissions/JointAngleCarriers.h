#ifndef TAMO_TRANSMISSIONS_JOINT_ANGLE_CARRIERS_H
#define TAMO_TRANSMISSIONS_JOINT_ANGLE_CARRIERS_H

#include <cstddef>
#include <vector>

namespace robot_transmission_interface
{
/**
 * \brief A transmission whose actuators carry joint angles as their
 * positions (the position pass-through).
 *
 * Its actuator-to-joint position map copies each joint's angle, unchanged,
 * from one actuator's position, while its joint-to-actuator position map
 * gives actuator quantities (pushrod lengths). Whoever plays such actuators
 * (the simulation) asks this to know which actuator reports which angle.
 *
 * Header-only: users reach it from a loaded transmission with
 * dynamic_cast, without linking the transmissions' library.
 */
class JointAngleCarriers
{
public:
  virtual ~JointAngleCarriers() = default;

  /** \brief For each joint j, in the order of the transmission's joint data,
   *  the index, in the order of its actuator data, of the actuator whose
   *  position is joint j's angle. One distinct actuator per joint. */
  virtual std::vector<std::size_t> angleCarriers() const = 0;
};

}  // namespace robot_transmission_interface

#endif
