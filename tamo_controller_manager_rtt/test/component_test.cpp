// The controller-manager component of both builds, loaded by type name from
// its component library, on a robot of four reducer joints with a real ROS master and a
// real QLXCore; cycles are triggered by hand through its event port.
#include <test_support/eventually.h>
#include "test_robot.h"

#include <tamo_loop_test_plugins/plugins.h>

#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>
#include <ros/master.h>
#include <ros/ros.h>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/deployment/ComponentLoader.hpp>
#include <std_msgs/Float64.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>
#include <test_support/rosconsole_capture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using tamo_loop_test_plugins::CycleLog;

namespace
{
using test_support::eventually;

bool advertised(const std::string& topic)
{
  ros::master::V_TopicInfo topics;
  ros::master::getTopics(topics);
  for (const auto& t : topics)
    if (t.name == topic)
      return true;
  return false;
}

// Messages of one std_msgs/Float64 topic.
class Float64Listener
{
public:
  explicit Float64Listener(const std::string& topic)
  {
    ros::NodeHandle nh;
    sub_ = nh.subscribe<std_msgs::Float64>(topic, 100, [this](const std_msgs::Float64::ConstPtr& m) {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(m->data);
    });
  }
  bool connected() const { return sub_.getNumPublishers() > 0; }
  std::vector<double> values() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<double> values_;
  ros::Subscriber sub_;
};

// A component of the type under test with a hand-driven trigger and a
// listener on its heart beat.
class Loop
{
public:
  explicit Loop(const std::string& type)
  {
    auto& loader = RTT::ComponentLoader::Instance();
    EXPECT_TRUE(loader.import("tamo_controller_manager_rtt"));
    component.reset(loader.loadComponent("tamo_controller_manager", type));
    if (!component)
      return;
    EXPECT_TRUE(trigger_.connectTo(component->getPort("triggerPort")));
    EXPECT_TRUE(beats_.connectTo(component->getPort("conManHeartBeat")));
    heartBeat_ = dynamic_cast<RTT::OutputPort<int>*>(component->getPort("conManHeartBeat"));
  }
  ~Loop()
  {
    if (component)
      component->stop();
  }

  // The last heart beat written, false when none was.
  bool heartBeat(int& value) const { return heartBeat_ && heartBeat_->getLastWrittenValue(value); }
  int heartBeat() const
  {
    int value = 0;
    heartBeat(value);
    return value;
  }
  // One cycle: a trigger with any value, then waits for the cycle's heart beat.
  bool cycle(int triggerValue = 0)
  {
    int beat = 0;
    while (beats_.read(beat, false) == RTT::NewData)
    {
    }
    trigger_.write(triggerValue);
    return eventually([&] { return beats_.read(beat, false) == RTT::NewData; });
  }

  std::unique_ptr<RTT::TaskContext> component;

private:
  RTT::OutputPort<int> trigger_{ "timer_0" };
  RTT::InputPort<int> beats_{ "beats" };
  RTT::OutputPort<int>* heartBeat_ = nullptr;
};

class ControllerManagerComponent : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    test_support::processRosMaster("controller_manager_component_test");
    spinner_ = std::make_unique<ros::AsyncSpinner>(2);
    spinner_->start();
    ros::param::set("robot_description", loop_test::reducerRobot(4));
  }
  bool sim() const { return std::string(GetParam()) == "TamoSimControllerManager"; }

  // Loads the recording controller through the component's services and
  // starts it, triggering cycles until the switch is applied.
  void startRecordingController(Loop& loop, const std::function<void()>& beforeCycle)
  {
    ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
    controller_manager_msgs::LoadController load;
    load.request.name = "recorder";
    ASSERT_TRUE(ros::service::call("controller_manager/load_controller", load));
    ASSERT_TRUE(load.response.ok);
    auto switched = std::async(std::launch::async, [] {
      controller_manager_msgs::SwitchController sw;
      sw.request.start_controllers = { "recorder" };
      sw.request.strictness = controller_manager_msgs::SwitchController::Request::STRICT;
      return ros::service::call("controller_manager/switch_controller", sw) && sw.response.ok;
    });
    while (switched.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    {
      beforeCycle();
      ASSERT_TRUE(loop.cycle());
    }
    ASSERT_TRUE(switched.get());
    ASSERT_TRUE(eventually([&] {
      beforeCycle();
      loop.cycle();
      return CycleLog::instance().size() > 0;
    }));
  }

  test_support::QlxCore core_;
  std::unique_ptr<ros::AsyncSpinner> spinner_;
};

