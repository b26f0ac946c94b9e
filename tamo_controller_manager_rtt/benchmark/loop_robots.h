// The loop benchmark's robots: the hardware interface with its cycle's parts
// callable one by one, a robot ready to cycle, and the poses stored before
// each cycle.
#ifndef TAMO_CONTROLLER_MANAGER_RTT_LOOP_ROBOTS_H
#define TAMO_CONTROLLER_MANAGER_RTT_LOOP_ROBOTS_H

#include <tamo_hardware_interface/RobotHardwareInterface.h>

#include <controller_manager/controller_manager.h>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/ros.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace loop_benchmark
{
// The hardware interface with its cycle's parts callable one by one.
class PartsRobot : public RobotHardwareInterface
{
public:
  using RobotHardwareInterface::RobotHardwareInterface;

  void actuatorsPart(const ros::Time& time)
  {
    readActuators(time);
    writeActuators();
  }
  void transmissionsPart()
  {
    actuatorToJointStateInterface.propagate();
    jointToActuatorPositionInterface.propagate();
    jointToActuatorVelocityInterface.propagate();
    jointToActuatorEffortInterface.propagate();
  }
  void sensorsPart(const ros::Time& time)
  {
    updateIMUSensors(time);
    updateForceTorqueSensors(time);
  }

  // Monitoring publishers of the hardware interface's four classes, laid out
  // for this robot: the same offers as the cycle's, on publishers of their
  // own (the interface's are private).
  struct Publishers
  {
    explicit Publishers(ros::NodeHandle& node)
      : jointState(node, 1), jointCommand(node, 1), forceTorque(node, 1), imu(node, 1)
    {
    }
    RtJointStatePublisher jointState;
    RtJointCommandPublisher jointCommand;
    RtAtiSensorPublisher forceTorque;
    RtImuSensorPublisher imu;
  };
  void layOut(Publishers& p)
  {
    p.jointState.setSample(joints);
    p.jointCommand.setSample(joints);
    p.forceTorque.setSample(forceTorqueSensors);
    p.imu.setSample(imuSensors);
  }
  // In the order of read and write.
  void publishersPart(Publishers& p, const ros::Time& time)
  {
    p.jointState.publish(time, joints);
    p.forceTorque.publish(time, forceTorqueSensors);
    p.imu.publish(time, imuSensors);
    p.jointCommand.publish(time, joints);
  }
  std::size_t actuatorCount() const { return actuators.size() + talvexActuators.size(); }
  std::vector<std::string> actuatorNodes() const
  {
    std::vector<std::string> nodes;
    for (const auto& a : actuators)
      nodes.push_back(a->node);
    return nodes;
  }
  // The actuators' measured positions, as the transmissions read them.
  std::vector<double*> actuatorPositions()
  {
    std::vector<double*> positions;
    for (const auto& a : actuators)
      positions.push_back(&a->position);
    return positions;
  }
  std::size_t transmissionCount() const { return transmissions.size(); }
  std::size_t imuCount() const { return imuSensors.size(); }
  std::size_t forceTorqueCount() const { return forceTorqueSensors.size(); }
};

// The joint angles the drivers measure, a new pose at every call: each
// actuator node's "JointAPS_Angle_Rad" field (big-endian float32; nodes
// without one are left out), from a sequence that comes round again only
// after kPoses calls, far beyond the pushrod maps' memory of the last two
// poses. One store per field and call, made alike before a cycle and before
// its baseline's run.
class PoseSequence
{
public:
  static constexpr int kPoses = 1000;

  explicit PoseSequence(const std::vector<std::string>& nodes);
  std::size_t fields() const { return addresses_.size(); }

  // The next pose into the drivers' fields.
  void store();
  // The next pose into values in memory (the actuators' positions, or a
  // baseline's own), one store per field.
  void store(const std::vector<double*>& to);

private:
  void advance() { next_ = next_ + 1 == kPoses ? 0 : next_ + 1; }

  QLX::QLXClient client_;
  std::vector<QLX::Resource> fields_;
  std::vector<unsigned char*> addresses_;
  std::vector<std::uint32_t> bigEndian_;  // kPoses poses of fields() values
  std::vector<float> angles_;
  std::size_t next_ = 0;
};

// Each robot's poses, by robot name; made before any run.
extern std::map<std::string, std::unique_ptr<PoseSequence>> g_poses;

// A robot ready to cycle: hardware interface and controller manager with the
// recording controller running (it reads every joint).
struct Robot
{
  explicit Robot(const std::string& urdf);
  ~Robot();
  void cycle();

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  std::unique_ptr<PartsRobot> hardware;
  std::unique_ptr<controller_manager::ControllerManager> manager;
};

struct RobotCase
{
  std::string name;
  std::string urdf;
  int joints = 0;
};
// The robots measured, in order; made before any run.
extern std::vector<RobotCase> g_robots;

int jointCount(Robot& r);

// The robot whose every actuator is on a sample Strenda plug-in.
extern const char* const kMoving;

// Makes the robots (the sample robot, the moving sample robot and a robot of
// 40 reducer joints) and their poses; a robot that does not initialise is
// left out with a line that says why. The moving sample robot, or null.
const RobotCase* setUpRobots();

}  // namespace loop_benchmark

#endif
