#ifndef TAMO_HARDWARE_INTERFACE_TEST_PLUGINS_HARDWARE_ROBOT_H
#define TAMO_HARDWARE_INTERFACE_TEST_PLUGINS_HARDWARE_ROBOT_H

// Fixtures of the controller hardware interface's tests: the interface with
// its plug-in lists opened, description snippets, and a test process with a
// ROS master, a transport server, a client, a variable factory, a fresh
// journal and the common log's records.

#include <test_support/eventually.h>
#include <tamo_hardware_interface/RobotHardwareInterface.h>
#include <tamo_hardware_interface_test_plugins/Recording.h>
#include <tamo_robot_interface_test_plugins/Recording.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableFactory.h>
#include <ros/ros.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamo_hw_test
{
class TestHardware : public RobotHardwareInterface
{
public:
  using RobotHardwareInterface::RobotHardwareInterface;

  // Sensors and forearm controllers as the description's sensor and forearm
  // steps would leave them; added before initialisation.
  boost::shared_ptr<RecordingImu> addImu(const std::string& name)
  {
    auto imu = boost::dynamic_pointer_cast<RecordingImu>(imuLoader.createInstance("tamo_hw_test/recording_imu"));
    imu->makeHandle(name);
    imuSensors[name] = imu;
    return imu;
  }
  boost::shared_ptr<RecordingForceTorque> addForceTorque(const std::string& name)
  {
    auto sensor = boost::dynamic_pointer_cast<RecordingForceTorque>(
        forceTorqueLoader.createInstance("tamo_hw_test/recording_force_torque"));
    sensor->name = name;
    sensor->makeHandle(name, "");
    forceTorqueSensors[name] = sensor;
    return sensor;
  }
  void addTalvexActuator(const std::string& name)
  {
    talvexActuators.push_back(talvexActuatorLoader.create("tamo_hw_test/recording_talvex_actuator"));
    talvexActuators.back()->name = name;
  }

  using RobotHardwareInterface::actuators;
  using RobotHardwareInterface::effortJointInterface;
  using RobotHardwareInterface::joints;
  using RobotHardwareInterface::positionJointInterface;
  using RobotHardwareInterface::velocityJointInterface;
};

inline std::string robotXml(const std::string& body)
{
  return "<?xml version=\"1.0\"?>\n<robot name=\"test_robot\">" + body + "</robot>";
}

// A gear transmission over one joint and one actuator.
inline std::string gearXml(const std::string& name, const std::string& joint,
                           const std::vector<std::string>& interfaces, const std::string& actuator,
                           const std::string& api = "tamo_test/recording_actuator")
{
  std::string xml = "<transmission name=\"" + name + "\"><type>tamo_hw_test/GearTransmission</type>";
  xml += "<joint name=\"" + joint + "\">";
  for (const auto& i : interfaces)
    xml += "<hardwareInterface>" + i + "</hardwareInterface>";
  xml += "</joint><actuator name=\"" + actuator + "\"><node name=\"/nodes/" + actuator + "\"/><api name=\"" + api +
         "\"/></actuator></transmission>";
  return xml;
}

inline const std::vector<std::string> kAllInterfaces = { "PositionJointInterface", "VelocityJointInterface",
                                                         "EffortJointInterface" };

// Waits for done for at most timeout.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
  return test_support::eventually(done, std::chrono::duration<double>(timeout).count());
}

// The latest message of a topic, received by a spinner thread.
template <class Message>
class LatestMessage
{
public:
  explicit LatestMessage(const std::string& topic)
  {
    ros::NodeHandle nh;
    subscriber_ = nh.subscribe<Message>(topic, 10, [this](const typename Message::ConstPtr& m) {
      std::lock_guard<std::mutex> lock(mutex_);
      latest_ = m;
      ++count_;
    });
  }
  bool connected() const { return subscriber_.getNumPublishers() > 0; }
  int count() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  typename Message::ConstPtr latest() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
  }

private:
  mutable std::mutex mutex_;
  typename Message::ConstPtr latest_;
  int count_ = 0;
  ros::Subscriber subscriber_;
};

class HardwareTest : public ::testing::Test
{
protected:
  HardwareTest() : master(test_support::processRosMaster("tamo_hardware_interface_test")), client(core.uri())
  {
    tamo_test::Journal::instance().clear();
    setJournaling(true);
  }
  ~HardwareTest() override { tamo_test::Journal::instance().clear(); }

  std::unique_ptr<TestHardware> makeHardware() { return std::make_unique<TestHardware>(&client, &factory); }

  // Puts the description on the parameter server and initialises from it.
  bool initialize(TestHardware& hardware, const std::string& urdf)
  {
    ros::param::set("/robot_description", urdf);
    return hardware.initializeRobotHardware("robot_description");
  }

  static std::vector<std::string> journal() { return tamo_test::Journal::instance().events(); }

  test_support::RosMaster& master;
  test_support::QlxCore core;
  QLX::QLXClient client;
  robot_variable::RobotVariableFactory factory;
  test_support::LogCapture log;
};

}  // namespace tamo_hw_test

#endif
