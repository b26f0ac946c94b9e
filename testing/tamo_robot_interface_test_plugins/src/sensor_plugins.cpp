/*
 * Registers the test IMU and force-torque sensor with pluginlib under their sensor interfaces.
 */
#include <tamo_robot_interface_test_plugins/TestSensors.h>

#include <pluginlib/class_list_macros.hpp>

PLUGINLIB_EXPORT_CLASS(tamo_test::TestImu, imu_sensor_interface::ImuSensorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_test::TestForceTorqueSensor, robot_hardware_interface::ForceTorqueSensorInterface)
