// The forearm and finger loaders as pluginlib finds them, by the transmission
// types of the robot description, from a process that does not link the
// transmissions library; their transmissions driven through ros_control's
// handles over records laid out as the robot interface lends them.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pluginlib/class_loader.hpp>
#include <transmission_interface/transmission_interface.h>
#include <transmission_interface/transmission_loader.h>
#include <transmission_interface/transmission_parser.h>

using namespace transmission_interface;

namespace
{
// One record's values: state position, velocity, effort and the three
// commands, n values each (four for the forearm controller, one per joint).
template <std::size_t n>
struct Record
{
  std::array<double, n> position{}, velocity{}, effort{};
  std::array<double, n> positionCommand{}, velocityCommand{}, effortCommand{};
};

// The robot interface's four data sets over records: state, and one per
// command, each command taking the record's state values for the other two
// quantities.
struct Wiring
{
  ActuatorData actuatorState, actuatorPosition, actuatorVelocity, actuatorEffort;
  JointData jointState, jointPosition, jointVelocity, jointEffort;

  template <class Data, std::size_t n>
  static void append(Record<n>& r, Data& state, Data& position, Data& velocity, Data& effort)
  {
    state.position.push_back(r.position.data());
    state.velocity.push_back(r.velocity.data());
    state.effort.push_back(r.effort.data());
    position.position.push_back(r.positionCommand.data());
    position.velocity.push_back(r.velocity.data());
    position.effort.push_back(r.effort.data());
    velocity.position.push_back(r.position.data());
    velocity.velocity.push_back(r.velocityCommand.data());
    velocity.effort.push_back(r.effort.data());
    effort.position.push_back(r.position.data());
    effort.velocity.push_back(r.velocity.data());
    effort.effort.push_back(r.effortCommand.data());
  }

  Wiring(Record<4>& actuator, std::array<Record<1>, 4>& joints)
  {
    append(actuator, actuatorState, actuatorPosition, actuatorVelocity, actuatorEffort);
    for (Record<1>& j : joints)
      append(j, jointState, jointPosition, jointVelocity, jointEffort);
  }
};

// One read and one write of a transmission through the handles.
void cycle(const std::string& name, Transmission* t, const Wiring& w)
{
  ActuatorToJointStateHandle(name, t, w.actuatorState, w.jointState).propagate();
  JointToActuatorPositionHandle(name, t, w.actuatorPosition, w.jointPosition).propagate();
  JointToActuatorVelocityHandle(name, t, w.actuatorVelocity, w.jointVelocity).propagate();
  JointToActuatorEffortHandle(name, t, w.actuatorEffort, w.jointEffort).propagate();
}

std::vector<TransmissionInfo> parse(const std::string& body)
{
  std::vector<TransmissionInfo> infos;
  EXPECT_TRUE(TransmissionParser::parse("<robot name=\"r\">" + body + "</robot>", infos));
  return infos;
}

std::string transmission(const std::string& name, const std::string& type, const std::vector<std::string>& roles)
{
  std::string xml = "<transmission name=\"" + name + "\"><type>" + type + "</type>";
  for (const std::string& role : roles)
    xml += "<joint name=\"" + name + "_" + role + "\"><role>" + role +
           "</role><hardwareInterface>PositionJointInterface</hardwareInterface></joint>";
  return xml + "<actuator name=\"" + name +
         "_controller\"><node name=\"/right_arm/forearm\"/><api name=\"tamo_robot_interface/test_talvex\"/>"
         "</actuator></transmission>";
}

const char* const kForearm = "robot_transmission_interface/TalvexForearmTransmission";
const char* const kFinger = "robot_transmission_interface/TalvexFingerTransmission";

void expectClose(double expected, double actual) { EXPECT_NEAR(expected, actual, 2e-8 * std::fabs(expected)); }
}  // namespace

