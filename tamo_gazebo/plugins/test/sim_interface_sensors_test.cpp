// The sensors the plug-in adopts from the description and what it writes
// into their fields.
#include "sim_interface_plugin_fixture.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tamo_gazebo_test
{
namespace
{
// The copied orientation is offset × reading, the offset being the parent
// link's world rotation times the mounting rotation.
TEST_F(PluginTest, ImuOffsetIsLinkRotationTimesMountingRotationAppliedOnTheLeft)
{
  struct Case
  {
    std::string armRpy;
    std::string imuTransform;
    gazebo::math::Quaternion offset;
  };
  const double h = std::sqrt(0.5);
  // clang-format off
  const std::vector<Case> cases = {
    { "0 0 0", "", gazebo::math::Quaternion(1, 0, 0, 0) },
    { "0 0 " + std::to_string(kQuarterTurn), "", gazebo::math::Quaternion(h, 0, 0, h) },
    { "0 0 " + std::to_string(kQuarterTurn), "<imuTransform>0 0 0 0 0 0</imuTransform>",
      gazebo::math::Quaternion(h, 0, 0, h) },
    { "0 0 0", "<imuTransform>1 2 3 " + std::to_string(kQuarterTurn) + " 0 0</imuTransform>",
      gazebo::math::Quaternion(h, h, 0, 0) },
    // Lz(90°) × Mx(90°); the other order would give (0.5, 0.5, -0.5, 0.5).
    { "0 0 " + std::to_string(kQuarterTurn), "<imuTransform>0 0 0 " + std::to_string(kQuarterTurn) + " 0 0</imuTransform>",
      gazebo::math::Quaternion(0.5, 0.5, 0.5, 0.5) },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE("arm rpy \"" + c.armRpy + "\", " + (c.imuTransform.empty() ? "no imuTransform" : c.imuTransform));
    RobotOptions options;
    options.armRpy = c.armRpy;
    options.imuTransform = c.imuTransform;
    plugin.reset();
    sim.reset();
    load(robot(options));
    plugin->Init();
    expectQuaternionNear(c.offset, plugin->imuOffsets.at("arm_imu"));

    // At rest the reading is the identity: the field holds the offset.
    sim->world->Step(2);
    expectQuaternionNear(c.offset, imuQuaternion(), 1e-5);
    EXPECT_NEAR(9.81, field("/t/imu/LinearAccelerationZ"), 1e-3) << "accelerations are copied unrotated";

    // Turned about the hinge, the reading no longer commutes with the offset.
    auto hinge = sim->model->GetJoint("hinge");
    for (int i = 0; i < 50; ++i)
    {
      hinge->SetForce(0, 2.0);
      sim->world->Step();
    }
    auto imu = plugin->imuSensors.at("arm_imu");
    const gazebo::math::Quaternion reading(imu->Orientation());
    ASSERT_LT(reading.w, 0.9999) << "the arm did not turn";
    sim->world->Step();
    expectQuaternionNear(c.offset * reading, imuQuaternion(), 1e-5);
  }
}

TEST_F(PluginTest, AdoptsTheDescribedSensorsAndWritesTheirValues)
{
  RobotOptions options;
  // A second IMU without a node: logged and not adopted.
  options.more = link("tip") +
                 "<joint name=\"tip_joint\" type=\"fixed\"><parent link=\"arm\"/><child link=\"tip\"/></joint>"
                 "<gazebo reference=\"tip\"><sensor name=\"tip_imu\" type=\"imu\"/></gazebo>";
  loadAndInit(options);
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "Adding IMU Sensor: arm_imu"));
  EXPECT_TRUE(logs.contains(kLoadCategory, 600, "Adding force_torque sensor: hinge_ft"));
  EXPECT_TRUE(logs.contains(kLoadCategory, 600,
                            "Imu sensor tip_imu found in URDF but doesn't have a node tag. Therefore a sim IMU will "
                            "not be added into shared memory for this sensor."));
  ASSERT_EQ(2u, plugin->adoptedSensors.size());
  EXPECT_EQ("arm_imu", plugin->adoptedSensors[0]->Name());
  EXPECT_EQ("hinge_ft", plugin->adoptedSensors[1]->Name());
  EXPECT_EQ(1u, plugin->imuSensors.count("arm_imu"));
  EXPECT_EQ(0u, plugin->imuSensors.count("tip_imu"));
  EXPECT_TRUE(plugin->imuSensors.at("arm_imu")->IsActive());
  EXPECT_TRUE(plugin->forceTorqueSensors.at("hinge_ft")->IsActive());

  sim->world->Step(3);
  // The hinge carries the arm and the tip (2 kg) along its axis.
  EXPECT_NEAR(2 * 9.81, field("/t/ft/Six_Axis_03"), 1e-2);
  EXPECT_NEAR(1.0, field("/t/imu/QuaternionW"), 1e-6);
}

