/*
 * Checks the simulated IMU as the robot interface uses it: created through pluginlib, run against
 * a QLXCore from test_support, with the raw fields made beforehand as the simulation makes them.
 * One test sets the ten raw values, runs the set-up calls in order and checks the shared-memory
 * fields, the handle's arrays, later cycles and an update loop that must not allocate. The other
 * makes one raw field missing or mismatched and checks the exception's text and a single log
 * record.
 */
#include <tamo_robot_interface/ImuSensorInterface.h>

#include <gtest/gtest.h>
#include <pluginlib/class_loader.hpp>
#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <robot_variables/QlxVariableFactory.h>
#include <test_support/allocation_counter.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using imu_sensor_interface::ImuSensorInterface;

const char* const kRaw[10] = { "/QuaternionW",        "/QuaternionX",         "/QuaternionY",
                               "/QuaternionZ",        "/AngularVelocityX",    "/AngularVelocityY",
                               "/AngularVelocityZ",   "/LinearAccelerationX", "/LinearAccelerationY",
                               "/LinearAccelerationZ" };

// The simulated IMU created by lookup name and set up in the robot
// interface's order, against a real QLXCore.
class SimulatedImuTest : public ::testing::Test
{
protected:
  // Releases the plug-in before the loader and core it was made from go.
  ~SimulatedImuTest() override { imu.reset(); }

  void create() { imu = loader.createInstance("tamo_imu_gazebo_interface/SimulatedImuSensor"); }

  // What the simulation does: the ten raw fields, float32, big-endian.
  void makeRawFields(const std::string& node, const std::vector<std::string>& skip = {})
  {
    // A suffix in skip gets no field, so a case can leave one out or make it itself.
    for (const char* suffix : kRaw)
    {
      if (std::find(skip.begin(), skip.end(), suffix) != skip.end())
        continue;
      // Four bytes, big-endian, as readFloat expects; kept in fields so setRaw can write it.
      fields[suffix] =
          std::make_shared<QLX::Resource>(client.createResource(node + suffix, "float32", 0, 4, "big", ""));
    }
  }
  // fields.at throws for a skipped suffix, so only fields made here can be set.
  void setRaw(const std::string& suffix, float value)
  {
    robot_variable_qlx::big_endian::store<float>(fields.at(suffix)->getPtr(QLX::Resource::WRITE), value);
  }
  // Reads any field by full name, including the ones the plug-in creates, and flags one that is
  // not float32.
  float field(const std::string& name)
  {
    QLX::Resource r = client.getResource(name);
    EXPECT_EQ(r.getInfo().type, "float32") << name;
    return robot_variable_qlx::big_endian::load<float>(r.getPtr(QLX::Resource::READ));
  }

  test_support::QlxCore core;
  // Declared after core, so it is built once the core is up and can take its URI.
  QLX::QLXClient client{ core.uri() };
  robot_variable_qlx::QlxVariableFactory factory{ &client };
  test_support::LogCapture logs;
  std::map<std::string, std::shared_ptr<QLX::Resource>> fields;
  pluginlib::ClassLoader<ImuSensorInterface> loader{ "tamo_robot_interface",
                                                     "imu_sensor_interface::ImuSensorInterface" };
  boost::shared_ptr<ImuSensorInterface> imu;
};

