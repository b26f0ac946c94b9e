#ifndef TAMO_TRANSMISSIONS_ROBOT_TEST_CYCLE_ROBOT_H
#define TAMO_TRANSMISSIONS_ROBOT_TEST_CYCLE_ROBOT_H

#include <tamo_robot_interface/RobotInterface.h>

#include <memory>
#include <string>

namespace tamo_test
{
// The robot build's cycle: actuator state to the joints on read, joint
// commands to the actuators on write.
class CycleRobot : public robot_hardware_interface::RobotInterface
{
public:
  using RobotInterface::RobotInterface;

  void read(const ros::Time&) override { actuatorToJointStateInterface.propagate(); }
  void write(const ros::Time&) override
  {
    jointToActuatorPositionInterface.propagate();
    jointToActuatorVelocityInterface.propagate();
    jointToActuatorEffortInterface.propagate();
  }
  std::shared_ptr<robot_hardware_interface::JointInterface> createJoint(const std::string&) override
  {
    return std::make_shared<robot_hardware_interface::JointInterface>();
  }

  std::size_t transmissionCount() const { return transmissions.size(); }
};

}  // namespace tamo_test

#endif
