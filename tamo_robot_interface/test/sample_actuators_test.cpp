// The sample Strenda actuator plug-ins, made through pluginlib, against a
// real QLXCore: the robot side and the simulation side of two plug-ins on one
// driver node carry commands to the set points and measurements back.
#include <tamo_robot_interface/ActuatorInterface.h>

#include <quillex/QLXClient.h>
#include <robot_variables/BigEndian.h>
#include <test_support/qlx_core.h>
#include <test_support/strenda_driver_node.h>

#include <gtest/gtest.h>
#include <pluginlib/class_loader.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using robot_hardware_interface::ActuatorInterface;
using test_support::StrendaNode;

// One plug-in under test: its pluginlib lookup name, the Strenda node kind built for it, and the
// field names, relative to the node, where each state value and each command ends up. The two
// linear entries differ only in their measured effort field.
struct Sample
{
  const char* lookup;
  StrendaNode node;
  const char* position;
  const char* velocity;
  const char* effort;
  const char* positionCommand;
  const char* velocityCommand;
  const char* effortCommand;
};

// clang-format off
const std::vector<Sample> kSamples = {
  { "tamo_robot_interface/sample_strenda_rotary", StrendaNode::Rotary, "JointAPS_Angle_Rad", "JointAPS_Vel_Radps",
    "JointTorque_Meas_Nm", "Position_Des_Rad", "Velocity_Des_Radps", "JointTorque_Des_Nm" },
  { "tamo_robot_interface/sample_strenda_linear_renishaw", StrendaNode::Linear, "JointAPS_Angle_Rad",
    "Linear_Vel_mps", "JointForce_Meas_N", "Position_Des_m", "Velocity_Des_mps", "JointForce_Des_N" },
  { "tamo_robot_interface/sample_strenda_linear_futek", StrendaNode::Linear, "JointAPS_Angle_Rad", "Linear_Vel_mps",
    "LoadCell_N", "Position_Des_m", "Velocity_Des_mps", "JointForce_Des_N" },
};
// clang-format on

class SampleActuatorsTest : public ::testing::Test
{
protected:
  float field(const std::string& name)
  {
    // The fields hold big-endian floats. The test values (0.5, -1.25, 0.125, 2.5 and so on) are
    // exact in float, so EXPECT_EQ against the double values holds.
    return robot_variable_qlx::big_endian::load<float>(client_.getResource(name).getPtr(QLX::Resource::READ));
  }
  void setField(const std::string& name, float value)
  {
    robot_variable_qlx::big_endian::store<float>(client_.getResource(name).getPtr(QLX::Resource::WRITE), value);
  }

  // Members are initialised in declaration order, so core_ exists before client_ is built from
  // core_.uri().
  test_support::QlxCore core_;
  QLX::QLXClient client_{ core_.uri() };
  pluginlib::ClassLoader<ActuatorInterface> loader_{ "tamo_robot_interface",
                                                     "robot_hardware_interface::ActuatorInterface" };
};

