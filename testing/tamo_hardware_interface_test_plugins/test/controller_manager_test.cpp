// The controller manager on the controller hardware interface, against a real
// ROS master: controllers loaded, switched and listed through the services
// while a control loop reads, updates and writes, and the controllers'
// commands reaching the actuators through the transmissions.
#include "hardware_robot.h"

#include <controller_interface_test_plugins/sine_position_controller.h>
#include <controller_manager/controller_manager.h>
#include <controller_manager_msgs/ListControllers.h>
#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>

#include <atomic>
#include <thread>

namespace tamo_hw_test
{
namespace
{
using namespace std::chrono_literals;
using controller_manager_msgs::SwitchController;
using Strings = std::vector<std::string>;

// Sets the parameters the controller manager reads when it loads a controller of this name, so it
// must come before loadSrv; the type names the sine test controller.
void setSineController(const std::string& name, const Strings& joints)
{
  ros::param::set("/" + name + "/type", std::string("controller_interface_test_plugins/SinePositionController"));
  ros::param::set("/" + name + "/joints", joints);
  ros::param::set("/" + name + "/amplitude", 0.1);
  ros::param::set("/" + name + "/frequency", 2.0);
}

bool loadSrv(const std::string& name)
{
  controller_manager_msgs::LoadController srv;
  srv.request.name = name;
  // A failed call is reported here, and the function still returns the response's ok flag.
  EXPECT_TRUE(ros::service::call("/controller_manager/load_controller", srv));
  return srv.response.ok;
}

bool switchSrv(const Strings& start, const Strings& stop)
{
  controller_manager_msgs::SwitchController srv;
  srv.request.start_controllers = start;
  srv.request.stop_controllers = stop;
  // Strict: the whole switch is refused if any listed controller cannot be started or stopped.
  srv.request.strictness = SwitchController::Request::STRICT;
  EXPECT_TRUE(ros::service::call("/controller_manager/switch_controller", srv));
  return srv.response.ok;
}

// "name:state" of each listed controller.
Strings listSrv()
{
  controller_manager_msgs::ListControllers srv;
  EXPECT_TRUE(ros::service::call("/controller_manager/list_controllers", srv));
  Strings out;
  for (const auto& c : srv.response.controller)
    out.push_back(c.name + ":" + c.state);
  return out;
}

// Three joints, each behind its own gear and recording actuator; the
// controller manager's services served by a spinner thread; a control loop
// that reads, updates and writes every millisecond.
class ControllerServicesTest : public HardwareTest
{
protected:
  void SetUp() override
  {
    // Off because the control loop's plug-in calls would otherwise add journal entries every
    // cycle.
    setJournaling(false);
    hardware = makeHardware();
    const Strings position = { "PositionJointInterface" };
    ASSERT_TRUE(
        initialize(*hardware, robotXml(gearXml("t1", "j1", position, "a1") + gearXml("t2", "j2", position, "a2") +
                                       gearXml("t3", "j3", position, "a3"))));
    // Started before the ControllerManager so that its node handle can advertise the services.
    ros::start();
    cm = std::make_unique<controller_manager::ControllerManager>(hardware.get(), ros::NodeHandle());
    // The spinner's thread answers the service calls the test thread makes.
    spinner.start();
    ASSERT_TRUE(ros::service::waitForService("/controller_manager/list_controllers", ros::Duration(10.0)));
    // Each cycle reads, updates the controllers and writes with one shared time, then counts
    // itself so tests can wait on cycles.
    loop = std::thread([this] {
      while (!stop)
      {
        const ros::Time now = ros::Time::now();
        hardware->read(now);
        cm->update(now, ros::Duration(0.001));
        hardware->write(now);
        ++cycles;
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  void TearDown() override
  {
    // The loop stops first, so it never calls a manager that has been reset.
    stopLoop();
    spinner.stop();
    cm.reset();
  }
  void stopLoop()
  {
    stop = true;
    // Joinable guards a second call, as after a test that stopped the loop itself.
    if (loop.joinable())
      loop.join();
  }
  void waitCycles(long n)
  {
    // Counted from now: with cycles at 100 and n at 20, it waits until 120.
    const long target = cycles + n;
    ASSERT_TRUE(eventually([&] { return cycles >= target; }));
  }
  controller_interface_test_plugins::SinePositionController* sine(const std::string& name)
  {
    // Null if no controller has this name or it is of another type.
    return dynamic_cast<controller_interface_test_plugins::SinePositionController*>(cm->getControllerByName(name));
  }

  std::unique_ptr<TestHardware> hardware;
  std::unique_ptr<controller_manager::ControllerManager> cm;
  ros::AsyncSpinner spinner{ 1 };
  std::thread loop;
  std::atomic<bool> stop{ false };
  std::atomic<long> cycles{ 0 };
};

TEST_F(ControllerServicesTest, ControllersAreLoadedSwitchedAndListedThroughTheServices)
{
  setSineController("arm", { "j1", "j2" });
  setSineController("leg", { "j3" });
  setSineController("elbow", { "j2" });
  for (const char* name : { "arm", "leg", "elbow" })
    ASSERT_TRUE(loadSrv(name)) << name;
  EXPECT_FALSE(loadSrv("arm")) << "a name is loaded once";
  // Listed in load order, each loaded but not yet started.
  EXPECT_EQ(listSrv(), (Strings{ "arm:initialized", "leg:initialized", "elbow:initialized" }));

  ASSERT_TRUE(switchSrv({ "arm", "leg" }, {}));
  EXPECT_EQ(listSrv(), (Strings{ "arm:running", "leg:running", "elbow:initialized" }));

  EXPECT_FALSE(switchSrv({ "elbow" }, {})) << "elbow and the running arm would both claim j2";
  EXPECT_EQ(listSrv(), (Strings{ "arm:running", "leg:running", "elbow:initialized" }));

  ASSERT_TRUE(switchSrv({ "elbow" }, { "arm" })) << "arm gives j2 up in the same switch";
  EXPECT_EQ(listSrv(), (Strings{ "arm:stopped", "leg:running", "elbow:running" }));
  // Taken after the switch, so growth proves the started elbow is updated by the loop.
  const auto elbowUpdates = sine("elbow")->updateCount();
  waitCycles(20);
  EXPECT_GT(sine("elbow")->updateCount(), elbowUpdates);
}

TEST_F(ControllerServicesTest, ControllerCommandsReachTheActuatorsThroughTheTransmissions)
{
  setSineController("arm", { "j1", "j3" });
  ASSERT_TRUE(loadSrv("arm"));
  ASSERT_TRUE(switchSrv({ "arm" }, {}));
  waitCycles(50);
  // Stopped so no write changes the commands while joint and actuator are compared.
  stopLoop();

  for (std::size_t i = 0; i < 3; ++i)
  {
    const auto& joint = *hardware->joints[i];
    const auto& actuator = *hardware->actuators[i];
    SCOPED_TRACE(joint.name);
    // The gear doubles joint position on the way to the actuator; e.g. a joint command of 0.05
    // gives 0.1.
    EXPECT_DOUBLE_EQ(actuator.positionCommand, GearTransmission::kRatio * joint.positionCommand);
    if (joint.name == "j2")
      EXPECT_EQ(joint.positionCommand, 0.0) << "no controller commands j2";
    else
      EXPECT_NE(joint.positionCommand, 0.0) << "the controller commanded the joint";
  }
  EXPECT_GE(sine("arm")->updateCount(), 1u);
}

}  // namespace
}  // namespace tamo_hw_test