std::string typeName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }
}  // namespace

INSTANTIATE_TEST_SUITE_P(Builds, ControllerManagerComponent,
                         ::testing::Values("TamoControllerManager", "TamoSimControllerManager"), typeName);

TEST_P(ControllerManagerComponent, IsAStoppedComponentWithItsPorts)
{
  Loop loop(GetParam());
  ASSERT_TRUE(loop.component);
  auto& tc = *loop.component;
  EXPECT_EQ(RTT::TaskContext::Stopped, tc.getTaskState());
  auto* trigger = dynamic_cast<RTT::base::InputPortInterface*>(tc.getPort("triggerPort"));
  ASSERT_NE(nullptr, trigger);
  EXPECT_TRUE(trigger->isEventPort());
  EXPECT_EQ(typeid(int), trigger->getTypeInfo());
  EXPECT_EQ("controller manager event port for update hook", trigger->getDescription());
  auto* beat = dynamic_cast<RTT::OutputPort<int>*>(tc.getPort("conManHeartBeat"));
  ASSERT_NE(nullptr, beat);
  EXPECT_TRUE(beat->keepsLastWrittenValue());
  EXPECT_EQ("controller manager heart beat port", beat->getDescription());
  EXPECT_EQ(2u, tc.ports()->getPortNames().size());
  EXPECT_FALSE(tc.start()) << "a component that was never configured has nothing to run";
  EXPECT_FALSE(tc.isRunning());
}

// The heart beat counts cycles from 1 after each configuration and goes on
// across a stop and a new start; the trigger's value plays no part.
TEST_P(ControllerManagerComponent, WritesTheHeartBeatEachCycle)
{
  Loop loop(GetParam());
  ASSERT_TRUE(loop.component);
  ASSERT_TRUE(loop.component->configure());
  ASSERT_TRUE(loop.component->start());
  int value = 0;
  EXPECT_FALSE(loop.heartBeat(value)) << "no beat before the first cycle";
  for (int beat = 1; beat <= 5; ++beat)
  {
    ASSERT_TRUE(loop.cycle(beat % 2 ? -beat : 0));
    EXPECT_EQ(beat, loop.heartBeat());
  }
  ASSERT_TRUE(loop.component->stop());
  ASSERT_TRUE(loop.component->start());
  ASSERT_TRUE(loop.cycle());
  EXPECT_EQ(6, loop.heartBeat()) << "a new start does not reset the count";

  ASSERT_TRUE(loop.component->stop());
  ASSERT_TRUE(loop.component->configure());
  ASSERT_TRUE(loop.component->start());
  ASSERT_TRUE(loop.cycle());
  EXPECT_EQ(1, loop.heartBeat()) << "a new configuration restarts the count";
}

// "rtt_rate" carries each cycle's period in seconds, "rtt_period_overflow"
// always 0.0. The simulation build's period comes from ROS time, set here by
// hand; the robot build's from the monotonic clock.
TEST_P(ControllerManagerComponent, PublishesThePeriodAndAConstantOverflow)
{
  Float64Listener rate("rtt_rate");
  Float64Listener overflow("rtt_period_overflow");
  Loop loop(GetParam());
  ASSERT_TRUE(loop.component);
  ASSERT_TRUE(loop.component->configure());
  ASSERT_TRUE(eventually([&] { return rate.connected() && overflow.connected(); }));

  ros::Time now(100, 0);
  const double step = sim() ? 0.002 : 0.005;
  if (sim())
    ros::Time::setNow(now);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(loop.component->start());
  // Cycles until both topics carried some samples (a busy publisher skips one).
  auto runUntilSamples = [&](double advance) {
    return eventually(
        [&] {
          if (sim())
          {
            now += ros::Duration(advance);
            ros::Time::setNow(now);
          }
          else
            std::this_thread::sleep_for(std::chrono::duration<double>(step));
          loop.cycle();
          return rate.values().size() >= 5 && overflow.values().size() >= 5;
        },
        10.0);
  };
  ASSERT_TRUE(runUntilSamples(step));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (double v : overflow.values())
    EXPECT_EQ(0.0, v);
  for (double v : rate.values())
  {
    if (sim())
      EXPECT_NEAR(0.002, v, 1e-9);
    else
    {
      EXPECT_GE(v, step) << "no period is shorter than the pause between two cycles";
      EXPECT_LE(v, elapsed);
    }
  }

  if (sim())
  {
    // ROS time stands still: the period is zero and the cycles still run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rate.clear();
    overflow.clear();
    const int beat = loop.heartBeat();
    ASSERT_TRUE(runUntilSamples(0.0));
    EXPECT_GT(loop.heartBeat(), beat);
    for (double v : rate.values())
      EXPECT_EQ(0.0, v);
  }
}