// An IMU of the description whose Gazebo sensor is carried by a link of
// another model has no link to take its offset from: it is not adopted.
TEST_F(PluginTest, ImuWhoseParentLinkIsNotInTheModelIsNotAdopted)
{
  const std::string stray = robotXml(link("stray_base") + link("stray_arm") +
                                     "<joint name=\"stray_hinge\" type=\"fixed\"><parent link=\"stray_base\"/>"
                                     "<child link=\"stray_arm\"/></joint>"
                                     "<gazebo reference=\"stray_arm\"><sensor name=\"stray_imu\" type=\"imu\"/>"
                                     "</gazebo>");
  std::string other = stray;
  other.replace(other.find("sim_test"), 8, "other");
  RobotOptions options;
  const std::string modelUrdf = robot(options);
  RobotOptions described;
  described.more = "<gazebo><sensor name=\"stray_imu\" type=\"imu\"><node name=\"/t/imu\"/></sensor></gazebo>";
  ros::param::set("/robot_description", robot(described));
  sim = std::make_unique<tamo_gazebo_test::SimWorld>(modelUrdf);
  sim->world->InsertModelUrdf(other);
  plugin = std::make_unique<ProbePlugin>();
  plugin->Load(sim->model, sim->model->GetPluginEntries().at(0).sdf);

  EXPECT_TRUE(logs.contains(kLoadCategory, 300,
                            "Imu sensor stray_imu is carried by other::stray_arm, which is not a link of this model. "
                            "Therefore a sim IMU will not be added into shared memory for this sensor."));
  EXPECT_EQ(0u, plugin->imuSensors.count("stray_imu"));
  ASSERT_EQ(2u, plugin->adoptedSensors.size());
  plugin->Init();
  sim->world->Step(2);
}

// Every IMU and force-torque channel reaches its own field: an arm tilted on
// a slanted hinge, its centre of mass off the hinge and its IMU mounted off
// its origin at an angle, turning, gives each of the ten IMU and six
// force-torque channels a value of its own; each field holds what the
// sensors read at the end of the step before (converted to float).
TEST_F(PluginTest, EveryChannelOfEverySensorReachesItsOwnField)
{
  const std::string urdf = robotXml(
      link("base") +
      "<link name=\"arm\"><inertial><origin xyz=\"0.3 -0.2 0.1\"/><mass value=\"1.5\"/><inertia ixx=\"0.02\" "
      "ixy=\"0.001\" ixz=\"0.002\" iyy=\"0.03\" iyz=\"0.003\" izz=\"0.04\"/></inertial></link>"
      "<joint name=\"hinge\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/><origin xyz=\"0 0 0\" "
      "rpy=\"0.3 0.2 0.1\"/><axis xyz=\"0.2 0.3 0.9\"/><limit effort=\"50\" lower=\"-3\" upper=\"3\" "
      "velocity=\"10\"/></joint>"
      "<gazebo reference=\"arm\"><sensor name=\"arm_imu\" type=\"imu\"><pose>0.1 0.2 -0.1 0.4 -0.3 0.2</pose>"
      "<node name=\"/t/imu\"/><imuTransform>0 0 0 0.2 0.1 0.3</imuTransform></sensor></gazebo>"
      "<gazebo reference=\"hinge\"><sensor name=\"hinge_ft\" type=\"force_torque\"><node id=\"/t/ft\"/></sensor>"
      "</gazebo>"
      "<gazebo><plugin name=\"shared_memory_sim_interface\" filename=\"libtamo_gazebo.so\"/></gazebo>");
  load(urdf);
  plugin->Init();
  auto hinge = sim->model->GetJoint("hinge");
  for (int i = 0; i < 200; ++i)
  {
    hinge->SetForce(0, 3.0);
    sim->world->Step();
  }
  ASSERT_GT(std::abs(hinge->GetVelocity(0)), 1.0) << "the arm turns";

  // The readings that the next step copies.
  const auto& imu = *plugin->imuSensors.at("arm_imu");
  const auto& ft = *plugin->forceTorqueSensors.at("hinge_ft");
  const gazebo::math::Quaternion q = plugin->imuOffsets.at("arm_imu") * gazebo::math::Quaternion(imu.Orientation());
  const auto w = imu.AngularVelocity(false);
  const auto a = imu.LinearAcceleration(false);
  const auto f = ft.Force();
  const auto t = ft.Torque();
  const std::vector<std::pair<std::string, double>> imuChannels = {
    { "/t/imu/QuaternionW", q.w },           { "/t/imu/QuaternionX", q.x },
    { "/t/imu/QuaternionY", q.y },           { "/t/imu/QuaternionZ", q.z },
    { "/t/imu/AngularVelocityX", w.X() },    { "/t/imu/AngularVelocityY", w.Y() },
    { "/t/imu/AngularVelocityZ", w.Z() },    { "/t/imu/LinearAccelerationX", a.X() },
    { "/t/imu/LinearAccelerationY", a.Y() }, { "/t/imu/LinearAccelerationZ", a.Z() },
  };
  const std::vector<std::pair<std::string, double>> forceTorqueChannels = {
    { "/t/ft/Six_Axis_01", f.X() }, { "/t/ft/Six_Axis_02", f.Y() }, { "/t/ft/Six_Axis_03", f.Z() },
    { "/t/ft/Six_Axis_04", t.X() }, { "/t/ft/Six_Axis_05", t.Y() }, { "/t/ft/Six_Axis_06", t.Z() },
  };
  expectDistinct(imuChannels);
  expectDistinct(forceTorqueChannels);

  hinge->SetForce(0, 3.0);
  sim->world->Step();
  for (const auto& channels : { imuChannels, forceTorqueChannels })
    for (const auto& [name, value] : channels)
      EXPECT_EQ(static_cast<float>(value), field(name)) << name;
}

