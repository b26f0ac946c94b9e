/*
 * Tests the shared behaviour of the force-torque and IMU sensor bases through small subclasses
 * that fill only the hooks. FakeForceTorque sets the force and torque samples and then runs the
 * base's average, while FakeImu counts getData calls. The force-torque tests cover the initial
 * modes and handles, tare and untare, the 300-sample moving window and its wrap, and how
 * non-finite samples enter and leave the mean. The IMU tests cover composing the mounting
 * quaternion with the raw one, what the handle exposes, the order of the null-pointer checks, and
 * creating one node's variables twice.
 */
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>
#include <tamo_robot_interface/HardwareInterfaceException.h>
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableFactory.h>
#include <test_support/log_capture.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using robot_hardware_interface::ForceTorqueSensorInterface;

// Force-torque sensor whose samples the test sets before update.
class FakeForceTorque : public ForceTorqueSensorInterface
{
public:
  // The calibration argument is ignored. createHandles makes the sensor handle under handleName
  // and the offset handle under handleName + "Offset", as test 394 expects.
  void makeHandle(const std::string& handleName, const std::string&) override { createHandles(handleName); }
  void update() override { average(); }
  // The node, client and factory are ignored, so the fixture can pass nulls. Only setUpModes runs,
  // giving mode 2 and the Tare and UnTare commands.
  void initialize(const std::string&, QLX::QLXClient*, robot_variable::RobotVariableFactory*) override { setUpModes(); }
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override { return sensorHandle.get(); }
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override { return offsetHandle.get(); }

  // One cycle with the same value on every force and torque axis.
  void sample(double value)
  {
    for (int k = 0; k < 3; ++k)
    {
      force[k] = value;
      // Torque gets the negated value, so a check can tell a force slot from a torque slot.
      torque[k] = -value;
    }
    update();
  }
};

class ForceTorqueBaseTest : public ::testing::Test
{
protected:
  ForceTorqueBaseTest()
  {
    sensor.name = "l_foot";
    sensor.makeHandle("l_foot", "");
    sensor.initialize("/l_foot", nullptr, nullptr);
  }
  FakeForceTorque sensor;
};

TEST_F(ForceTorqueBaseTest, NewSensorIsUntaredWithBothHandlesAndTheTwoCommands)
{
  // Mode 2 is "UnTare" in modeStates: a new sensor starts untared with zero offsets.
  EXPECT_EQ(sensor.mode, 2);
  EXPECT_EQ(sensor.forceOffset, std::vector<double>(3, 0.0));
  ASSERT_NE(sensor.getSensorHandle(), nullptr);
  ASSERT_NE(sensor.getOffsetHandle(), nullptr);
  EXPECT_EQ(sensor.getSensorHandle()->getName(), "l_foot");
  EXPECT_EQ(sensor.getOffsetHandle()->getName(), "l_footOffset");
  EXPECT_EQ(sensor.getSensorHandle()->getFrameId(), "frame");
  EXPECT_EQ(sensor.getOffsetHandle()->getFrameId(), "frame");
  EXPECT_EQ(sensor.modeCommandNames, (std::vector<std::string>{ "Tare", "UnTare" }));
  EXPECT_EQ(sensor.modeStates, (std::map<int, std::string>{ { -1, "Undefined" }, { 1, "Tare" }, { 2, "UnTare" } }));

  sensor.sample(2.0);
  EXPECT_EQ(sensor.getSensorHandle()->getForce()[1], 2.0);
  EXPECT_EQ(sensor.getSensorHandle()->getTorque()[2], -2.0);
}

// The divisor is the whole window, not the samples taken so far: after samples 3 and 6, Tare sets
// the offset to (3 + 6) / 300 = 0.03 rather than 4.5.
TEST_F(ForceTorqueBaseTest, TareBeforeTheWindowIsFullDividesByTheWholeWindow)
{
  sensor.sample(3.0);
  sensor.sample(6.0);
  sensor.modeCommands.at("Tare")();
  EXPECT_EQ(sensor.mode, 1);
  EXPECT_DOUBLE_EQ(sensor.forceOffset[0], 9.0 / 300);
  EXPECT_DOUBLE_EQ(sensor.torqueOffset[2], -9.0 / 300);
  EXPECT_DOUBLE_EQ(sensor.getOffsetHandle()->getForce()[1], 9.0 / 300);
}

