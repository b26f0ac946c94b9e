#ifndef TAMO_CONTROLLER_MANAGER_RTT_TEST_TEST_ROBOT_H
#define TAMO_CONTROLLER_MANAGER_RTT_TEST_TEST_ROBOT_H

// Robot descriptions for the loop's tests and benchmark: n revolute joints,
// each driven by one actuator plug-in through a reducer transmission.
#include <quillex/QLXClient.h>
#include <ros/package.h>
#include <test_support/sample_robot_fields.h>

#include <fstream>
#include <sstream>
#include <string>

namespace loop_test
{
inline const char* kTestActuator = "tamo_robot_interface/test_vorsa_renishaw";

// The description of n joints "joint_<i>" with position command interfaces;
// the actuator of joint 0 is actuator0Api, the others are test actuators.
inline std::string reducerRobot(int n, const std::string& actuator0Api = kTestActuator)
{
  std::string urdf = "<?xml version=\"1.0\"?>\n<robot name=\"reducers\">\n  <link name=\"base\"/>\n";
  for (int i = 0; i < n; ++i)
  {
    const std::string j = std::to_string(i);
    urdf += "  <link name=\"link_" + j + "\"/>\n";
    urdf += "  <joint name=\"joint_" + j + "\" type=\"revolute\"><parent link=\"base\"/><child link=\"link_" + j +
            "\"/><axis xyz=\"0 1 0\"/><limit lower=\"-1\" upper=\"1\" effort=\"10\" velocity=\"1\"/></joint>\n";
  }
  for (int i = 0; i < n; ++i)
  {
    const std::string j = std::to_string(i);
    urdf += "  <transmission name=\"transmission_" + j +
            "\">\n    <type>transmission_interface_test_plugins/ReducerTransmission</type>\n";
    urdf +=
        "    <joint name=\"joint_" + j + "\"><hardwareInterface>PositionJointInterface</hardwareInterface></joint>\n";
    urdf += "    <actuator name=\"actuator_" + j + "\"><node name=\"/test/actuator_" + j + "\"/><api name=\"" +
            (i == 0 ? actuator0Api : std::string(kTestActuator)) +
            "\"/><mechanicalReduction>2</mechanicalReduction></actuator>\n  </transmission>\n";
  }
  return urdf + "</robot>\n";
}

// The fields that the sample robot's sensors and Strenda actuators attach
// to, as the topic maker makes them from its schedules.
inline void makeSampleSensorFields()
{
  QLX::QLXClient client(QLX::localCoreUri());
  test_support::makeSampleRobotFields(client);
}

// The sample robot's description.
inline std::string sampleRobot()
{
  std::ifstream in(ros::package::getPath("tamo_config_files") + "/urdf/tamo.urdf");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace loop_test

#endif
