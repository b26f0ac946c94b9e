#ifndef TEST_SUPPORT_SAMPLE_ROBOT_FIELDS_H
#define TEST_SUPPORT_SAMPLE_ROBOT_FIELDS_H

// The shared-memory fields that the sample robot's description needs, as the
// topic maker makes them from the sample configuration: its IMU's, its
// force-torque sensor's and its ankle and torso actuators' driver nodes.
// Only packages that depend on quillex include this header.

#include <test_support/strenda_driver_node.h>

#include <quillex/QLXClient.h>

#include <string>

namespace test_support
{
inline void makeSampleRobotFields(QLX::QLXClient& client)
{
  for (const char* field :
       { "QuaternionW", "QuaternionX", "QuaternionY", "QuaternionZ", "AngularVelocityX", "AngularVelocityY",
         "AngularVelocityZ", "LinearAccelerationX", "LinearAccelerationY", "LinearAccelerationZ" })
    client.createResource(std::string("/pelvis/imu/") + field, "float32", 0, 4, "big", "");
  for (const char* channel : { "01", "02", "03", "04", "05", "06" })
    client.createResource(std::string("/left_leg/ft_sensor/Six_Axis_") + channel, "int16", 0, 2, "big", "");
  for (const char* node :
       { "/left_leg/ankle/left_actuator", "/left_leg/ankle/right_actuator", "/right_leg/ankle/left_actuator",
         "/right_leg/ankle/right_actuator", "/trunk/left_actuator", "/trunk/right_actuator" })
    makeStrendaNode(client, node, StrendaNode::Linear);
}
}  // namespace test_support

#endif