TEST_F(ForceTorqueBaseTest, TareOfAFullWindowZeroesThatInputAndUnTareRestoresIt)
{
  for (int i = 0; i < 300; ++i)
    sensor.sample(5.0);
  EXPECT_NEAR(sensor.forceMean[0], 5.0, 1e-9);
  EXPECT_NEAR(sensor.torqueMean[1], -5.0, 1e-9);

  sensor.modeCommands.at("Tare")();
  // After Tare on a window full of 5s, the sensor handle shows the input minus the offset (5 - 5 =
  // 0), and the offset handle shows the offset itself (5 for force, -5 for torque).
  sensor.sample(5.0);
  EXPECT_NEAR(sensor.getSensorHandle()->getForce()[0], 0.0, 1e-9);
  EXPECT_NEAR(sensor.getSensorHandle()->getTorque()[2], 0.0, 1e-9);
  EXPECT_NEAR(sensor.getOffsetHandle()->getForce()[2], 5.0, 1e-9);
  EXPECT_NEAR(sensor.getOffsetHandle()->getTorque()[0], -5.0, 1e-9);

  // UnTare returns to mode 2 and zeroes the offsets, so the raw 5 shows again on the sensor
  // handle.
  sensor.modeCommands.at("UnTare")();
  EXPECT_EQ(sensor.mode, 2);
  EXPECT_EQ(sensor.torqueOffset, std::vector<double>(3, 0.0));
  sensor.sample(5.0);
  EXPECT_EQ(sensor.getSensorHandle()->getForce()[0], 5.0);
}

TEST_F(ForceTorqueBaseTest, TheWindowWrapsAfterThreeHundredSamples)
{
  // One sample of 300 followed by 299 zeros fills the window, so historyIndex wraps to 0 and the
  // mean is 300 / 300 = 1.
  sensor.sample(300.0);
  for (int i = 1; i < 300; ++i)
    sensor.sample(0.0);
  EXPECT_EQ(sensor.historyIndex, 0u);
  EXPECT_DOUBLE_EQ(sensor.forceMean[0], 1.0);
  sensor.sample(0.0);  // replaces the first sample
  EXPECT_EQ(sensor.historyIndex, 1u);
  EXPECT_EQ(sensor.forceHistory[0][0], 0.0);
  // NEAR rather than EQ, because the mean after replacing slot 0 may keep a rounding residue from
  // the running update.
  EXPECT_NEAR(sensor.forceMean[0], 0.0, 1e-12);
}

TEST_F(ForceTorqueBaseTest, MeanIsFiniteAgainOnceANonFiniteSampleLeftTheWindow)
{
  // A NaN or an infinity makes the mean non-finite for as long as it stays among the 300 samples,
  // that is, for the next 299 samples.
  for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
  {
    SCOPED_TRACE(bad);
    sensor.sample(1.0);
    sensor.sample(bad);
    EXPECT_FALSE(std::isfinite(sensor.forceMean[0]));
    for (int i = 0; i < 299; ++i)
    {
      sensor.sample(2.0);
      EXPECT_FALSE(std::isfinite(sensor.torqueMean[1])) << i;
    }
    // This is the 300th sample after the bad one, so it overwrites the bad slot and every slot
    // then holds 2. Replacing one 2 with a 4 next gives (299 * 2 + 4) / 300 = 2 + 2 / 300.
    sensor.sample(2.0);  // the non-finite sample leaves the window
    ASSERT_TRUE(std::isfinite(sensor.forceMean[0]));
    EXPECT_DOUBLE_EQ(sensor.forceMean[0], 2.0);
    EXPECT_DOUBLE_EQ(sensor.torqueMean[2], -2.0);
    sensor.sample(4.0);
    EXPECT_DOUBLE_EQ(sensor.forceMean[0], 2.0 + 2.0 / 300);
  }
}

