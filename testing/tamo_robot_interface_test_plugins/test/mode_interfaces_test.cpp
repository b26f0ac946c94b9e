/*
 * Checks that the robot registers a claimable JointModeInterface and a read-only
 * JointStateModeInterface. Their handles point straight into each mode owner's mode, command and
 * state storage. Mode owners here are actuators, force-torque sensors and talvex actuators. Robots
 * are built either in steps, as addJointsAndActuators, addSensors and then registerModeInterfaces,
 * or in one initializeFromURDF call. The tests inspect handle names, shared pointers, claims,
 * controller conflicts, live updates, tare and untare, name clashes and destruction order.
 */
#include "sensor_robot.h"

#include <hardware_interface/hardware_interface_exception.h>

#include <list>

namespace tamo_test
{
namespace
{
using robot_hardware_interface::JointModeInterface;
using robot_hardware_interface::JointStateModeInterface;
using robot_hardware_interface::ModeHandle;
using robot_hardware_interface::ModeStateHandle;

// Two actuators, an IMU and two force-torque sensors (named out of order).
std::string modeRobotXml()
{
  // a2 is listed before a1 and ft_b before ft_a, so the sorted names expected later show the
  // interfaces order handles by name, not by description order.
  return robotXml(transmissionXml("t", "tamo_test/RecordingTransmission",
                                  { jointXml("j1", { "PositionJointInterface" }), jointXml("j2", {}) },
                                  { actuatorXml("a2", "/n2"), actuatorXml("a1", "/n1") }) +
                  imuXml("pelvis_imu", "/pelvis/imu") + forceTorqueXml("ft_b", "/ft/b", "2") +
                  forceTorqueXml("ft_a", "/ft/a", "1"));
}

// The claims a controller makes by taking the named handle from iface.
template <typename Interface>
std::set<std::string> claimsOfTaking(Interface& iface, const std::string& name)
{
  // Clearing before the call returns only the claim that this getHandle makes. Clearing afterwards
  // keeps that claim from leaking into the next call or conflict check.
  iface.clearClaims();
  iface.getHandle(name);
  std::set<std::string> claims = iface.getClaims();
  iface.clearClaims();
  return claims;
}

TEST_F(SensorTest, EveryActuatorSensorAndForearmControllerGetsBothModeHandles)
{
  SensorRobot& robot = makeSensorRobot();
  ASSERT_TRUE(robot.addJointsAndActuators(modeRobotXml()));
  ASSERT_TRUE(robot.addSensors(modeRobotXml()));
  // The description cannot make forearm controllers here; one made through
  // the robot's own loader stands in for them.
  robot.talvexActuators.push_back(robot.talvexActuatorLoader.create("tamo_test/recording_talvex_actuator"));
  ASSERT_TRUE(robot.talvexActuators.back());
  robot.talvexActuators.back()->name = "hand";
  // Registered after the talvex actuator is added, so it also gets a handle. initializeFromURDF
  // registers both interfaces itself, as the next test shows.
  robot.registerModeInterfaces();

  EXPECT_EQ(robot.get<JointModeInterface>(), &robot.jointModeInterface);
  EXPECT_EQ(robot.get<JointStateModeInterface>(), &robot.jointStateModeInterface);
  // Actuators and the talvex actuator get their name plus "_mode", sensors keep their own name,
  // and the list is sorted.
  const std::vector<std::string> names = { "a1_mode", "a2_mode", "ft_a", "ft_b", "hand_mode" };
  EXPECT_EQ(robot.jointModeInterface.getNames(), names);
  EXPECT_EQ(robot.jointStateModeInterface.getNames(), names);

  // Holds the addresses of one owner's storage and its own handles, to compare with the pointers
  // inside each registered handle.
  struct Owner
  {
    std::string handleName;
    int* mode;
    std::map<std::string, std::function<void()>>* commands;
    std::map<int, std::string>* states;
    std::shared_ptr<ModeHandle> modeHandle;
    std::shared_ptr<ModeStateHandle> modeStateHandle;
  };
  auto ft = [&](const std::string& name) {
    auto& s = *robot.forceTorqueSensors.at(name);
    return Owner{ name, &s.mode, &s.modeCommands, &s.modeStates, s.modeHandle, s.modeStateHandle };
  };
  auto& a1 = *robot.findActuatorByName("a1");
  auto& hand = *robot.talvexActuators.back();
  const std::vector<Owner> owners = {
    { "a1_mode", &a1.mode, &a1.modeCommands, &a1.modeStates, a1.modeHandle, a1.modeStateHandle },
    ft("ft_a"),
    { "hand_mode", &hand.mode, &hand.modeCommands, &hand.modeStates, hand.modeHandle, hand.modeStateHandle },
  };
  for (const auto& owner : owners)
  {
    SCOPED_TRACE(owner.handleName);
    ASSERT_TRUE(owner.modeHandle && owner.modeStateHandle);
    EXPECT_EQ(owner.modeHandle->getName(), owner.handleName);
    EXPECT_EQ(owner.modeStateHandle->getName(), owner.handleName);
    // Both handle kinds are cast to ModeView so one loop can compare the pointers. Equal addresses
    // show the registered handles share the owner's storage rather than copies.
    for (const robot_hardware_interface::ModeView& registered :
         { static_cast<robot_hardware_interface::ModeView>(robot.jointModeInterface.getHandle(owner.handleName)),
           static_cast<robot_hardware_interface::ModeView>(robot.jointStateModeInterface.getHandle(owner.handleName)) })
    {
      EXPECT_EQ(registered.mode, owner.mode);
      EXPECT_EQ(registered.commands, owner.commands);
      EXPECT_EQ(registered.states, owner.states);
    }
  }
  // A test actuator has no modes; a force-torque sensor has its two.
  EXPECT_EQ(a1.modeHandle->getMode(), -1);
  EXPECT_TRUE(a1.modeStateHandle->getCommandNames().empty());
  EXPECT_EQ(ft("ft_b").modeStateHandle->getCommandNames(), (std::vector<std::string>{ "Tare", "UnTare" }));
  EXPECT_EQ(ft("ft_b").modeStateHandle->getModeName(), "UnTare");
}

TEST_F(SensorTest, RobotWithoutModeOwnersRegistersBothModeInterfacesEmpty)
{
  SensorRobot& robot = makeSensorRobot();
  // The description has only an IMU, so there is no mode owner, yet both interfaces are still
  // registered, empty.
  ASSERT_TRUE(robot.initializeFromURDF(robotXml(imuXml("pelvis_imu", "/pelvis/imu"))));
  ASSERT_EQ(robot.get<JointModeInterface>(), &robot.jointModeInterface);
  ASSERT_EQ(robot.get<JointStateModeInterface>(), &robot.jointStateModeInterface);
  EXPECT_TRUE(robot.jointModeInterface.getNames().empty());
  EXPECT_TRUE(robot.jointStateModeInterface.getNames().empty());
}

TEST_F(SensorTest, TakingAModeHandleClaimsItTakingAModeStateHandleDoesNot)
{
  SensorRobot& robot = makeSensorRobot();
  ASSERT_TRUE(robot.initializeFromURDF(modeRobotXml()));
  // Covers one actuator handle and one sensor handle.
  for (const std::string name : { "a1_mode", "ft_a" })
  {
    SCOPED_TRACE(name);
    const std::set<std::string> claimed = claimsOfTaking(robot.jointModeInterface, name);
    // Taking a handle from the mode interface claims exactly that handle's name.
    EXPECT_EQ(claimed, std::set<std::string>{ name });
    EXPECT_TRUE(claimsOfTaking(robot.jointStateModeInterface, name).empty());

    // Two controllers on the claimable handle conflict; on the read-only one they do not.
    const std::string modeType = "robot_hardware_interface::JointModeInterface";
    // Each ControllerInfo gives a controller name, a type and, per interface type name, the
    // resources it claims. Two controllers claiming the same handle must conflict.
    std::list<hardware_interface::ControllerInfo> commanding = {
      { "c1", "t", { { modeType, claimed } } },
      { "c2", "t", { { modeType, claimed } } },
    };
    EXPECT_TRUE(robot.checkForConflict(commanding));
    const std::string stateType = "robot_hardware_interface::JointStateModeInterface";
    std::list<hardware_interface::ControllerInfo> watching = {
      { "c1", "t", { { stateType, claimsOfTaking(robot.jointStateModeInterface, name) } } },
      { "c2", "t", { { stateType, claimsOfTaking(robot.jointStateModeInterface, name) } } },
    };
    // The state interface claims nothing, so both controllers hold empty sets and no conflict is
    // found.
    EXPECT_FALSE(robot.checkForConflict(watching));
  }
  // An IMU owns no mode, and joints get no "_mode" handle, so both names are unknown and getHandle
  // throws.
  EXPECT_THROW(robot.jointModeInterface.getHandle("pelvis_imu"), hardware_interface::HardwareInterfaceException);
  EXPECT_THROW(robot.jointModeInterface.getHandle("j1_mode"), hardware_interface::HardwareInterfaceException);
}

TEST_F(SensorTest, HandlesFollowTheOwnersModeAndCommandsButKeepTheirCommandNames)
{
  SensorRobot& robot = makeSensorRobot();
  ASSERT_TRUE(robot.addJointsAndActuators(modeRobotXml()));
  auto actuator = robot.findActuatorByName("a2");
  std::vector<std::string> calls;
  // What a plug-in's initialize would have set up.
  actuator->modeCommandNames = { "Hold" };
  actuator->modeCommands["Hold"] = [&] { calls.push_back("Hold"); };
  actuator->modeStates = { { -1, "Undefined" }, { 3, "Holding" } };
  ASSERT_TRUE(robot.addSensors(modeRobotXml()));
  robot.registerModeInterfaces();

  ModeHandle handle = robot.jointModeInterface.getHandle("a2_mode");
  ModeStateHandle state = robot.jointStateModeInterface.getHandle("a2_mode");
  // Mode -1 is looked up in modeStates and gives "Undefined".
  EXPECT_EQ(state.getMode(), -1);
  EXPECT_EQ(state.getModeName(), "Undefined");

  // Added after the handles were made.
  actuator->modeCommandNames.push_back("Release");
  actuator->modeCommands["Release"] = [&] { calls.push_back("Release"); };
  actuator->modeStates[4] = "Released";
  actuator->mode = 4;

  // Command names are copied when the handle is made, so "Release" does not show up. Mode, states
  // and the commands map are read live, so the rest below follows the changes.
  EXPECT_EQ(handle.getCommandNames(), std::vector<std::string>{ "Hold" });
  EXPECT_EQ(state.getCommandNames(), std::vector<std::string>{ "Hold" });
  EXPECT_EQ(handle.getMode(), 4);
  EXPECT_EQ(state.getModeName(), "Released");
  // "Release" runs although it is missing from getCommandNames, because command looks it up in the
  // live map.
  handle.command("Release");
  handle.command("Hold");
  EXPECT_EQ(calls, (std::vector<std::string>{ "Release", "Hold" }));
  try
  {
    // A name absent from the commands map throws HardwareInterfaceException naming the command and
    // the handle.
    handle.command("Halt");
    ADD_FAILURE() << "unknown command ran";
  }
  catch (const hardware_interface::HardwareInterfaceException& e)
  {
    EXPECT_EQ(std::string(e.what()), "Mode command 'Halt' is not known to 'a2_mode'.");
  }
  // 7 has no entry in modeStates, so the mode name is empty.
  actuator->mode = 7;
  EXPECT_EQ(state.getModeName(), "");
}

TEST_F(SensorTest, TareAndUnTareThroughASensorsModeHandle)
{
  SensorRobot& robot = makeSensorRobot();
  ASSERT_TRUE(robot.initializeFromURDF(modeRobotXml()));
  // The cast reaches the test sensor's sample fields, and ASSERT_TRUE stops if ft_a was made as
  // some other type.
  auto sensor = boost::dynamic_pointer_cast<TestForceTorqueSensor>(robot.forceTorqueSensors.at("ft_a"));
  ASSERT_TRUE(sensor);
  hardware_interface::ForceTorqueSensorHandle published = robot.forceTorqueSensorInterface.getHandle("ft_a");
  // "ft_aOffset" is a second handle on the same interface that shows the offsets Tare stores.
  hardware_interface::ForceTorqueSensorHandle offsets = robot.forceTorqueSensorInterface.getHandle("ft_aOffset");
  ModeHandle handle = robot.jointModeInterface.getHandle("ft_a");
  ModeStateHandle state = robot.jointStateModeInterface.getHandle("ft_a");

  sensor->sampleForce = { 30.0, 0.0, -60.0 };
  sensor->sampleTorque = { 0.0, 3.0, 0.0 };
  // Every sample is the same, so the offsets after Tare are expected to match it: 30 and -60
  // force, 3 torque.
  for (int i = 0; i < 300; ++i)
    sensor->update();
  EXPECT_EQ(state.getModeName(), "UnTare");

  handle.command("Tare");
  EXPECT_EQ(state.getMode(), 1);
  EXPECT_EQ(state.getModeName(), "Tare");
  EXPECT_NEAR(offsets.getForce()[0], 30.0, 1e-9);
  EXPECT_NEAR(offsets.getForce()[2], -60.0, 1e-9);
  EXPECT_NEAR(offsets.getTorque()[1], 3.0, 1e-9);
  // After Tare the next update publishes the sample minus the offset, e.g. 30 - 30 = 0 force and 3
  // - 3 = 0 torque.
  sensor->update();
  EXPECT_NEAR(published.getForce()[0], 0.0, 1e-9);
  EXPECT_NEAR(published.getTorque()[1], 0.0, 1e-9);

  // UnTare zeroes the offsets, so the next update publishes the raw -60 again.
  handle.command("UnTare");
  EXPECT_EQ(state.getModeName(), "UnTare");
  EXPECT_EQ(offsets.getForce()[2], 0.0);
  sensor->update();
  EXPECT_EQ(published.getForce()[2], -60.0);

  // The other sensor was left alone.
  EXPECT_EQ(robot.forceTorqueSensors.at("ft_b")->mode, 2);
}

TEST_F(SensorTest, SensorNamedLikeAnActuatorsModeHandleWinsThatName)
{
  SensorRobot& robot = makeSensorRobot();
  ASSERT_TRUE(robot.initializeFromURDF(
      robotXml(simpleTransmission("t", "j", "wrist") + forceTorqueXml("wrist_mode", "/wrist/ft", "3"))));
  auto& sensor = *robot.forceTorqueSensors.at("wrist_mode");
  // Only one handle is registered under the shared name, and both interfaces point it at the
  // sensor's mode.
  EXPECT_EQ(robot.jointModeInterface.getNames(), std::vector<std::string>{ "wrist_mode" });
  EXPECT_EQ(robot.jointModeInterface.getHandle("wrist_mode").mode, &sensor.mode);
  EXPECT_EQ(robot.jointStateModeInterface.getHandle("wrist_mode").mode, &sensor.mode);
}

TEST_F(SensorTest, WholeRobotInitialisesCyclesAndIsReleasedBeforeItsLoaders)
{
  // The fixture owns the robot, so a raw pointer is kept and the fixture's robots entry is reset
  // to destroy it.
  SensorRobot* robot = &makeSensorRobot();
  ASSERT_TRUE(robot->initializeFromURDF(modeRobotXml()));
  ASSERT_EQ(robot->imuSensors.size(), 1u);
  ASSERT_EQ(robot->forceTorqueSensors.size(), 2u);

  robot->positionJointInterface.getHandle("j1").setCommand(0.5);
  for (int cycle = 0; cycle < 3; ++cycle)
  {
    // Here joint commands are propagated before updateStateCommand, and the command still reaches
    // the actuator.
    robot->jointToActuatorPositionInterface.propagate();
    for (auto& actuator : robot->actuators)
      actuator->updateStateCommand(ros::Time(1.0));
    for (auto& actuator : robot->actuators)
    {
      actuator->updateStateData(ros::Time(1.0));
      actuator->updateModeData();
    }
    for (auto& imu : robot->imuSensors)
      imu.second->update();
    for (auto& sensor : robot->forceTorqueSensors)
      sensor.second->update();
    robot->actuatorToJointStateInterface.propagate();
  }
  // a2 is first in the transmission, so it receives j1's command.
  EXPECT_EQ(robot->findActuatorByName("a2")->positionCommand, 0.5);
  EXPECT_EQ(robot->imuSensorInterface.getHandle("pelvis_imu").getOrientation()[3], 1.0);

  Journal::instance().clear();
  robots.back().reset();
  // Actuators go in description order (a2 before a1), then the transmission, joints, the IMU, and
  // force-torque sensors by name.
  EXPECT_EQ(Journal::instance().events("destroy"), (std::vector<std::string>{
                                                       "destroy actuator a2",
                                                       "destroy actuator a1",
                                                       "destroy transmission t",
                                                       "destroy joint j1",
                                                       "destroy joint j2",
                                                       "destroy imu pelvis_imu",
                                                       "destroy force-torque ft_a",
                                                       "destroy force-torque ft_b",
                                                   }));
}

}  // namespace
}  // namespace tamo_test
