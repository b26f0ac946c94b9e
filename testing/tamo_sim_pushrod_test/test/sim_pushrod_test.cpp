// The sample robot's pushrod joints in simulation, with both processes' sides
// in one test: the simulated robot interface over the stand-in's world plays
// the pushrods' drivers, the hardware interface that the loop's simulation
// build runs reads and commands them, and the values go through the sample
// Strenda actuator plug-ins and one QLXCore in between. A pushrod actuator
// reports its joint's angle and takes a pushrod length as its position
// command, in simulation as on the robot.
#include <tamo_gazebo/RobotSimInterface.h>
#include <tamo_hardware_interface/RobotHardwareInterface.h>

#include <gazebo/physics/Joint.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/World.hh>
#include <gtest/gtest.h>
#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <robot_variables/QlxVariableFactory.h>
#include <ros/package.h>
#include <ros/ros.h>
#include <test_support/allocation_counter.h>
#include <test_support/log_capture.h>
#include <test_support/qlx_core.h>
#include <test_support/ros_master.h>
#include <test_support/strenda_driver_node.h>
#include <transmission_interface/transmission.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const char* const kWriteCategory = "orvane.RobotSimInterface.write";

// The sample description with the wrists' pushrods on the sample linear
// actuator plug-in (their test plug-ins move nothing), without the sensors,
// which are not the subject here.
std::string sampleDescription()
{
  std::ifstream file(ros::package::getPath("tamo_config_files") + "/urdf/tamo.urdf");
  std::stringstream text;
  text << file.rdbuf();
  std::string urdf = std::regex_replace(text.str(), std::regex("tamo_robot_interface/test_vorsa_renishaw"),
                                        "tamo_robot_interface/sample_strenda_linear_renishaw");
  return std::regex_replace(urdf, std::regex("<gazebo reference=[^>]*>[\\s\\S]*?</gazebo>"), "");
}

std::vector<std::string> actuatorNodes(const std::string& urdf)
{
  std::vector<std::string> nodes;
  const std::regex node("<node name=\"([^\"]+)\"/>");
  for (auto m = std::sregex_iterator(urdf.begin(), urdf.end(), node); m != std::sregex_iterator(); ++m)
    nodes.push_back((*m)[1]);
  return nodes;
}

float readField(QLX::QLXClient& client, const std::string& name)
{
  return robot_variable_qlx::big_endian::load<float>(client.getResource(name).getPtr(QLX::Resource::READ));
}

void writeField(QLX::QLXClient& client, const std::string& name, float value)
{
  robot_variable_qlx::big_endian::store<float>(client.getResource(name).getPtr(QLX::Resource::WRITE), value);
}

// Every pushrod joint of the sample robot: its transmission (index in the
// description), the node of the actuator that carries its angle, and the
// values the cases give it.
struct PushrodJoint
{
  const char* joint;
  std::size_t transmission;
  const char* carrier;
  double angle;    // rad, simulated
  double rate;     // rad/s, simulated
  double command;  // rad
  double torque;   // N·m
};

const PushrodJoint kJoints[] = {
  { "left_ankle_pitch", 0, "/left_leg/ankle/right_actuator", 0.25, 0.4, 0.31, 20.0 },
  { "left_ankle_roll", 0, "/left_leg/ankle/left_actuator", -0.15, -0.2, -0.1, -6.0 },
  { "right_ankle_pitch", 1, "/right_leg/ankle/right_actuator", -0.3, 0.1, -0.22, -15.0 },
  { "right_ankle_roll", 1, "/right_leg/ankle/left_actuator", 0.1, 0.3, 0.16, 4.0 },
  { "torso_roll", 2, "/trunk/left_actuator", 0.12, -0.5, 0.05, 30.0 },
  { "torso_pitch", 2, "/trunk/right_actuator", -0.08, 0.25, 0.2, -12.0 },
  { "left_wrist_roll", 3, "/left_arm/talvex1/wrist_right", 0.2, 0.6, 0.35, 1.5 },
  { "left_wrist_pitch", 3, "/left_arm/talvex1/wrist_left", -0.35, -0.3, -0.25, -0.8 },
  { "right_wrist_roll", 4, "/right_arm/talvex1/wrist_right", -0.4, 0.2, -0.45, 0.6 },
  { "right_wrist_pitch", 4, "/right_arm/talvex1/wrist_left", 0.3, -0.7, 0.4, -1.1 },
};