TEST_F(SampleActuatorsTest, RobotAndSimulationSidesMeetInTheDriversFields)
{
  int n = 0;
  for (const Sample& s : kSamples)
  {
    SCOPED_TRACE(s.lookup);
    // Each sample gets its own node, /limb0/actuator, /limb1/actuator and /limb2/actuator, so the
    // three plug-ins never share fields on the one core.
    const std::string node = "/limb" + std::to_string(n++) + "/actuator";
    // Bare register words, as the topic maker makes them: the plug-in labels
    // them with the Strenda tables.
    test_support::StrendaNodeOptions bare;
    // An empty module leaves the registers unlabelled. The checks at 269 and 270 show that
    // initialize labels CtrlReg2 with module strenda_registers and type CtrlReg2.
    bare.module = "";
    test_support::makeStrendaNode(client_, node, s.node, bare);

    boost::shared_ptr<ActuatorInterface> robot = loader_.createInstance(s.lookup);
    // Two instances share one node: one plays the robot side and the other the simulation side.
    boost::shared_ptr<ActuatorInterface> simulation = loader_.createInstance(s.lookup);
    robot->initialize(node, &client_);
    simulation->initialize(node, &client_);
    EXPECT_EQ("strenda_registers", client_.getResourceInfo(node + "/CtrlReg2").abstractInfo.at("module"));
    EXPECT_EQ("CtrlReg2", client_.getResourceInfo(node + "/CtrlReg2").abstractInfo.at("type"));

    // Commands: robot side to the set points, simulation side back.
    *robot->positionCommandPtr = 0.5;
    *robot->velocityCommandPtr = -1.25;
    *robot->effortCommandPtr = 40.0;
    // updateStateCommand writes the three commands into the set-point fields, and getStateCommand
    // on the other instance reads them back into its command values.
    robot->updateStateCommand(ros::Time(1));
    EXPECT_EQ(0.5f, field(node + "/" + s.positionCommand));
    EXPECT_EQ(-1.25f, field(node + "/" + s.velocityCommand));
    EXPECT_EQ(40.0f, field(node + "/" + s.effortCommand));
    simulation->getStateCommand(ros::Time(1));
    EXPECT_EQ(0.5, *simulation->positionCommandPtr);
    EXPECT_EQ(-1.25, *simulation->velocityCommandPtr);
    EXPECT_EQ(40.0, *simulation->effortCommandPtr);

    // Measurements: simulation side into the measured fields, robot side back.
    *simulation->statePositionPtr = 0.125;
    *simulation->stateVelocityPtr = 2.5;
    *simulation->stateEffortPtr = -12.0;
    // setStateData writes the measured fields, and updateStateData on the robot side reads them
    // into its state values.
    simulation->setStateData(ros::Time(2));
    EXPECT_EQ(0.125f, field(node + "/" + s.position));
    EXPECT_EQ(2.5f, field(node + "/" + s.velocity));
    EXPECT_EQ(-12.0f, field(node + "/" + s.effort));
    robot->updateStateData(ros::Time(2));
    EXPECT_EQ(0.125, *robot->statePositionPtr);
    EXPECT_EQ(2.5, *robot->stateVelocityPtr);
    EXPECT_EQ(-12.0, *robot->stateEffortPtr);

    // A value another writer puts into a measured field reaches the state.
    setField(node + "/" + s.effort, 7.5f);
    // setField writes through the client directly, yet updateStateData picks up 7.5. This shows
    // the measured fields are read on every update rather than kept from the last setStateData.
    robot->updateStateData(ros::Time(3));
    EXPECT_EQ(7.5, *robot->stateEffortPtr);
  }
}

TEST_F(SampleActuatorsTest, LabelsThatAreThereAreKeptAndMissingFieldsFailInitialisation)
{
  test_support::StrendaNodeOptions other;
  other.module = "nosuch";
  test_support::makeStrendaNode(client_, "/a", StrendaNode::Linear, other);
  auto actuator = loader_.createInstance("tamo_robot_interface/sample_strenda_linear_futek");
  try
  {
    // Registers that name module "nosuch" make initialize try to open libnosuch.so, and that
    // failure surfaces as a QLXException with the exact text below.
    actuator->initialize("/a", &client_);
    ADD_FAILURE() << "initialised on a node whose registers name another module";
  }
  catch (const QLX::QLXException& e)
  {
    EXPECT_EQ("Failed to open library:libnosuch.so", std::string(e.what()));
  }

  test_support::StrendaNodeOptions lacking;
  lacking.skip = { "CtrlReg1" };
  test_support::makeStrendaNode(client_, "/b", StrendaNode::Rotary, lacking);
  auto rotary = loader_.createInstance("tamo_robot_interface/sample_strenda_rotary");
  std::ostringstream err;
  // std::cerr is redirected only for this one call, and the old buffer is restored before the
  // checks, so later output goes to the real stream again.
  std::streambuf* previous = std::cerr.rdbuf(err.rdbuf());
  EXPECT_THROW(rotary->initialize("/b", &client_), QLX::QLXException);
  std::cerr.rdbuf(previous);
  // find returning 0 means the captured text starts with the subscription message for the skipped
  // CtrlReg1 field.
  EXPECT_EQ(0u, err.str().find("exception subscribing to CtrlReg1 : ")) << err.str();
  // A null client also throws QLXException.
  EXPECT_THROW(rotary->initialize("/b", nullptr), QLX::QLXException);
}

}  // namespace