// Controllers get the cycle's time stamp and period; the first cycle after a
// start gets the time since that start.
TEST_P(ControllerManagerComponent, ControllersGetTheCycleTimeAndPeriod)
{
  Loop loop(GetParam());
  ASSERT_TRUE(loop.component);
  ASSERT_TRUE(loop.component->configure());
  ros::Time now(1000, 0);
  auto advance = [&](double seconds) {
    if (sim())
    {
      now += ros::Duration(seconds);
      ros::Time::setNow(now);
    }
  };
  advance(0.0);
  ASSERT_TRUE(loop.component->start());
  startRecordingController(loop, [&] { advance(0.002); });
  ASSERT_TRUE(loop.component->stop());

  CycleLog::instance().clear();
  advance(50.0);
  const ros::Time startedOn = now;
  const auto startedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(loop.component->start());
  advance(0.25);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const ros::WallTime before = ros::WallTime::now();
  ASSERT_TRUE(loop.cycle());
  const ros::WallTime after = ros::WallTime::now();
  const double sinceStart = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
  advance(0.002);
  ASSERT_TRUE(loop.cycle());
  advance(0.0);
  ASSERT_TRUE(loop.cycle());

  const auto cycles = CycleLog::instance().cycles();
  ASSERT_EQ(3u, cycles.size());
  if (sim())
  {
    EXPECT_EQ(startedOn + ros::Duration(0.25), cycles[0].time);
    EXPECT_NEAR(0.25, cycles[0].period.toSec(), 1e-9);
    EXPECT_EQ(startedOn + ros::Duration(0.252), cycles[1].time);
    EXPECT_NEAR(0.002, cycles[1].period.toSec(), 1e-9);
    EXPECT_EQ(0.0, cycles[2].period.toSec());
  }
  else
  {
    // Host time stamps; monotonic periods.
    EXPECT_GE(cycles[0].time.toSec(), before.toSec());
    EXPECT_LE(cycles[0].time.toSec(), after.toSec());
    EXPECT_GE(cycles[0].period.toSec(), 0.03);
    EXPECT_LE(cycles[0].period.toSec(), sinceStart);
    for (const auto& c : cycles)
      EXPECT_GT(c.period.toSec(), 0.0);
    EXPECT_LT(cycles[0].time, cycles[1].time);
  }
}

// A description that the hardware interface cannot use, or no QLXCore, fails
// the configuration: no controller manager, nothing advertised, no start.
TEST_P(ControllerManagerComponent, FailedConfigurationLeavesItUnconfigured)
{
  struct Case
  {
    const char* what;
    const char* description;  // nullptr: no parameter
    bool coreRunning;
    bool initialisationFails;  // false: the hardware interface cannot even be built
  };
  const Case cases[] = {
    { "no robot description", nullptr, true, true },
    { "an unreadable robot description", "<robot name='broken'><transmission", true, true },
    { "no QLXCore", "<robot name='empty'/>", false, false },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    if (c.description)
      ros::param::set("robot_description", std::string(c.description));
    else
      ros::param::del("robot_description");
    std::unique_ptr<test_support::QlxCore> otherCore;
    if (!c.coreRunning)
    {
      test_support::QlxCore::Options none;
      none.exportUri = false;
      otherCore = std::make_unique<test_support::QlxCore>(none);
      otherCore->stop();
      ::setenv("QLX_CORE_URI", otherCore->uri().c_str(), 1);
    }
    test_support::LogCapture log;
    test_support::RosconsoleCapture console;
    {
      Loop loop(GetParam());
      ASSERT_TRUE(loop.component);
      EXPECT_FALSE(loop.component->configure());
      EXPECT_FALSE(loop.component->isConfigured());
      EXPECT_EQ(c.initialisationFails ? 1u : 0u,
                console.count(ros::console::levels::Error,
                              "Fatal exception error encountered initializing RobotHardwareInterface, exiting"));
      EXPECT_FALSE(advertised("/rtt_rate"));
      EXPECT_FALSE(advertised("/rtt_period_overflow"));
      EXPECT_FALSE(loop.component->start());
    }
    // The hardware interface of a failed initialisation stays until the component goes.
    EXPECT_EQ(c.initialisationFails ? 1u : 0u,
              log.count("orvane.Robot_Hardware_Interface.destructor", 600, "Stopping hardware interface!"));
    EXPECT_EQ(1u, console.count(ros::console::levels::Info, "Stopping Controller Manager"));
    ::setenv("QLX_CORE_URI", core_.uri().c_str(), 1);
  }
}

