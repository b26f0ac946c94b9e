// The plug-in as the robot interface gets it: loaded by lookup name through
// pluginlib, in a process that does not link its library.

#include "imu_rig.h"

#include <pluginlib/class_loader.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace imu_test;

namespace
{
// The name pluginlib looks up, not the C++ class name; the first test checks how the one maps to
// the other.
const char* const kLookupName = "tamo_imu_3dm_gx4_15_interface/Imu3DmGx415Sensor";
}

TEST(Imu3DmGx415SensorPlugin, IsRegisteredUnderTheImuBase)
{
  // The loader takes declarations of plug-ins of this base class from the package named first, so
  // the plug-in is found only as declared there.
  pluginlib::ClassLoader<imu_sensor_interface::ImuSensorInterface> loader("tamo_robot_interface",
                                                                          "imu_sensor_interface::ImuSensorInterface");
  auto classes = loader.getDeclaredClasses();
  // ASSERT ends the test when the name is undeclared, since getClassType would have nothing to
  // map.
  ASSERT_NE(classes.end(), std::find(classes.begin(), classes.end(), kLookupName));
  EXPECT_EQ("imu_3dm_gx4_15_sensor::Imu3DmGx415Sensor", loader.getClassType(kLookupName));
}

TEST(Imu3DmGx415SensorPlugin, LoadedPluginWritesTheDevicesSamplesToSharedMemory)
{
  ImuRig rig;
  pluginlib::ClassLoader<imu_sensor_interface::ImuSensorInterface> loader("tamo_robot_interface",
                                                                          "imu_sensor_interface::ImuSensorInterface");
  {
    boost::shared_ptr<imu_sensor_interface::ImuSensorInterface> imu = loader.createInstance(kLookupName);
    rig.configure(*imu);
    imu->initialize(kName, kNode, rig.pty.devicePath());
    rig.send(frame::kImuData, { { 1, 0, 0, 0 }, { 0, 0, 1 }, { 0.5f, 0, 0 } });
    // ASSERT ends the test if updateUntil reports false, so the checks below read only after the
    // sample reached shared memory.
    ASSERT_TRUE(ImuRig::updateUntil(*imu, [&] { return rig.field("/AngularVelocityX") == 0.5f; }));
    // The sample's z acceleration of 1 is expected here as 9.80665.
    EXPECT_EQ(9.80665f, rig.field("/LinearAccelerationZ"));
    EXPECT_EQ(1.0f, rig.field("/QuaternionZUpFrameX"));
    EXPECT_EQ(1.0f, rig.field("/QuaternionW"));
    imu->stop();
  }  // the plug-in goes before its loader
}