TEST_F(SimulatedImuTest, ReadsTheTenRawFieldsAndWritesTheZUpFrameUnchanged)
{
  makeRawFields("/pelvis/imu");
  const std::map<std::string, float> raw = {
    { "/QuaternionW", 0.5f },         { "/QuaternionX", -0.5f },        { "/QuaternionY", 0.25f },
    { "/QuaternionZ", 0.75f },        { "/AngularVelocityX", 1.5f },    { "/AngularVelocityY", -2.5f },
    { "/AngularVelocityZ", 3.5f },    { "/LinearAccelerationX", 0.1f }, { "/LinearAccelerationY", -9.81f },
    { "/LinearAccelerationZ", 4.0f },
  };
  for (const auto& r : raw)
    setRaw(r.first, r.second);

  // Raw values are in place before creation, so the first update already reads them.
  create();
  imu->makeHandle("pelvis_imu");
  imu->initialize(&factory, &client);
  imu->setImuFrameToZUpFrameQuaternion();
  imu->createRobotVariables("pelvis_imu", "/pelvis/imu");
  imu->initialize("pelvis_imu", "/pelvis/imu", "unused");
  // One update has to carry the raw values into both the z-up fields and the handle, as the checks
  // below expect.
  imu->update();

  // The raw fields keep their values; the z-up frame is the same quaternion.
  for (const auto& r : raw)
    EXPECT_EQ(field("/pelvis/imu" + r.first), r.second) << r.first;
  for (const char* axis : { "W", "X", "Y", "Z" })
    EXPECT_EQ(field(std::string("/pelvis/imu/QuaternionZUpFrame") + axis),
              field(std::string("/pelvis/imu/Quaternion") + axis))
        << axis;

  hardware_interface::ImuSensorHandle* handle = imu->getHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->getName(), "pelvis_imu");
  const double* q = handle->getOrientation();
  // The handle holds x, y, z, w: the raw W of 0.5 is last.
  EXPECT_EQ((std::vector<double>{ q[0], q[1], q[2], q[3] }), (std::vector<double>{ -0.5, 0.25, 0.75, 0.5 }));
  const double* w = handle->getAngularVelocity();
  EXPECT_EQ((std::vector<double>{ w[0], w[1], w[2] }), (std::vector<double>{ 1.5, -2.5, 3.5 }));
  const double* a = handle->getLinearAcceleration();
  EXPECT_EQ((std::vector<double>{ a[0], a[1], a[2] }),
            (std::vector<double>{ static_cast<double>(0.1f), static_cast<double>(-9.81f), 4.0 }));

  // Next cycle's values, also after stop and disconnect, which do nothing.
  imu->stop();
  imu->disconnect();
  setRaw("/QuaternionW", 1.0f);
  setRaw("/LinearAccelerationZ", -1.0f);
  imu->update();
  EXPECT_EQ(field("/pelvis/imu/QuaternionZUpFrameW"), 1.0f);
  EXPECT_EQ(handle->getLinearAcceleration()[2], -1.0);

  // The control cycle's update allocates nothing.
  void* rateY = fields.at("/AngularVelocityY")->getPtr(QLX::Resource::WRITE);
  test_support::AllocationCounter::reset();
  {
    test_support::AllocationCounter::Scope counting;
    // A hundred cycles, each with a new value, so every update has a read to do.
    for (int i = 0; i < 100; ++i)
    {
      robot_variable_qlx::big_endian::store<float>(rateY, static_cast<float>(i));
      imu->update();
    }
  }
  EXPECT_EQ(test_support::AllocationCounter::allocations(), 0);
}

// A raw field that is missing, or that does not hold one big-endian float32,
// fails initialize with one message.
TEST_F(SimulatedImuTest, AMissingOrMismatchedRawFieldIsLoggedOnceAndFailsInitialize)
{
  struct Case
  {
    const char* what;
    const char* type;  // nullptr: the field is missing
    int size;
    const char* byteOrder;
    const char* named;  // in the exception's text
  };
  const Case cases[] = {
    { "missing", nullptr, 0, "", "/LinearAccelerationZ" },         { "float64", "float64", 8, "big", "float64" },
    { "little-endian float32", "float32", 4, "little", "little" }, { "int16", "int16", 2, "big", "int16" },
    { "float32 of 8 bytes", "float32", 8, "big", "float32" },
  };
  // Each case gets its own node, /imu0, /imu1 and so on, so fields made by earlier cases do not
  // clash.
  int index = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string node = "/imu" + std::to_string(index++);
    // LinearAccelerationZ is the last suffix attached, so the other nine attach before it fails.
    makeRawFields(node, { "/LinearAccelerationZ" });
    if (c.type)
      client.createResource(node + "/LinearAccelerationZ", c.type, 0, c.size, c.byteOrder, "");
    // Earlier cases' records are dropped, so each case counts only its own.
    logs.clear();
    create();
    imu->initialize(&factory, &client);
    try
    {
      imu->initialize("pelvis_imu", node, "");
      // Reached only when initialize did not throw.
      ADD_FAILURE() << "initialize accepted the field";
    }
    catch (const QLX::QLXException& e)
    {
      EXPECT_NE(std::string(e.what()).find(node + "/LinearAccelerationZ"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_EQ(logs.records(),
              (std::vector<test_support::LogRecord>{ { "orvane.SimulatedImuSensor.subscribe", 0,
                                                       "Exception encountered while getting shared memory resources "
                                                       "for simulation IMU's" } }));
    // Releases this case's plug-in before the next one is created.
    imu.reset();
  }
}

}  // namespace
