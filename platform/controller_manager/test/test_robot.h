#ifndef CONTROLLER_MANAGER_TEST_TEST_ROBOT_H
#define CONTROLLER_MANAGER_TEST_TEST_ROBOT_H

// Fixtures of the controller manager's tests: a robot with three joints, the
// parameters of the sine test controller, service calls and a control loop.

#include <test_support/eventually.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <controller_interface_test_plugins/sine_position_controller.h>
#include <controller_manager/controller_manager.h>
#include <controller_manager_msgs/ListControllers.h>
#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>
#include <controller_manager_msgs/UnloadController.h>
#include <hardware_interface/joint_command_interface.h>
#include <hardware_interface/joint_state_interface.h>
#include <hardware_interface/robot_hw.h>
#include <ros/ros.h>

namespace cm_test
{
constexpr const char* kSineType = "controller_interface_test_plugins/SinePositionController";
// The strictness values are the service message's own constants, passed unchanged as switchSrv's
// strictness.
constexpr int kStrict = controller_manager_msgs::SwitchController::Request::STRICT;
constexpr int kBestEffort = controller_manager_msgs::SwitchController::Request::BEST_EFFORT;

// Joints j1, j2, j3 behind a state and a position command interface. Can
// refuse switches and record the switches it is told to do.
struct TestRobot : hardware_interface::RobotHW
{
  static constexpr int kJoints = 3;

  TestRobot()
  {
    for (int i = 0; i < kJoints; ++i)
    {
      // Names run j1 to j3, so i = 0 gives "j1" reading pos[0], vel[0] and eff[0]. The handles
      // hold pointers into the member arrays, which live as long as the robot.
      hardware_interface::JointStateHandle state("j" + std::to_string(i + 1), &pos[i], &vel[i], &eff[i]);
      state_iface.registerHandle(state);
      // The command handle is built from the state handle, so joint i's commands land in cmd[i]
      // under the same name.
      position_iface.registerHandle(hardware_interface::JointHandle(state, &cmd[i]));
    }
    registerInterface(&state_iface);
    registerInterface(&position_iface);
  }

  bool prepareSwitch(const std::list<hardware_interface::ControllerInfo>& start,
                     const std::list<hardware_interface::ControllerInfo>& stop) override
  {
    // When refusing, the base check is skipped entirely and the switch is rejected.
    return !refuse_switch && RobotHW::prepareSwitch(start, stop);
  }

  void doSwitch(const std::list<hardware_interface::ControllerInfo>& start,
                const std::list<hardware_interface::ControllerInfo>& stop) override
  {
    // With recording off it returns before taking the lock.
    if (!record_switches)
      return;
    std::lock_guard<std::mutex> lock(mutex);
    // Starting a and stopping b records "start: a stop: b". Empty lists still give "start: stop:".
    std::string line = "start:";
    for (const auto& c : start)
      line += " " + c.name;
    line += " stop:";
    for (const auto& c : stop)
      line += " " + c.name;
    switches.push_back(line);
  }

  std::vector<std::string> recordedSwitches()
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy taken under the lock, so the caller can read it while the update thread
    // appends.
    return switches;
  }

  double pos[kJoints] = {}, vel[kJoints] = {}, eff[kJoints] = {}, cmd[kJoints] = {};
  hardware_interface::JointStateInterface state_iface;
  hardware_interface::PositionJointInterface position_iface;
  // Atomic because the test sets it while prepareSwitch may read it from the update thread.
  std::atomic<bool> refuse_switch{ false };
  bool record_switches = false;
  std::mutex mutex;
  std::vector<std::string> switches;
};

// Puts a sine controller's parameters under /<name>.
inline void setSineController(const std::string& name, const std::vector<std::string>& joints, double amplitude = 0.1,
                              double frequency = 2.0)
{
  ros::param::set("/" + name + "/type", std::string(kSineType));
  ros::param::set("/" + name + "/joints", joints);
  ros::param::set("/" + name + "/amplitude", amplitude);
  ros::param::set("/" + name + "/frequency", frequency);
}

inline controller_interface_test_plugins::SinePositionController* sine(controller_manager::ControllerManager& cm,
                                                                       const std::string& name)
{
  // dynamic_cast yields null when the controller found is not a SinePositionController.
  return dynamic_cast<controller_interface_test_plugins::SinePositionController*>(cm.getControllerByName(name));
}

// Service calls; a failed call (no such service) fails the test.
inline bool loadSrv(const std::string& name)
{
  controller_manager_msgs::LoadController srv;
  srv.request.name = name;
  // EXPECT_TRUE records a failed call but lets the test go on, returning whatever the response
  // holds.
  EXPECT_TRUE(ros::service::call("/controller_manager/load_controller", srv));
  return srv.response.ok;
}

inline bool unloadSrv(const std::string& name)
{
  controller_manager_msgs::UnloadController srv;
  srv.request.name = name;
  EXPECT_TRUE(ros::service::call("/controller_manager/unload_controller", srv));
  return srv.response.ok;
}

inline bool switchSrv(const std::vector<std::string>& start, const std::vector<std::string>& stop, int strictness,
                      double timeout = 0.0)
{
  controller_manager_msgs::SwitchController srv;
  srv.request.start_controllers = start;
  srv.request.stop_controllers = stop;
  srv.request.strictness = strictness;
  // A timeout of 0.0 is sent as is when none is given.
  srv.request.timeout = timeout;
  EXPECT_TRUE(ros::service::call("/controller_manager/switch_controller", srv));
  return srv.response.ok;
}

inline std::vector<controller_manager_msgs::ControllerState> listSrv()
{
  controller_manager_msgs::ListControllers srv;
  EXPECT_TRUE(ros::service::call("/controller_manager/list_controllers", srv));
  return srv.response.controller;
}

// "name:state" of every listed controller, in list order.
inline std::vector<std::string> listedStates()
{
  std::vector<std::string> out;
  for (const auto& c : listSrv())
    out.push_back(c.name + ":" + c.state);
  return out;
}

// Calls update() every millisecond from its own thread, as the control loop does.
class ControlLoop
{
public:
  explicit ControlLoop(controller_manager::ControllerManager& cm)
    : thread_([this, &cm] {
        while (!stop_)
        {
          // Always passes a fixed 1 ms period, however long the sleep really took.
          cm.update(ros::Time::now(), ros::Duration(0.001));
          ++cycles_;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      })
  {
  }
  ~ControlLoop()
  {
    // Stop is set first, so the thread finishes at most its current cycle before join returns.
    stop_ = true;
    thread_.join();
  }
  long cycles() const { return cycles_.load(); }
  // Waits until n more cycles ran.
  void waitCycles(long n) const
  {
    // Counts from now: at 40 cycles with n = 5 it returns once 45 are reached. A cycle already
    // under way counts.
    const long target = cycles_.load() + n;
    while (cycles_.load() < target)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

private:
  std::atomic<bool> stop_{ false };
  std::atomic<long> cycles_{ 0 };
  std::thread thread_;
};

// Waits for cond for at most timeout seconds.
inline bool eventually(const std::function<bool()>& cond, double timeout = 10.0)
{
  return test_support::eventually(cond, timeout);
}

}  // namespace cm_test

#endif