const char* const kTransmissions[] = { "left_ankle_transmission", "right_ankle_transmission", "torso_transmission",
                                       "left_wrist_transmission", "right_wrist_transmission" };

// The transmissions' joints and actuators in their description order.
std::vector<const PushrodJoint*> jointsOf(std::size_t transmission)
{
  std::vector<const PushrodJoint*> joints;
  for (const auto& j : kJoints)
    if (j.transmission == transmission)
      joints.push_back(&j);
  return joints;
}

class TestSimRobot : public tamo_gazebo::RobotSimInterface
{
public:
  using RobotSimInterface::passThroughs;
  using RobotSimInterface::RobotSimInterface;
  using RobotSimInterface::simJoints;

  // The actuator of a node path.
  robot_hardware_interface::ActuatorInterface& actuatorNamed(const std::string& node)
  {
    for (const auto& a : actuators)
      if (a->node == node)
        return *a;
    throw std::runtime_error("no actuator on " + node);
  }
};

class TestController : public RobotHardwareInterface
{
public:
  using RobotHardwareInterface::RobotHardwareInterface;
  using RobotHardwareInterface::transmissions;
};

std::size_t countStartingWith(const test_support::LogCapture& log, const std::string& category, int priority,
                              const std::string& start)
{
  std::size_t n = 0;
  for (const auto& r : log.records())
    if (r.category == category && r.priority == priority && r.message.compare(0, start.size(), start) == 0)
      ++n;
  return n;
}

// A pushrod transmission's joint and actuator values, of the test's own.
struct TwoSides
{
  TwoSides()
  {
    for (std::size_t i = 0; i < 2; ++i)
    {
      joints.position.push_back(&q[i]);
      joints.velocity.push_back(&v[i]);
      joints.effort.push_back(&e[i]);
      actuators.position.push_back(&x[i]);
      actuators.velocity.push_back(&xv[i]);
      actuators.effort.push_back(&xe[i]);
    }
  }
  TwoSides(const TwoSides&) = delete;
  TwoSides& operator=(const TwoSides&) = delete;

  double q[2] = {}, v[2] = {}, e[2] = {}, x[2] = {}, xv[2] = {}, xe[2] = {};
  transmission_interface::JointData joints;
  transmission_interface::ActuatorData actuators;
};

// A transmission's pushrod lengths at given angles.
std::vector<double> lengthsAt(transmission_interface::Transmission& transmission, const std::vector<double>& angles)
{
  TwoSides sides;
  std::copy(angles.begin(), angles.end(), sides.q);
  transmission.jointToActuatorPosition(sides.joints, sides.actuators);
  return { sides.x[0], sides.x[1] };
}

// A transmission's pushrod forces of joint torques at given angles.
std::vector<double> forcesAt(transmission_interface::Transmission& transmission, const std::vector<double>& angles,
                             const std::vector<double>& torques)
{
  TwoSides sides;
  std::copy(angles.begin(), angles.end(), sides.q);
  std::copy(torques.begin(), torques.end(), sides.e);
  transmission.jointToActuatorEffort(sides.joints, sides.actuators);
  return { sides.xe[0], sides.xe[1] };
}

// A transmission's actuator-to-joint map of pushrod forces, with the
// actuators' positions as the drivers report them (each the angle of the
// joint it carries).
std::vector<double> torquesOf(transmission_interface::Transmission& transmission, const std::vector<double>& carried,
                              const std::vector<double>& forces)
{
  TwoSides sides;
  for (std::size_t i = 0; i < 2; ++i)
  {
    sides.x[i] = carried[i];
    sides.xe[i] = forces[i];
  }
  transmission.actuatorToJointEffort(sides.actuators, sides.joints);
  return { sides.e[0], sides.e[1] };
}

// A real ROS master and core, the Strenda driver fields of every pushrod
// actuator, the description on the parameter server and the world's model
// made from it.
class SimPushrodTest : public ::testing::Test
{
protected:
  SimPushrodTest()
    : master(test_support::processRosMaster("sim_pushrod_test")),
      description(sampleDescription()),
      simClient(core.uri()),
      controlClient(core.uri()),
      simFactory(&simClient),
      controlFactory(&controlClient)
  {
    for (const auto& node : actuatorNodes(description))
      test_support::makeStrendaNode(simClient, node, test_support::StrendaNode::Linear);
    ros::param::set("/robot_description", description);
    world = gazebo::physics::create_world("sim_pushrod_world");
    model = world->InsertModelUrdf(description);
  }
  ~SimPushrodTest() override
  {
    controller.reset();
    sim.reset();
    world->Fini();
  }