// Simulated sensors whose readings the test gives: the engine's state never
// makes a reading that is not finite (the world stops first).
class GivenImu : public gazebo::sensors::ImuSensor
{
public:
  using ImuSensor::ImuSensor;
  void give(const ignition::math::Vector3d& rate, const ignition::math::Vector3d& acceleration)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    angularVelocity_ = rate;
    linearAcceleration_ = acceleration;
  }
};

class GivenForceTorque : public gazebo::sensors::ForceTorqueSensor
{
public:
  using ForceTorqueSensor::ForceTorqueSensor;
  void give(const ignition::math::Vector3d& force, const ignition::math::Vector3d& torque)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    force_ = force;
    torque_ = torque;
  }
};

// A simulated reading that its float32 field cannot hold (not finite, or a
// finite one beyond the float range) stops the step by name before anything
// of that sensor is written: its fields keep what the step before wrote.
TEST_F(PluginTest, AReadingItsFieldCannotHoldStopsTheStepBeforeTheSensorIsWritten)
{
  struct Case
  {
    const char* what;
    bool imu;
    std::size_t channel;  // of angular velocity and linear acceleration, or of force and torque
    double value;
    std::string said;
  };
  const std::string stop =
      " at 12.5 s of simulated time, which no sensor reports; nothing of it was written. Stopping the simulation.";
  const std::vector<Case> cases = {
    { "IMU, not finite", true, 1, std::nan(""), "The simulated IMU arm_imu gives AngularVelocityY = nan" + stop },
    { "IMU, beyond the float range", true, 5, 4e38,
      "The simulated IMU arm_imu gives LinearAccelerationZ = 4e+38" + stop },
    { "force-torque sensor, not finite", false, 3, std::nan(""),
      "The simulated force-torque sensor hinge_ft gives TorqueX = nan" + stop },
    { "force-torque sensor, beyond the float range", false, 1, -1e39,
      "The simulated force-torque sensor hinge_ft gives ForceY = -1e+39" + stop },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    loadAndInit();
    sim->world->Step(2);
    const std::string node = c.imu ? "/t/imu" : "/t/ft";
    const std::vector<std::string>& suffixes = c.imu ? kImuFieldSuffixes : kForceTorqueFieldSuffixes;
    std::vector<float> written;
    for (const auto& suffix : suffixes)
      written.push_back(field(node + suffix));
    ASSERT_NEAR(9.81, written[c.imu ? 5 : 2], 1e-3) << "the step before wrote the sensor's readings";

    double readings[6] = { 0.0, 0.0, 9.81, 0.0, 0.0, 0.0 };
    readings[c.channel] = c.value;
    const ignition::math::Vector3d first(readings[0], readings[1], readings[2]);
    const ignition::math::Vector3d second(readings[3], readings[4], readings[5]);
    if (c.imu)
    {
      auto imu = std::make_shared<GivenImu>("arm_imu", "sim_test::arm", 0.0, true, sim->model->GetLink("arm"),
                                            ignition::math::Pose3d());
      imu->give(first, second);
      plugin->imuSensors.at("arm_imu") = imu;
    }
    else
    {
      auto ft =
          std::make_shared<GivenForceTorque>("hinge_ft", "sim_test::hinge", 0.0, true, sim->model->GetJoint("hinge"));
      ft->give(first, second);
      plugin->forceTorqueSensors.at("hinge_ft") = ft;
    }
    nextStepAt(12.5);
    try
    {
      sim->world->Step();
      ADD_FAILURE() << "the step went on";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(c.said, e.what());
    }
    for (std::size_t i = 0; i < suffixes.size(); ++i)
      EXPECT_EQ(written[i], field(node + suffixes[i])) << suffixes[i];
  }
}

}  // namespace
}  // namespace tamo_gazebo_test
