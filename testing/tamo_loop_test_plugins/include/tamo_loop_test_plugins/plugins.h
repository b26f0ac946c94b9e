#ifndef TAMO_LOOP_TEST_PLUGINS_PLUGINS_H
#define TAMO_LOOP_TEST_PLUGINS_PLUGINS_H

// Plug-ins for the real-time loop's tests and benchmark. Programs that link
// this library share the cycle log with the controllers that pluginlib loads
// from it.

#include <tamo_robot_interface/ActuatorInterface.h>
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <controller_interface/controller.h>
#include <hardware_interface/imu_sensor_interface.h>
#include <hardware_interface/joint_state_interface.h>
#include <ros/node_handle.h>
#include <ros/time.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace tamo_loop_test_plugins
{
// Log category of the plug-ins' records.
constexpr const char* kLogCategory = "tamo_loop_test_plugins";

// Time and period of every controller update, in order, written by the
// control thread without locks or allocation; keeps the first kCapacity.
class CycleLog
{
public:
  struct Cycle
  {
    ros::Time time;
    ros::Duration period;
  };
  static constexpr std::size_t kCapacity = 1 << 17;

  static CycleLog& instance();

  void add(const ros::Time& time, const ros::Duration& period);
  // Cycles recorded so far (all of them, up to kCapacity).
  std::size_t size() const;
  std::vector<Cycle> cycles() const;
  void clear();

private:
  std::array<Cycle, kCapacity> cycles_;
  std::atomic<std::size_t> size_{ 0 };
};

// Reads the state of every joint of the robot in each update, records the
// update in the cycle log and, when released, reads the joints once more
// (as a controller that keeps its last state would) and logs "released".
class RecordingController : public controller_interface::Controller<hardware_interface::JointStateInterface>
{
public:
  ~RecordingController() override;
  bool init(hardware_interface::JointStateInterface* hw, ros::NodeHandle& controller_nh) override;
  void update(const ros::Time& time, const ros::Duration& period) override;

  double positionSum = 0.0;

private:
  std::vector<hardware_interface::JointStateHandle> joints_;
};

// Throws std::runtime_error from updateStateData once it has been called
// more often than the ROS parameter /throwing_actuator/cycles says
// (read in initialize; 100 when unset).
class ThrowingActuator : public robot_hardware_interface::ActuatorInterface
{
public:
  void initialize(const std::string& node, QLX::QLXClient* client) override;
  void updateStateData(const ros::Time& time) override;

private:
  int cycles_ = 100;
  int count_ = 0;
};

// An actuator whose initialize, as one that sets up a slow device, takes
// until the program is asked to stop (tamo_supervision::ProgramStop,
// at most 60 s; it logs "holding <node>" at priority 600 first), then makes
// or attaches the float32 field "<node>/held" as an actuator over a driver
// attaches its fields: a core that the stop took away fails it.
class HoldingActuator : public robot_hardware_interface::ActuatorInterface
{
public:
  void initialize(const std::string& node, QLX::QLXClient* client) override;
};

// An IMU at rest that logs "stop <name>" (priority 600) each time it is stopped.
class StopLoggingImu : public imu_sensor_interface::ImuSensorInterface
{
public:
  void getData() override {}
  void setImuFrameToZUpFrameQuaternion() override {}
  void stop() override;
  void disconnect() override {}
  void update() override {}
  void makeHandle(std::string name) override;
  hardware_interface::ImuSensorHandle* getHandle() override { return &handle_; }
  void initialize(const std::string& name, const std::string& node, const std::string& port) override;

private:
  std::string name_;
  double orientation_[4] = { 0.0, 0.0, 0.0, 1.0 };
  double angularVelocity_[3] = {};
  double linearAcceleration_[3] = {};
  hardware_interface::ImuSensorHandle handle_;
};

}  // namespace tamo_loop_test_plugins

#endif