  void makeSim()
  {
    sim = std::make_unique<TestSimRobot>(model, &simClient, &simFactory);
    ASSERT_TRUE(sim->initialize("/robot_description", ros::NodeHandle()));
  }
  void makeController()
  {
    controller = std::make_unique<TestController>(&controlClient, &controlFactory);
    ASSERT_TRUE(controller->initializeRobotHardware("robot_description"));
  }
  void makeBoth()
  {
    makeSim();
    makeController();
  }

  // The simulated joints at the table's angles and rates.
  void placeJoints()
  {
    for (const auto& j : kJoints)
    {
      ASSERT_TRUE(model->GetJoint(j.joint)->SetPosition(0, j.angle)) << j.joint;
      model->GetJoint(j.joint)->SetVelocity(0, j.rate);
    }
  }

  robot_hardware_interface::JointInterface& controlJoint(const std::string& name)
  {
    return *controller->findJointByName(name);
  }
  tamo_gazebo::SimJoint& simJoint(const std::string& name) { return *sim->simJoints.at(name); }
  // The transmission's own maps: the controller side's loaded transmission.
  transmission_interface::Transmission& transmission(std::size_t index) { return *controller->transmissions.at(index); }

  test_support::RosMaster& master;
  test_support::QlxCore core;
  std::string description;
  QLX::QLXClient simClient;
  QLX::QLXClient controlClient;
  robot_variable_qlx::QlxVariableFactory simFactory;
  robot_variable_qlx::QlxVariableFactory controlFactory;
  test_support::LogCapture log;
  gazebo::physics::WorldPtr world;
  gazebo::physics::ModelPtr model;
  std::unique_ptr<TestSimRobot> sim;
  std::unique_ptr<TestController> controller;
};

}  // namespace

// The simulation reports each simulated angle in the joint angle field of the
// actuator that carries it, as the robot's drivers do, so the controller side
// reads the angles (and the rates mapped at them) as the joints' state.
TEST_F(SimPushrodTest, ControllerReadsTheSimulatedAnglesOfEveryPushrodJoint)
{
  makeBoth();
  std::vector<std::string> passing;
  for (const auto& entry : sim->passThroughs)
    passing.push_back(entry.first);
  EXPECT_EQ((std::vector<std::string>{ "left_ankle_transmission", "left_wrist_transmission", "right_ankle_transmission",
                                       "right_wrist_transmission", "torso_transmission" }),
            passing);

  placeJoints();
  sim->read(ros::Time(10.0));
  controller->read(ros::Time(10.0));

  for (const auto& j : kJoints)
  {
    SCOPED_TRACE(j.joint);
    EXPECT_DOUBLE_EQ(j.angle, simJoint(j.joint).position);
    EXPECT_EQ(static_cast<float>(j.angle), readField(controlClient, std::string(j.carrier) + "/JointAPS_Angle_Rad"));
    // Exactly the float the field holds.
    EXPECT_EQ(static_cast<double>(static_cast<float>(j.angle)), controlJoint(j.joint).position);
    EXPECT_NEAR(j.rate, controlJoint(j.joint).velocity, 1e-5);
  }
}

