// Cost of one control cycle (hardware read, controller update, hardware
// write) on the sample robot and on a robot of 40 reducer joints, as a
// multiple of a baseline that moves the same values (three states in, three
// commands out per joint) through shared-memory robot variables in the same
// run; then the loop period of the deployed loop (timer and controller-manager
// component) at 500 Hz and 1 kHz: p50, p99 and max deviation from the
// nominal period. Starts its own ROS master and QLXCore. Not run by ctest.
//
//   loop_benchmark [--seconds=N] [google benchmark flags]
#include "../test/test_robot.h"

#include <tamo_hardware_interface/RobotHardwareInterface.h>
#include <tamo_loop_test_plugins/plugins.h>

#include <controller_manager/controller_manager.h>
#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>
#include <ocl/DeploymentComponent.hpp>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/package.h>
#include <ros/ros.h>
#include <rtt/OperationCaller.hpp>
#include <rtt/os/fosi.h>
#include <rtt_ros/rtt_ros.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>
#include <test_support/recording_reporter.h>
#include <test_support/strenda_driver_node.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
double g_seconds = 3.0;

// A robot ready to cycle: hardware interface and controller manager with the
// recording controller running (it reads every joint).
struct Robot
{
  explicit Robot(const std::string& urdf)
    : client(QLX::localCoreUri()), factory(&client)
  {
    ros::param::set("robot_description", urdf);
    hardware = std::make_unique<RobotHardwareInterface>(&client, &factory);
    if (!hardware->initializeRobotHardware("robot_description"))
      throw std::runtime_error("the robot description does not initialise");
    manager = std::make_unique<controller_manager::ControllerManager>(hardware.get(), ros::NodeHandle());
    ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
    if (!manager->loadController("recorder"))
      throw std::runtime_error("cannot load the recording controller");
    std::atomic<bool> switching{ true };
    std::thread loop([&] {
      while (switching)
      {
        cycle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const bool ok = manager->switchController({ "recorder" }, {}, controller_manager::ControllerManager::STRICT);
    switching = false;
    loop.join();
    if (!ok)
      throw std::runtime_error("cannot start the recording controller");
  }
  ~Robot()
  {
    manager.reset();
    hardware.reset();
    ros::param::del("recorder");
  }
  void cycle()
  {
    const ros::Time t = ros::Time::now();
    hardware->read(t);
    manager->update(t, ros::Duration(0.002), false);
    hardware->write(t);
  }

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  std::unique_ptr<RobotHardwareInterface> hardware;
  std::unique_ptr<controller_manager::ControllerManager> manager;
};

// The same number of values as the robot's cycle moves, through shared memory.
struct SharedValues
{
  SharedValues(int joints, const std::string& prefix) : client(QLX::localCoreUri()), factory(&client)
  {
    for (int i = 0; i < joints; ++i)
      for (const char* field : { "position", "velocity", "effort", "positionCommand", "velocityCommand", "effortCommand" })
      {
        auto v = factory.makeVariable<double>(prefix + "/joint_" + std::to_string(i) + "/" + field);
        (std::strstr(field, "Command") ? commands : states).push_back(v);
      }
  }
  void move(double value)
  {
    double sum = 0.0;
    for (auto& s : states)
      sum += s->get();
    for (auto& c : commands)
      c->set(value + sum * 1e-12, false);
  }

  QLX::QLXClient client;
  robot_variable_qlx::QlxVariableFactory factory;
  std::vector<std::shared_ptr<robot_variable::RobotVariable<double>>> states;
  std::vector<std::shared_ptr<robot_variable::RobotVariable<double>>> commands;
};

struct RobotCase
{
  std::string name;
  std::string urdf;
  int joints = 0;
};
std::vector<RobotCase> g_robots;

int jointCount(Robot& r)
{
  return static_cast<int>(r.hardware->get<hardware_interface::JointStateInterface>()->getNames().size());
}

void BM_Cycle(benchmark::State& state, const RobotCase* robot)
{
  Robot r(robot->urdf);
  state.counters["joints"] = jointCount(r);
  for (auto _ : state)
    r.cycle();
}

void BM_SharedMemoryBaseline(benchmark::State& state, const RobotCase* robot)
{
  static int instance = 0;
  SharedValues values(robot->joints, "/bench/" + robot->name + "/" + std::to_string(instance++));
  double v = 0.0;
  for (auto _ : state)
    values.move(v += 1.0);
}

// Loop period of the deployed loop at rate, from the periods the controllers get.
void measurePeriods(double rate)
{
  using tamo_loop_test_plugins::CycleLog;
  auto deployer = std::make_unique<OCL::DeploymentComponent>("Deployer", "");
  if (!deployer->import("rtt_ros") || !rtt_ros::import("tamo_controller_manager_rtt") || !rtt_ros::import("ocl") ||
      !deployer->loadComponent("orocos_timer", "OCL::TimerComponent") ||
      !deployer->setActivity("orocos_timer", 0.0, 99, ORO_SCHED_RT) ||
      !deployer->getPeer("orocos_timer")->configure() || !deployer->getPeer("orocos_timer")->start() ||
      !deployer->loadComponent("tamo_controller_manager", "TamoControllerManager") ||
      !deployer->connectPorts("orocos_timer", "timer_0", "tamo_controller_manager", "triggerPort") ||
      !deployer->setActivity("tamo_controller_manager", 0.0, 99, ORO_SCHED_RT) ||
      !deployer->getPeer("tamo_controller_manager")->configure() ||
      !deployer->getPeer("tamo_controller_manager")->start())
  {
    std::printf("loop period at %g Hz: deployment failed\n", rate);
    return;
  }
  RTT::OperationCaller<void(int, double)> startTimer(deployer->getPeer("orocos_timer")->getOperation("startTimer"));
  startTimer(0, 1.0 / rate);
  controller_manager_msgs::LoadController load;
  load.request.name = "recorder";
  controller_manager_msgs::SwitchController sw;
  sw.request.start_controllers = { "recorder" };
  sw.request.strictness = 2;
  ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
  if (!ros::service::call("controller_manager/load_controller", load) || !load.response.ok ||
      !ros::service::call("controller_manager/switch_controller", sw) || !sw.response.ok)
  {
    std::printf("loop period at %g Hz: cannot start the recording controller\n", rate);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CycleLog::instance().clear();
  std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
  auto cycles = CycleLog::instance().cycles();
  deployer->kickOutAll();
  deployer.reset();
  ros::param::del("recorder");

  std::vector<double> deviation;
  for (const auto& c : cycles)
    deviation.push_back(std::abs(c.period.toSec() - 1.0 / rate) * 1e6);
  std::sort(deviation.begin(), deviation.end());
  if (deviation.empty())
  {
    std::printf("loop period at %g Hz: no cycles\n", rate);
    return;
  }
  auto at = [&](double q) { return deviation[std::min(deviation.size() - 1, static_cast<size_t>(q * (deviation.size() - 1) + 0.5))]; };
  std::printf("loop period at %4g Hz (nominal %g us), deviation over %zu cycles: p50 %.1f us, p99 %.1f us, max %.1f us\n",
              rate, 1e6 / rate, deviation.size(), at(0.5), at(0.99), deviation.back());
}
}  // namespace

int main(int argc, char** argv)
{
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
  {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0)
      g_seconds = std::atof(argv[i] + 10);
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  test_support::QlxCore core;
  test_support::processRosMaster("loop_benchmark");
  ros::AsyncSpinner spinner(1);
  spinner.start();

  loop_test::makeSampleSensorFields();
  g_robots.push_back({ "sample", loop_test::sampleRobot() });
  g_robots.push_back({ "reducers40", loop_test::reducerRobot(40) });
  for (auto it = g_robots.begin(); it != g_robots.end();)
  {
    try
    {
      Robot r(it->urdf);
      it->joints = jointCount(r);
      ++it;
    }
    catch (const std::exception& e)
    {
      std::printf("robot %s left out: %s\n", it->name.c_str(), e.what());
      it = g_robots.erase(it);
    }
  }
  for (const auto& robot : g_robots)
  {
    benchmark::RegisterBenchmark(("cycle/" + robot.name).c_str(), BM_Cycle, &robot);
    benchmark::RegisterBenchmark(("shm_baseline/" + robot.name).c_str(), BM_SharedMemoryBaseline, &robot);
  }
  test_support::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& robot : g_robots)
  {
    auto cycle = reporter.perIteration.find("cycle/" + robot.name);
    auto base = reporter.perIteration.find("shm_baseline/" + robot.name);
    if (cycle != reporter.perIteration.end() && base != reporter.perIteration.end() && base->second > 0)
      std::printf("cycle on %-10s: %.0f ns, %.2f x the shared-memory baseline (%.0f ns; goal: at most 10 x)\n",
                  robot.name.c_str(), cycle->second, cycle->second / base->second, base->second);
  }

  if (!g_robots.empty())
  {
    std::printf("loop period on the %s robot:\n", g_robots.front().name.c_str());
    ros::param::set("robot_description", g_robots.front().urdf);
    for (double rate : { 500.0, 1000.0 })
      measurePeriods(rate);
  }
  spinner.stop();
  ros::shutdown();
  return 0;
}