// Controllers hold handles into the hardware interface: they are released
// first, on destruction and on a second configuration alike.
TEST_P(ControllerManagerComponent, ReleasesTheControllersBeforeTheHardware)
{
  test_support::LogCapture log;
  auto order = [&] {
    std::vector<std::string> out;
    for (const auto& r : log.records())
      if (r.message == "released" || r.message == "Stopping hardware interface!")
        out.push_back(r.message);
    return out;
  };
  auto loadRecorder = [] {
    ros::param::set("recorder/type", "tamo_loop_test_plugins/RecordingController");
    controller_manager_msgs::LoadController load;
    load.request.name = "recorder";
    return ros::service::call("controller_manager/load_controller", load) && load.response.ok;
  };
  const std::vector<std::string> controllersFirst{ "released", "Stopping hardware interface!" };
  {
    Loop loop(GetParam());
    ASSERT_TRUE(loop.component);
    ASSERT_TRUE(loop.component->configure());
    ASSERT_TRUE(loadRecorder());
    ASSERT_TRUE(loop.component->configure()) << "a second configuration builds everything anew";
    EXPECT_EQ(controllersFirst, order());
    log.clear();
    ASSERT_TRUE(loadRecorder()) << "the new controller manager serves again";
  }
  EXPECT_EQ(controllersFirst, order());
}

// The sample robot's IMU and calibrated force-torque sensor make robot
// variables; their names go with the robot, so the component can be cleaned
// up and configured again, or configured twice in a row.
TEST_P(ControllerManagerComponent, ConfiguresTheSampleRobotAgainAfterCleanup)
{
  loop_test::makeSampleSensorFields();
  ros::param::set("robot_description", loop_test::sampleRobot());
  Loop loop(GetParam());
  ASSERT_TRUE(loop.component);
  ASSERT_TRUE(loop.component->configure());
  ASSERT_TRUE(loop.component->cleanup());
  ASSERT_TRUE(loop.component->configure()) << "configured again after cleanup";
  ASSERT_TRUE(loop.component->configure()) << "configured again while configured";
  ASSERT_TRUE(loop.component->start());
  EXPECT_TRUE(loop.cycle());
}

// Stopping the component stops the hardware: its IMUs are told to stop, once
// per stop; destruction afterwards stops nothing more.
TEST_P(ControllerManagerComponent, StopHookStopsTheHardware)
{
  std::string urdf = loop_test::reducerRobot(2);
  urdf.insert(urdf.rfind("</robot>"),
              "  <gazebo reference=\"base\"><sensor type=\"imu\" name=\"base_imu\">"
              "<api name=\"tamo_loop_test_plugins/stop_logging_imu\"/><node name=\"/base_imu\"/>"
              "<port name=\"/dev/null\"/></sensor></gazebo>\n");
  ros::param::set("robot_description", urdf);
  test_support::LogCapture log;
  auto stops = [&] { return log.count("tamo_loop_test_plugins", 600, "stop base_imu"); };
  {
    Loop loop(GetParam());
    ASSERT_TRUE(loop.component);
    ASSERT_TRUE(loop.component->configure());
    ASSERT_TRUE(loop.component->start());
    ASSERT_TRUE(loop.cycle());
    EXPECT_EQ(0u, stops());
    ASSERT_TRUE(loop.component->stop());
    EXPECT_EQ(1u, stops());
    ASSERT_TRUE(loop.component->start());
    ASSERT_TRUE(loop.cycle());
    ASSERT_TRUE(loop.component->stop());
    EXPECT_EQ(2u, stops());
  }
  EXPECT_EQ(2u, stops());
}