// A position command on a pushrod joint leaves the controller side as pushrod
// lengths and reaches the simulated joint as the commanded angle.
TEST_F(SimPushrodTest, PositionCommandsReachTheSimulatedJointsAsAngles)
{
  makeBoth();
  placeJoints();
  sim->read(ros::Time(10.0));
  controller->read(ros::Time(10.0));
  for (const auto& j : kJoints)
    controlJoint(j.joint).positionCommand = j.command;
  controller->write(ros::Time(10.0));
  sim->write(ros::Time(10.002));

  const auto nodes = actuatorNodes(description);
  for (std::size_t t = 0; t < 5; ++t)
  {
    const auto joints = jointsOf(t);
    const std::vector<double> lengths = lengthsAt(transmission(t), { joints[0]->command, joints[1]->command });
    // Within what the float set points resolve.
    for (const PushrodJoint* j : joints)
      EXPECT_NEAR(j->command, simJoint(j->joint).positionCommand, 1e-7) << j->joint;
    // The set points are the lengths at the commanded angles, as on the robot.
    EXPECT_NEAR(lengths[0], readField(simClient, nodes[2 * t] + "/Position_Des_m"), 1e-7) << kTransmissions[t];
    EXPECT_NEAR(lengths[1], readField(simClient, nodes[2 * t + 1] + "/Position_Des_m"), 1e-7) << kTransmissions[t];
  }
  EXPECT_EQ(0u, countStartingWith(log, kWriteCategory, 400, "")) << ::testing::PrintToString(log.records());

  // A new command, solved in the world step's thread, allocates nothing.
  for (std::size_t t = 0; t < 5; ++t)
  {
    const auto joints = jointsOf(t);
    const std::vector<double> lengths =
        lengthsAt(transmission(t), { joints[0]->command + 0.05, joints[1]->command - 0.05 });
    for (std::size_t k = 0; k < 2; ++k)
      sim->actuatorNamed(nodes[2 * t + k]).positionCommand = lengths[k];
  }
  test_support::AllocationCounter::reset();
  {
    test_support::AllocationCounter::Scope counting;
    for (const auto& entry : sim->passThroughs)
    {
      entry.second->carryAngles();
      entry.second->solvePositionCommands();
    }
  }
  EXPECT_EQ(0, test_support::AllocationCounter::allocations());
  for (const auto& j : kJoints)
  {
    const double moved = j.command + (jointsOf(j.transmission)[0] == &j ? 0.05 : -0.05);
    EXPECT_NEAR(moved, simJoint(j.joint).positionCommand, 1e-9) << j.joint;
  }
}

// Efforts both ways are mapped at the simulated angles, by the
// transmission's own maps there: the simulated joints' efforts become pushrod
// forces at the simulated angles and the controller side's joint efforts are
// those forces mapped back at the same angles; the controller's effort
// commands go out as forces at those angles and reach the simulated joints
// mapped back there.
TEST_F(SimPushrodTest, EffortsAreMappedAtTheSimulatedAngles)
{
  makeBoth();
  placeJoints();
  for (const auto& j : kJoints)
    simJoint(j.joint).effortCommand = j.torque;
  sim->read(ros::Time(10.0));
  controller->read(ros::Time(10.0));
  for (const auto& j : kJoints)
    controlJoint(j.joint).effortCommand = -0.5 * j.torque;
  controller->write(ros::Time(10.0));
  sim->write(ros::Time(10.002));

  const auto nodes = actuatorNodes(description);
  for (std::size_t t = 0; t < 5; ++t)
  {
    SCOPED_TRACE(kTransmissions[t]);
    const auto joints = jointsOf(t);
    const std::vector<double> angles = { joints[0]->angle, joints[1]->angle };
    std::vector<double> carried(2);
    for (const PushrodJoint* j : joints)
      carried[nodes[2 * t] == j->carrier ? 0 : 1] = j->angle;
    // The ankles' drivers measure force on load cells.
    const std::string measured = t < 2 ? "/LoadCell_N" : "/JointForce_Meas_N";

    const std::vector<double> forces = forcesAt(transmission(t), angles, { joints[0]->torque, joints[1]->torque });
    const std::vector<double> commandForces =
        forcesAt(transmission(t), angles, { -0.5 * joints[0]->torque, -0.5 * joints[1]->torque });
    std::vector<double> measuredForces(2), desiredForces(2);
    for (std::size_t k = 0; k < 2; ++k)
    {
      measuredForces[k] = readField(simClient, nodes[2 * t + k] + measured);
      desiredForces[k] = readField(simClient, nodes[2 * t + k] + "/JointForce_Des_N");
      EXPECT_NEAR(forces[k], measuredForces[k], 1e-5 * std::max(1.0, std::fabs(forces[k])));
      EXPECT_NEAR(commandForces[k], desiredForces[k], 1e-5 * std::max(1.0, std::fabs(commandForces[k])));
    }
    const std::vector<double> read = torquesOf(transmission(t), carried, measuredForces);
    const std::vector<double> commanded = torquesOf(transmission(t), carried, desiredForces);
    for (std::size_t i = 0; i < 2; ++i)
    {
      EXPECT_NEAR(read[i], controlJoint(joints[i]->joint).effort, 1e-5) << joints[i]->joint;
      EXPECT_NEAR(commanded[i], simJoint(joints[i]->joint).effortCommand, 1e-5) << joints[i]->joint;
    }
  }
}

