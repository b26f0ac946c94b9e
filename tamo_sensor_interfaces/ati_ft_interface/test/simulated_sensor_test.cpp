/*
 * Tests the simulated plug-in through pluginlib. It passes channels straight through as force and
 * torque, and publishes no /sensors variables. Tare and untare go through the mode handles, and
 * the tests follow the mean across a step. initialize still needs a client and a factory, and it
 * refuses a gauge whose fields are not float32.
 */
#include "ft_plugin_fixture.h"

#include <robot_variables/RobotVariableExceptions.h>

namespace
{
const char* const kSimulated = "ati_ft_interface/SimForceTorqueSensor";

class SimulatedSensorTest : public FtPluginTest
{
protected:
  // A simulated sensor "r_foot" on node "/sim/r_foot" holding 1 .. 6.
  Sensor& simulated()
  {
    Sensor& sensor = create(kSimulated);
    sensor.name = "r_foot";
    // No calibration: the file is neither read nor required.
    sensor.makeHandle("r_foot", dir.path() + "/no-such.cal");
    // The simulated gauge holds float32 values, unlike the calibrated plug-in's int16 gauge.
    makeGauge<float>("/sim/r_foot", "float32");
    for (int c = 1; c <= 6; ++c)
      setChannel<float>("/sim/r_foot", c, static_cast<float>(c));
    sensor.initialize("/sim/r_foot", &client, &factory);
    return sensor;
  }
};

TEST_F(SimulatedSensorTest, ReportsTheSimulatedForceAndTorqueAsTheyAre)
{
  Sensor& sensor = simulated();
  ASSERT_NE(sensor.getSensorHandle(), nullptr);
  EXPECT_EQ(sensor.getOffsetHandle()->getName(), "r_footOffset");
  sensor.update();
  EXPECT_EQ(forceOf(sensor.getSensorHandle()), (std::vector<double>{ 1, 2, 3 }));
  EXPECT_EQ(torqueOf(sensor.getSensorHandle()), (std::vector<double>{ 4, 5, 6 }));
  // It writes nothing back.
  for (const auto& info : client.listResources())
    EXPECT_EQ(info.name.rfind("/sim/r_foot/Six_Axis_0", 0), 0u) << info.name;
}

TEST_F(SimulatedSensorTest, TareThroughTheModeHandlesAndTheMeanFollowsAStep)
{
  Sensor& sensor = simulated();
  ModeHandles handles = modeHandlesOf(sensor);
  for (int i = 0; i < 300; ++i)
    sensor.update();
  handles.run("Tare");
  EXPECT_EQ(handles.mode(), 1);
  sensor.update();
  for (double v : forceOf(sensor.getSensorHandle()))
    EXPECT_NEAR(v, 0.0, 1e-9);
  for (double v : torqueOf(sensor.getSensorHandle()))
    EXPECT_NEAR(v, 0.0, 1e-9);

  // A step of 3 in force x moves its mean by 3/300 per update.
  setChannel<float>("/sim/r_foot", 1, 4.0f);
  for (int i = 0; i < 10; ++i)
    sensor.update();
  EXPECT_NEAR(sensor.forceMean[0], 1.0 + 10 * 3.0 / 300, 1e-9);
  EXPECT_NEAR(forceOf(sensor.getSensorHandle())[0], 3.0, 1e-9);

  handles.run("UnTare");
  EXPECT_EQ(handles.mode(), 2);
  sensor.update();
  // Untared output is the raw channels, now including the step to 4.
  EXPECT_EQ(forceOf(sensor.getSensorHandle()), (std::vector<double>{ 4, 2, 3 }));
}

TEST_F(SimulatedSensorTest, InitializeRefusesWhatItCannotUse)
{
  makeGauge<float>("/sim/r_foot", "float32");

  // initialize is called without makeHandle, so its own checks fail first.
  Sensor& noClient = create(kSimulated);
  try
  {
    noClient.initialize("/sim/r_foot", nullptr, &factory);
    ADD_FAILURE() << "null client accepted";
  }
  catch (const QLX::QLXException& e)
  {
    EXPECT_STREQ(e.what(), "QLXClient pointer is null!");
  }

  // The factory is not used, but still required.
  Sensor& noFactory = create(kSimulated);
  EXPECT_THROW(noFactory.initialize("/sim/r_foot", &client, nullptr),
               robot_variable::RobotVariableFactoryNullException);

  // A real gauge's 16-bit fields are not the simulated gauge's floats.
  makeGauge<short>("/l_leg/ft", "int16");
  Sensor& wrongGauge = create(kSimulated);
  testing::internal::CaptureStderr();
  try
  {
    wrongGauge.initialize("/l_leg/ft", &client, &factory);
    ADD_FAILURE() << "int16 gauge accepted";
  }
  catch (const QLX::QLXException& e)
  {
    EXPECT_STREQ(e.what(), "missing subscriber data for node:/l_leg/ft");
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