TEST_F(ForceTorqueBaseTest, AStepReadsOnlyTheSlotItReplaces)
{
  // The step on which a non-finite sample leaves the window must not sum the
  // window afresh: a far slot changed behind the mean's back stays unseen,
  // so the step's cost does not grow with the window.
  for (double bad : { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity() })
  {
    SCOPED_TRACE(bad);
    sensor.sample(bad);
    for (int i = 0; i < 299; ++i)
      sensor.sample(3.0);
    EXPECT_FALSE(std::isfinite(sensor.forceMean[0]));
    // After the bad sample and 299 more, historyIndex has come back to the bad sample's slot. far
    // is the slot 150 places past it, wrapped by windowSize.
    const std::uint32_t far = (sensor.historyIndex + 150) % sensor.windowSize;
    const double kept = sensor.forceHistory[0][far];
    sensor.forceHistory[0][far] = 1e6;
    sensor.sample(3.0);  // the non-finite sample leaves
    // The tampered slot is restored, so the next loop pass starts from the real window contents.
    sensor.forceHistory[0][far] = kept;
    EXPECT_DOUBLE_EQ(sensor.forceMean[0], 3.0);
    EXPECT_DOUBLE_EQ(sensor.torqueMean[0], -3.0);
  }
}

// IMU whose samples the test sets before update.
class FakeImu : public imu_sensor_interface::ImuSensorInterface
{
public:
  // update calls getData exactly once per call (checked at 547). Here it only counts, and the test
  // sets the orientation and rates directly.
  void getData() override { ++getDataCalls; }
  void setImuFrameToZUpFrameQuaternion() override {}
  void stop() override {}
  void disconnect() override {}
  void initialize(const std::string&, const std::string&, const std::string&) override {}
  using ImuSensorInterface::initialize;

  int getDataCalls = 0;
};

// Never contacted: the base only stores the pointer.
QLX::QLXClient& unusedClient()
{
  static QLX::QLXClient client("http://127.0.0.1:9");
  return client;
}

struct Quaternion
{
  double x, y, z, w;
};

