// The loop benchmark's period: the deployed loop (timer and controller-manager
// component) at a rate, and how far its periods deviate from the nominal one.
#include "loop_benchmark.h"

#include <tamo_loop_test_plugins/plugins.h>

#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>
#include <ocl/DeploymentComponent.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/os/fosi.h>
#include <rtt_ros/rtt_ros.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace loop_benchmark
{
// Deploys a timer and the controller manager, starts the recording controller over ROS services,
// and collects its cycles for the given seconds. It then prints the median, 99th percentile and
// largest absolute period deviation.
void measurePeriods(double rate, double seconds)
{
  using tamo_loop_test_plugins::CycleLog;
  auto deployer = std::make_unique<OCL::DeploymentComponent>("Deployer", "");
  // Each step runs only if the one before succeeded. Both components get real-time activities at
  // priority 99 with period 0, and the timer's port timer_0 triggers the controller manager.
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
  // Timer 0 fires every 1/rate seconds, so 1000 Hz gives 1 ms.
  startTimer(0, 1.0 / rate);
  controller_manager_msgs::LoadController load;
  load.request.name = "recorder";
  controller_manager_msgs::SwitchController sw;
  sw.request.start_controllers = { "recorder" };
  // 2 is STRICT in controller_manager_msgs: the switch fails if any named controller cannot start.
  sw.request.strictness = 2;
  ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
  if (!ros::service::call("controller_manager/load_controller", load) || !load.response.ok ||
      !ros::service::call("controller_manager/switch_controller", sw) || !sw.response.ok)
  {
    std::printf("loop period at %g Hz: cannot start the recording controller\n", rate);
    return;
  }
  // The log is cleared after 200 ms, so start-up cycles are not counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CycleLog::instance().clear();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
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
  // Nearest rank: with 101 values, q = 0.99 gives 0.99 * 100 + 0.5 = 99.5, index 99. The min keeps
  // q = 1 in range.
  auto at = [&](double q) {
    return deviation[std::min(deviation.size() - 1, static_cast<size_t>(q * (deviation.size() - 1) + 0.5))];
  };
  std::printf(
      "loop period at %4g Hz (nominal %g us), deviation over %zu cycles: p50 %.1f us, p99 %.1f us, max %.1f us\n", rate,
      1e6 / rate, deviation.size(), at(0.5), at(0.99), deviation.back());
}

}  // namespace loop_benchmark