// Position commands that no angles give (pushrods far beyond their travel)
// leave the joints where they were, once logged, until the commands are in
// reach again.
TEST_F(SimPushrodTest, UnreachableCommandsHoldTheJoints)
{
  makeBoth();
  placeJoints();
  for (const auto& node : actuatorNodes(description))
    writeField(controlClient, node + "/Position_Des_m", 5.0f);
  sim->read(ros::Time(10.0));
  sim->write(ros::Time(10.002));
  sim->write(ros::Time(10.004));
  for (const auto& j : kJoints)
  {
    EXPECT_DOUBLE_EQ(j.angle, simJoint(j.joint).positionCommand) << j.joint;
    EXPECT_DOUBLE_EQ(j.angle, simJoint(j.joint).position) << j.joint;
  }
  for (const char* name : kTransmissions)
    EXPECT_EQ(1u, countStartingWith(log, kWriteCategory, 400,
                                    std::string("The position commands (5, 5) of transmission ") + name +
                                        " are out of its reach; its joints hold their last position commands ("))
        << name;

  // The controller's first cycle commands lengths in reach.
  controller->read(ros::Time(10.004));
  for (const auto& j : kJoints)
    controlJoint(j.joint).positionCommand = j.command;
  controller->write(ros::Time(10.004));
  sim->write(ros::Time(10.006));
  for (const auto& j : kJoints)
    EXPECT_NEAR(j.command, simJoint(j.joint).positionCommand, 1e-7) << j.joint;
  for (const char* name : kTransmissions)
    EXPECT_EQ(1u, log.count(kWriteCategory, 500,
                            std::string("The position commands of transmission ") + name +
                                " are in reach again; its joints follow them."))
        << name;
}

// On the robot nothing changes: the drivers' joint angle fields pass straight
// through to the joints, and position commands go out as the lengths of the
// transmission's own map.
TEST_F(SimPushrodTest, RobotPathPassesAnglesInAndLengthsOut)
{
  makeController();
  for (const auto& j : kJoints)
    writeField(controlClient, std::string(j.carrier) + "/JointAPS_Angle_Rad", static_cast<float>(j.angle));
  controller->read(ros::Time(10.0));
  for (const auto& j : kJoints)
  {
    EXPECT_EQ(static_cast<double>(static_cast<float>(j.angle)), controlJoint(j.joint).position) << j.joint;
    controlJoint(j.joint).positionCommand = j.command;
  }
  controller->write(ros::Time(10.0));
  const auto nodes = actuatorNodes(description);
  for (std::size_t t = 0; t < 5; ++t)
  {
    const auto joints = jointsOf(t);
    const std::vector<double> lengths = lengthsAt(transmission(t), { joints[0]->command, joints[1]->command });
    for (std::size_t k = 0; k < 2; ++k)
      EXPECT_EQ(static_cast<float>(lengths[k]), readField(controlClient, nodes[2 * t + k] + "/Position_Des_m"))
          << kTransmissions[t];
  }
}

// Every byte of every resource of the core.
std::map<std::string, std::string> coreBytes(QLX::QLXClient& client)
{
  std::map<std::string, std::string> bytes;
  for (const auto& info : client.listResources())
  {
    const QLX::Resource resource(info);
    const char* at = static_cast<const char*>(resource.getPtr(QLX::Resource::READ));
    bytes[info.name] = std::string(at, at + info.size);
  }
  return bytes;
}

