/*
 * Tests sensor handles that hold pointers to the caller's arrays: an IMU handle built from a Data
 * struct, and a force-torque handle. Each is registered and taken back by name, reads values
 * written after it was taken, and records no claim. A default-built handle has an empty name and
 * null pointers.
 */
#include <gtest/gtest.h>

#include <hardware_interface/force_torque_sensor_interface.h>
#include <hardware_interface/imu_sensor_interface.h>

using hardware_interface::ForceTorqueSensorHandle;
using hardware_interface::ForceTorqueSensorInterface;
using hardware_interface::ImuSensorHandle;
using hardware_interface::ImuSensorInterface;

TEST(ImuSensorHandle, MadeFromDataAndReadThroughARegisteredCopy)
{
  // The sizes match what the getters index: four quaternion entries, three per vector and nine per
  // covariance.
  double orientation[4] = { 0.0, 0.0, 0.0, 1.0 };
  double orientation_cov[9] = {};
  double angular_velocity[3] = {};
  double angular_velocity_cov[9] = {};
  double linear_acceleration[3] = {};
  double linear_acceleration_cov[9] = {};

  ImuSensorHandle::Data data;
  data.name = "pelvis_imu";
  data.frame_id = "pelvis";
  data.orientation = orientation;
  data.orientation_covariance = orientation_cov;
  data.angular_velocity = angular_velocity;
  data.angular_velocity_covariance = angular_velocity_cov;
  data.linear_acceleration = linear_acceleration;
  data.linear_acceleration_covariance = linear_acceleration_cov;

  ImuSensorInterface iface;
  iface.registerHandle(ImuSensorHandle(data));
  ImuSensorHandle h = iface.getHandle("pelvis_imu");
  // As with the joint state interface, taking a sensor handle records no claim.
  EXPECT_TRUE(iface.getClaims().empty());

  orientation[0] = 0.1;
  orientation[3] = 0.9;
  angular_velocity[2] = 0.5;
  linear_acceleration[1] = 9.81;
  orientation_cov[8] = 0.01;

  EXPECT_EQ(h.getName(), "pelvis_imu");
  EXPECT_EQ(h.getFrameId(), "pelvis");
  // Comparing pointers shows that the handle returns the caller's array itself, not a copy of its
  // contents.
  EXPECT_EQ(h.getOrientation(), orientation);
  EXPECT_EQ(h.getOrientation()[0], 0.1);
  EXPECT_EQ(h.getOrientation()[3], 0.9);
  EXPECT_EQ(h.getAngularVelocity()[2], 0.5);
  EXPECT_EQ(h.getLinearAcceleration()[1], 9.81);
  EXPECT_EQ(h.getOrientationCovariance()[8], 0.01);
  EXPECT_EQ(h.getAngularVelocityCovariance(), angular_velocity_cov);
  EXPECT_EQ(h.getLinearAccelerationCovariance(), linear_acceleration_cov);
}

TEST(ImuSensorHandle, DefaultHandleHasNoDataAndCanBeAssignedLater)
{
  ImuSensorHandle kept;
  EXPECT_EQ(kept.getName(), "");
  EXPECT_EQ(kept.getOrientation(), nullptr);
  EXPECT_EQ(kept.getAngularVelocity(), nullptr);
  EXPECT_EQ(kept.getLinearAcceleration(), nullptr);

  double q[4] = { 0.1, 0.2, 0.3, 0.9 };
  ImuSensorHandle::Data data;
  data.name = "imu";
  data.orientation = q;
  // Data fields left unset stay empty or null after the assignment, as the frame id and covariance
  // checks below show.
  kept = ImuSensorHandle(data);
  EXPECT_EQ(kept.getOrientation()[2], 0.3);
  EXPECT_EQ(kept.getFrameId(), "");
  EXPECT_EQ(kept.getOrientationCovariance(), nullptr);
}

TEST(ForceTorqueSensorHandle, CopiesSeeLaterValues)
{
  double force[3] = {};
  double torque[3] = {};
  ForceTorqueSensorInterface iface;
  iface.registerHandle(ForceTorqueSensorHandle("l_foot", "frame", force, torque));
  ForceTorqueSensorHandle h = iface.getHandle("l_foot");
  EXPECT_TRUE(iface.getClaims().empty());

  force[2] = -400.0;
  torque[0] = 1.5;
  EXPECT_EQ(h.getName(), "l_foot");
  EXPECT_EQ(h.getFrameId(), "frame");
  EXPECT_EQ(h.getForce()[2], -400.0);
  EXPECT_EQ(h.getTorque()[0], 1.5);

  // A default force-torque handle, like the IMU one, has null force and torque pointers.
  ForceTorqueSensorHandle empty;
  EXPECT_EQ(empty.getForce(), nullptr);
  EXPECT_EQ(empty.getTorque(), nullptr);
}