TEST(ImuBase, ZUpOrientationIsTheMountingQuaternionTimesTheRawOne)
{
  // h is sqrt(0.5), so (0, 0, h, h) is a quarter turn about z. As a worked case, (1, 0, 0, 0)
  // times (0, 0, h, h) gives w = 0 and vector h·(1, 0, 0) + (1, 0, 0)×(0, 0, h) = (h, -h, 0),
  // which is the third row.
  const double h = std::sqrt(0.5);
  const struct
  {
    const char* what;
    Quaternion mounting, raw, zUp;
  } cases[] = {
    { "identity mounting", { 0, 0, 0, 1 }, { 0.1, 0.2, 0.3, 0.9 }, { 0.1, 0.2, 0.3, 0.9 } },
    { "half turn about x, raw identity", { 1, 0, 0, 0 }, { 0, 0, 0, 1 }, { 1, 0, 0, 0 } },
    { "half turn about x, raw quarter turn about z", { 1, 0, 0, 0 }, { 0, 0, h, h }, { h, -h, 0, 0 } },
    { "quarter turns about z compose", { 0, 0, h, h }, { 0, 0, h, h }, { 0, 0, 1, 0 } },
    { "not normalised", { 0, 0, 0, 2 }, { 0, 0, 0, 3 }, { 0, 0, 0, 6 } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case needs a new factory and IMU, because one node's variables cannot be created twice
    // on the same factory (see 629).
    robot_variable::RobotVariableFactory factory;
    FakeImu imu;
    imu.makeHandle("pelvis_imu");
    imu.initialize(&factory, &unusedClient());
    imu.createRobotVariables("pelvis_imu", "/pelvis/imu");
    const double mounting[4] = { c.mounting.x, c.mounting.y, c.mounting.z, c.mounting.w };
    const double raw[4] = { c.raw.x, c.raw.y, c.raw.z, c.raw.w };
    std::copy(mounting, mounting + 4, imu.mountingQuaternion);
    std::copy(raw, raw + 4, imu.orientation);
    imu.update();
    EXPECT_EQ(imu.getDataCalls, 1);

    const double* handleOrientation = imu.getHandle()->getOrientation();
    EXPECT_NEAR(handleOrientation[0], c.zUp.x, 1e-12);
    EXPECT_NEAR(handleOrientation[1], c.zUp.y, 1e-12);
    EXPECT_NEAR(handleOrientation[2], c.zUp.z, 1e-12);
    EXPECT_NEAR(handleOrientation[3], c.zUp.w, 1e-12);
    // The quaternionZUpFrame variables carry the z-up product, while quaternionX and quaternionW
    // keep the raw orientation.
    EXPECT_NEAR(imu.quaternionZUpFrameX->get(), c.zUp.x, 1e-6);
    EXPECT_NEAR(imu.quaternionZUpFrameW->get(), c.zUp.w, 1e-6);
    EXPECT_NEAR(imu.quaternionX->get(), c.raw.x, 1e-6);
    EXPECT_NEAR(imu.quaternionW->get(), c.raw.w, 1e-6);
  }
}

TEST(ImuBase, HandleShowsZUpOrientationRatesAndAccelerationsWithoutFrame)
{
  robot_variable::RobotVariableFactory factory;
  FakeImu imu;
  imu.makeHandle("chest_imu");
  imu.initialize(&factory, &unusedClient());
  imu.createRobotVariables("chest_imu", "/chest");
  const double mounting[4] = { 1, 0, 0, 0 };
  const double raw[4] = { 0, 0, 0, 1 };
  std::copy(mounting, mounting + 4, imu.mountingQuaternion);
  std::copy(raw, raw + 4, imu.orientation);
  for (int k = 0; k < 3; ++k)
  {
    imu.angularVelocity[k] = 0.5 + k;
    imu.linearAcceleration[k] = 9.0 + k;
  }
  imu.update();

  const hardware_interface::ImuSensorHandle* handle = imu.getHandle();
  EXPECT_EQ(handle->getName(), "chest_imu");
  // The IMU handle has an empty frame id, whereas the force-torque handles use "frame".
  EXPECT_EQ(handle->getFrameId(), "");
  // The mounting (1, 0, 0, 0) times the identity raw orientation gives x = 1, while the raw x is
  // 0. Rates and accelerations pass through unchanged: 0.5 + 2 = 2.5 and 9 + 1 = 10.
  EXPECT_EQ(handle->getOrientation()[0], 1.0);  // z-up, not the raw orientation
  EXPECT_EQ(handle->getAngularVelocity()[2], 2.5);
  EXPECT_EQ(handle->getLinearAcceleration()[1], 10.0);
  EXPECT_NE(handle->getOrientationCovariance(), nullptr);
  EXPECT_FLOAT_EQ(imu.angularVelocityY->get(), 1.5f);
  EXPECT_FLOAT_EQ(imu.linearAccelerationZ->get(), 11.0f);
}

TEST(ImuBase, LentPointersAreCheckedFactoryFirst)
{
  robot_variable::RobotVariableFactory factory;
  const struct
  {
    robot_variable::RobotVariableFactory* factory;
    QLX::QLXClient* client;
    const char* message;
  } cases[] = {
    { nullptr, nullptr, "RobotVariableFactory is nullptr!" },
    { nullptr, &unusedClient(), "RobotVariableFactory is nullptr!" },
    { &factory, nullptr, "QLXClient is nullptr!" },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.message);
    // Each case gets its own capture, so the log check sees only that case's records.
    test_support::LogCapture log;
    FakeImu imu;
    try
    {
      imu.initialize(c.factory, c.client);
      ADD_FAILURE() << "no exception";
    }
    catch (const HardwareInterfaceException& e)
    {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(log.contains("orvane.ImuSensorInterface.initialize", 0, c.message));
    // A failed initialize leaves variableFactory null.
    EXPECT_EQ(imu.variableFactory, nullptr);
  }
}

TEST(ImuBase, VariablesOfOneNodeCannotBeCreatedTwice)
{
  robot_variable::RobotVariableFactory factory;
  FakeImu first, second;
  first.initialize(&factory, &unusedClient());
  second.initialize(&factory, &unusedClient());
  first.createRobotVariables("a", "/head/imu");
  // Two IMUs on one factory collide on the node path "/head/imu", whatever handle names they use.
  EXPECT_THROW(second.createRobotVariables("b", "/head/imu"), robot_variable::RobotVariableAlreadyExistsException);
}

}  // namespace