// A simulated state that the transmissions cannot map (a wrist beyond its
// pushrods' reach, where their closed form has no value; an effort command
// that is not finite, or beyond what the drivers' float32 fields hold,
// coming back as a joint's effort) stops the read before any actuator
// writes, with one line that names the joints, where they are, the reach
// and what drives them. A joint is beyond reach only where its angle, taken
// modulo a full turn, is.
TEST_F(SimPushrodTest, AStateTheTransmissionsCannotMapStopsTheReadByName)
{
  makeSim();
  struct Case
  {
    const char* what;
    std::function<void()> spoil;
    std::vector<std::string> said;  // parts of the message, in order
  };
  const std::vector<Case> cases = {
    { "a wrist beyond its pushrods' reach",
      [&] { ASSERT_TRUE(model->GetJoint("left_wrist_roll")->SetPosition(0, -2.5)); },
      { "Joint left_wrist_roll of transmission left_wrist_transmission is beyond its pushrods' reach at 10.002 s of "
        "simulated time: left_wrist_roll at -2.5 (limits -0.6 to 0.6), which they reach from -2.19",
        " to 2.19",
        " with left_wrist_pitch at -0.35; left_wrist_pitch at -0.35 (limits -0.6 to 0.6), which they reach "
        "from -1.76",
        " to 1.76",
        " with left_wrist_roll at -0.6. Its map there gives actuator left_wrist_bottom_pushrod "
        "an effort of nan, actuator left_wrist_top_pushrod a velocity of nan and an effort of nan, which no driver "
        "reports. What drives the joints there: left_wrist_roll has an effort limit of 30 and gains "
        "Kp 40, Kd 0.8, Ki 1e-08; left_wrist_pitch has an effort limit of 30 and gains Kp 40, Kd 0.8, Ki 1e-08; "
        "nothing of this step was written. Stopping the simulation." } },
    // The left wrist went beyond its limit first (the first case): where
    // another joint then leaves its reach, the line names the left wrist too.
    { "the right wrist beyond reach after the left wrist left its limit",
      [&] { ASSERT_TRUE(model->GetJoint("right_wrist_pitch")->SetPosition(0, 2.5)); },
      { "Joint right_wrist_pitch of transmission right_wrist_transmission is beyond its pushrods' reach at 10.002 s",
        "What drives the joints there: right_wrist_roll has an effort limit of 30 and gains Kp 40, Kd 0.8, Ki 1e-08; "
        "right_wrist_pitch has an effort limit of 30 and gains Kp 40, Kd 0.8, Ki 1e-08. The first joint beyond a "
        "limit was left_wrist_roll, 1.9 beyond it at 10.002 s, with an effort limit of 30 and gains Kp 40, Kd 0.8, Ki "
        "1e-08: look at it first; nothing of this step was written." } },
    { "an effort command that is not finite",
      [&] { simJoint("torso_roll").effortCommand = std::nan(""); },
      { "The effort command of joint torso_roll is nan, which transmission torso_transmission maps to actuator "
        "torso_left_actuator an effort of nan, actuator torso_right_actuator an effort of nan",
        " at 10.002 s of simulated time: look at the effort commands of its actuators; nothing of this step was "
        "written. Stopping the simulation." } },
    // Finite, but the drivers' float32 fields would hold it as an infinity.
    { "an effort command beyond the float range",
      [&] { simJoint("torso_roll").effortCommand = 1e39; },
      { "The effort command of joint torso_roll is 1e+39, which transmission torso_transmission maps to actuator "
        "torso_left_actuator an effort of ",
        " at 10.002 s of simulated time: look at the effort commands of its actuators; nothing of this step was "
        "written. Stopping the simulation." } },
    // The rods reach the roll a full turn on as they reach it at -0.3: only
    // the pitch is beyond reach, and the roll's reach is shown in its turn.
    { "a wrist pitch beyond reach with its roll a full turn on",
      [&] {
        ASSERT_TRUE(model->GetJoint("left_wrist_roll")->SetPosition(0, 2 * M_PI - 0.3));
        ASSERT_TRUE(model->GetJoint("left_wrist_pitch")->SetPosition(0, 2.5));
      },
      { "Joint left_wrist_pitch of transmission left_wrist_transmission is beyond its pushrods' reach at 10.002 s of "
        "simulated time: left_wrist_roll at 5.98319 (limits -0.6 to 0.6), which they reach from 4.42",
        " to 8.14",
        " with left_wrist_pitch at 0.6; left_wrist_pitch at 2.5 (limits -0.6 to 0.6), which they reach from -1.85",
        " to 1.85", " with left_wrist_roll at 5.98319. Its map there gives " } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    placeJoints();
    for (const auto& j : kJoints)
      simJoint(j.joint).effortCommand = 0.0;
    sim->read(ros::Time(10.0));
    const auto before = coreBytes(simClient);
    c.spoil();
    try
    {
      sim->read(ros::Time(10.002));
      ADD_FAILURE() << "the read went on";
    }
    catch (const std::runtime_error& e)
    {
      const std::string message = e.what();
      std::size_t at = 0;
      for (const auto& part : c.said)
      {
        at = message.find(part, at);
        ASSERT_NE(std::string::npos, at) << "\"" << part << "\" in: " << message;
        at += part.size();
      }
      EXPECT_EQ(std::string::npos, message.find('\n')) << message;
    }
    EXPECT_TRUE(before == coreBytes(simClient)) << "an actuator wrote its fields";
  }
}
