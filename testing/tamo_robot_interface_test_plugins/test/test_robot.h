/*
 * Shared fixture and XML builders for the robot-interface tests. TestRobot subclasses
 * RobotInterface, turns read and write into no-ops, makes RecordingJoints through createJoint
 * while logging every call to the Journal singleton, and re-exposes protected members so tests can
 * inspect them. The builders nest: joint and actuator elements go into transmissionXml, whose
 * result goes into robotXml, the string that tests pass to initializeFromURDF. RobotTest owns the
 * transport server, client, variable factory and log capture that each TestRobot points at, and
 * clears the Journal both when a test starts and when it ends.
 */
#ifndef TAMO_ROBOT_INTERFACE_TEST_PLUGINS_TEST_ROBOT_H
#define TAMO_ROBOT_INTERFACE_TEST_PLUGINS_TEST_ROBOT_H

#include <tamo_robot_interface/RobotInterface.h>
#include <tamo_robot_interface_test_plugins/Recording.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableFactory.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>
#include <test_support/rosconsole_capture.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tamo_test
{
// The category of the robot build's joint and actuator reports.
inline const char* const kJointsAndActuatorsCategory = "orvane.RobotInterface.addJointsAndActuators";

// The failure of the actuator named, with the reason.
inline std::string actuatorFailure(const std::string& actuator, const std::string& reason)
{
  // Unlike the forearm-controller variant, the reason is always wrapped in parentheses, even when
  // it is empty.
  return "Exception encountered while attempting to add an actuator! Check your URDF for correct XML formatting! "
         "Actuator: " +
         actuator + " (" + reason + ")";
}

template <class Interface>
bool hasHandle(Interface& iface, const std::string& name)
{
  // True only for a handle registered under exactly this name.
  auto names = iface.getNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A robot whose joints are RecordingJoints; createJoint throws for a name
// the journal was told to fail on. Opens the protected members to the tests.
class TestRobot : public robot_hardware_interface::RobotInterface
{
public:
  using RobotInterface::RobotInterface;

  // No-ops: the tests drive the handles and the propagate calls themselves.
  void read(const ros::Time&) override {}
  void write(const ros::Time&) override {}
  std::shared_ptr<robot_hardware_interface::JointInterface> createJoint(const std::string& name) override
  {
    // Logged before the failure check, so a joint that fails still shows up in the journal's
    // createJoint events.
    Journal::instance().record("createJoint " + name);
    // The failure is a thrown HardwareInterfaceException, which the build turns into its own
    // failure report.
    if (Journal::instance().shouldFail(name))
      throw HardwareInterfaceException("Joint " + name + " was not found! Make sure it exists!");
    return std::make_shared<RecordingJoint>();
  }

  using RobotInterface::actuatorLoader;
  using RobotInterface::actuators;
  using RobotInterface::addJointsAndActuators;
  using RobotInterface::addSensors;
  using RobotInterface::client;
  using RobotInterface::forceTorqueLoader;
  using RobotInterface::forceTorqueSensors;
  using RobotInterface::imuSensors;
  using RobotInterface::joints;
  using RobotInterface::talvexActuatorLoader;
  using RobotInterface::talvexActuators;
  using RobotInterface::talvexJoints;
  using RobotInterface::transmissions;
  using RobotInterface::variableFactory;

  using RobotInterface::effortJointInterface;
  using RobotInterface::jointModeInterface;
  using RobotInterface::jointStateInterface;
  using RobotInterface::jointStateModeInterface;
  using RobotInterface::positionJointInterface;
  using RobotInterface::velocityJointInterface;

  using RobotInterface::actuatorToJointEffortInterface;
  using RobotInterface::actuatorToJointPositionInterface;
  using RobotInterface::actuatorToJointStateInterface;
  using RobotInterface::actuatorToJointVelocityInterface;
  using RobotInterface::jointToActuatorEffortInterface;
  using RobotInterface::jointToActuatorPositionInterface;
  using RobotInterface::jointToActuatorStateInterface;
  using RobotInterface::jointToActuatorVelocityInterface;
};

// Robot description snippets.
inline std::string robotXml(const std::string& body)
{
  return "<?xml version=\"1.0\"?>\n<robot name=\"test_robot\">" + body + "</robot>";
}

// The default api is the ordinary recording actuator plug-in, so forearm-controller tests must
// pass an api explicitly.
inline std::string actuatorXml(const std::string& name, const std::string& node,
                               const std::string& api = "tamo_test/recording_actuator")
{
  return "<actuator name=\"" + name + "\"><node name=\"" + node + "\"/><api name=\"" + api + "\"/></actuator>";
}

// Builds a joint with no role element; an empty list gives a joint without any hardwareInterface.
inline std::string jointXml(const std::string& name, const std::vector<std::string>& interfaces)
{
  std::string xml = "<joint name=\"" + name + "\">";
  for (const auto& i : interfaces)
    xml += "<hardwareInterface>" + i + "</hardwareInterface>";
  return xml + "</joint>";
}

inline std::string transmissionXml(const std::string& name, const std::string& type,
                                   const std::vector<std::string>& jointElements,
                                   const std::vector<std::string>& actuatorElements)
{
  // Joint elements come before actuator elements, each group in the order given.
  std::string xml = "<transmission name=\"" + name + "\"><type>" + type + "</type>";
  for (const auto& j : jointElements)
    xml += j;
  for (const auto& a : actuatorElements)
    xml += a;
  return xml + "</transmission>";
}

// One transmission of the recording loader over one position joint and one
// recording actuator.
inline std::string simpleTransmission(const std::string& name, const std::string& joint, const std::string& actuator,
                                      const std::string& node = "/left_leg/ankle")
{
  // Used for ordinary transmissions; the default node applies when the caller gives none.
  return transmissionXml(name, "tamo_test/RecordingTransmission", { jointXml(joint, { "PositionJointInterface" }) },
                         { actuatorXml(actuator, node) });
}

// A live transport server, a client and a variable factory for each test, a
// fresh journal, and the robot interface's log records.
class RobotTest : public ::testing::Test
{
protected:
  // The client connects to the fixture's own server, which must be running before this initialiser
  // runs.
  RobotTest() : client(core.uri()) { Journal::instance().clear(); }
  ~RobotTest() override { Journal::instance().clear(); }

  // The robot gets raw pointers to the fixture's client and factory, so it must not outlive the
  // test.
  std::unique_ptr<TestRobot> makeRobot() { return std::make_unique<TestRobot>(&client, &factory); }

  // Declared before client, so it is constructed first and its URI is ready when the client's
  // initialiser reads it.
  test_support::QlxCore core;
  QLX::QLXClient client;
  robot_variable::RobotVariableFactory factory;
  // Collects the robot interface's log records that tests compare with log.records and log.count.
  test_support::LogCapture log;
};

}  // namespace tamo_test

#endif