TEST(TalvexLoaderPlugins, FoundByTransmissionTypeAndMapOneCycleThroughTheHandles)
{
  auto classLoader = std::make_unique<pluginlib::ClassLoader<TransmissionLoader>>(
      "transmission_interface", "transmission_interface::TransmissionLoader");
  const std::vector<std::string> declared = classLoader->getDeclaredClasses();
  for (const char* type : { kForearm, kFinger })
  {
    EXPECT_NE(declared.end(), std::find(declared.begin(), declared.end(), type)) << type;
  }

  // The fingers listed out of table order.
  const std::vector<TransmissionInfo> infos =
      parse(transmission("right_forearm", kForearm, { "wristRoll", "wristPitch", "thumbRoll", "thumbPitch1" }) +
            transmission("right_fingers", kFinger,
                         { "thumbPitch2", "indexFingerPitch1", "middleFingerPitch1", "pinkyPitch1" }));
  ASSERT_EQ(2u, infos.size());
  std::vector<TransmissionLoader::TransmissionPtr> transmissions;
  for (const TransmissionInfo& info : infos)
  {
    boost::shared_ptr<TransmissionLoader> loader = classLoader->createInstance(info.type_);
    ASSERT_TRUE(loader) << info.type_;
    transmissions.push_back(loader->load(info));
    ASSERT_TRUE(transmissions.back()) << info.type_;
  }

  {
    SCOPED_TRACE("forearm");
    Record<4> actuator;
    std::array<Record<1>, 4> joints;  // wristRoll, wristPitch, thumbRoll, thumbPitch1
    Wiring wiring(actuator, joints);
    // The read's wrist angles: roll 0.2, pitch 0.
    actuator.position = { 0.2, 0.0, 0.1, -0.4 };
    actuator.velocity = { 0.3, 0.2, 0.1, -0.4 };
    actuator.effort = { 0.3, 0.2, 0.1, -0.4 };
    joints[0].positionCommand[0] = 0.2;
    joints[2].positionCommand[0] = 0.55;
    joints[0].velocityCommand[0] = 1.0;
    joints[3].velocityCommand[0] = -0.25;
    joints[0].effortCommand[0] = 1.0;
    joints[2].effortCommand[0] = 0.125;
    cycle("right_forearm", transmissions[0].get(), wiring);

    const double state[3][4] = { { 0.2, 0.0, 0.1, -0.4 }, { 0.3, -0.2, 0.1, -0.4 }, { 0.3, 0.2, 0.1, -0.4 } };
    for (int j = 0; j < 4; ++j)
    {
      EXPECT_EQ(state[0][j], joints[j].position[0]) << "joint " << j;
      EXPECT_EQ(state[1][j], joints[j].velocity[0]) << "joint " << j;
      EXPECT_EQ(state[2][j], joints[j].effort[0]) << "joint " << j;
    }
    // A right forearm: pushrod positions and forces change places and sign,
    // velocities keep theirs.
    expectClose(-0.00486150692, actuator.positionCommand[0]);
    expectClose(0.0052281136, actuator.positionCommand[1]);
    EXPECT_EQ(0.55, actuator.positionCommand[2]);
    EXPECT_EQ(0.0, actuator.positionCommand[3]);
    // The velocity and effort commands are taken at the joints' positions of
    // the read.
    expectClose(-0.0261838433, actuator.velocityCommand[0]);
    expectClose(0.0235922744, actuator.velocityCommand[1]);
    EXPECT_EQ(-0.25, actuator.velocityCommand[3]);
    expectClose(-21.8975145, actuator.effortCommand[0]);
    expectClose(19.7400161, actuator.effortCommand[1]);
    EXPECT_EQ(0.125, actuator.effortCommand[2]);
  }
  {
    SCOPED_TRACE("fingers");
    Record<4> actuator;
    std::array<Record<1>, 4> joints;  // thumb, index, middle, pinky
    Wiring wiring(actuator, joints);
    actuator.position = { 0.1, 0.2, 0.3, 0.4 };
    actuator.velocity = { -1.0, -2.0, -3.0, -4.0 };
    actuator.effort = { 10.0, 20.0, 30.0, 40.0 };
    for (int j = 0; j < 4; ++j)
    {
      joints[j].positionCommand[0] = 1.0 + j;
      joints[j].velocityCommand[0] = 5.0 + j;
      joints[j].effortCommand[0] = 9.0 + j;
    }
    cycle("right_fingers", transmissions[1].get(), wiring);
    // Value k belongs to index, middle, pinky, thumb: listed 1, 2, 3, 0.
    const int listed[4] = { 1, 2, 3, 0 };
    for (int k = 0; k < 4; ++k)
    {
      EXPECT_EQ(actuator.position[k], joints[listed[k]].position[0]) << "value " << k;
      EXPECT_EQ(actuator.velocity[k], joints[listed[k]].velocity[0]) << "value " << k;
      EXPECT_EQ(actuator.effort[k], joints[listed[k]].effort[0]) << "value " << k;
      EXPECT_EQ(1.0 + listed[k], actuator.positionCommand[k]) << "value " << k;
      EXPECT_EQ(5.0 + listed[k], actuator.velocityCommand[k]) << "value " << k;
      EXPECT_EQ(9.0 + listed[k], actuator.effortCommand[k]) << "value " << k;
    }
  }
  // Transmissions before the class loader.
  transmissions.clear();
  classLoader.reset();
}
