/*
 * Checks that a test robot's eight transmission interfaces lend a recording transmission pointers
 * to the joint and actuator records' own fields, and that values pass through them both ways.
 * WiringTest builds the robot from a description with one transmission of two joints and two
 * actuators, and keeps the RecordingTransmission that the robot made. Each test calls propagate on
 * an interface and compares what the transmission recorded against expectedTriple. For each
 * attribute, expectedTriple picks which record field fills the position, velocity and effort
 * slots.
 */
#include "test_robot.h"

#include <functional>

namespace tamo_test
{
namespace
{
using robot_hardware_interface::BaseJointActuator;

// The addresses a triple must hold, by attribute, from the record's members.
std::vector<double*> expectedTriple(BaseJointActuator& r, const std::string& attribute)
{
  // stateData lends all three state fields; each command attribute swaps only its own slot for the
  // command field, so positionCommand yields positionCommand, velocity and effort.
  if (attribute == "stateData")
    return { &r.position, &r.velocity, &r.effort };
  if (attribute == "positionCommand")
    return { &r.positionCommand, &r.velocity, &r.effort };
  if (attribute == "velocityCommand")
    return { &r.position, &r.velocityCommand, &r.effort };
  // Any other attribute, effortCommand included, falls through to this case.
  return { &r.position, &r.velocity, &r.effortCommand };
}

template <typename Data, typename Records>
void expectData(const Data& data, Records& records, const std::string& attribute)
{
  // One vector per slot, filled in record order, so the comparison checks order as well as
  // addresses: for records [right, left], data.position must equal {&right.position,
  // &left.position} under stateData.
  std::vector<double*> position, velocity, effort;
  for (auto& record : records)
  {
    auto triple = expectedTriple(*record, attribute);
    position.push_back(triple[0]);
    velocity.push_back(triple[1]);
    effort.push_back(triple[2]);
  }
  EXPECT_EQ(data.position, position);
  EXPECT_EQ(data.velocity, velocity);
  EXPECT_EQ(data.effort, effort);
}

class WiringTest : public RobotTest
{
protected:
  void SetUp() override
  {
    // Joints and actuators listed out of name order, to show that the
    // description's order is kept.
    robot = makeRobot();
    ASSERT_TRUE(robot->initializeFromURDF(robotXml(transmissionXml(
        "pushrods", "tamo_test/RecordingTransmission",
        { jointXml("pitch", { "PositionJointInterface" }), jointXml("roll", { "PositionJointInterface" }) },
        { actuatorXml("right", "/right"), actuatorXml("left", "/left") }))));
    // dynamic_cast gives null when the loaded plug-in is not a RecordingTransmission, and the
    // assertion below then stops SetUp before any test body dereferences it.
    transmission = dynamic_cast<RecordingTransmission*>(robot->transmissions.at(0).get());
    ASSERT_NE(transmission, nullptr);
  }

  std::unique_ptr<TestRobot> robot;
  RecordingTransmission* transmission = nullptr;
};

TEST_F(WiringTest, EachTransmissionInterfaceLendsTheRecordsValues)
{
  struct Row
  {
    std::string label;
    std::function<void(TestRobot&)> propagate;
    std::vector<std::string> operations;
    std::string attribute;
  };
  // clang-format off
  const std::vector<Row> rows = {
    { "actuator to joint state", [](TestRobot& r) { r.actuatorToJointStateInterface.propagate(); },
      { "actuatorToJointPosition", "actuatorToJointVelocity", "actuatorToJointEffort" }, "stateData" },
    { "actuator to joint position", [](TestRobot& r) { r.actuatorToJointPositionInterface.propagate(); },
      { "actuatorToJointPosition" }, "positionCommand" },
    { "actuator to joint velocity", [](TestRobot& r) { r.actuatorToJointVelocityInterface.propagate(); },
      { "actuatorToJointVelocity" }, "velocityCommand" },
    { "actuator to joint effort", [](TestRobot& r) { r.actuatorToJointEffortInterface.propagate(); },
      { "actuatorToJointEffort" }, "effortCommand" },
    { "joint to actuator state", [](TestRobot& r) { r.jointToActuatorStateInterface.propagate(); },
      { "jointToActuatorPosition", "jointToActuatorVelocity", "jointToActuatorEffort" }, "stateData" },
    { "joint to actuator position", [](TestRobot& r) { r.jointToActuatorPositionInterface.propagate(); },
      { "jointToActuatorPosition" }, "positionCommand" },
    { "joint to actuator velocity", [](TestRobot& r) { r.jointToActuatorVelocityInterface.propagate(); },
      { "jointToActuatorVelocity" }, "velocityCommand" },
    { "joint to actuator effort", [](TestRobot& r) { r.jointToActuatorEffortInterface.propagate(); },
      { "jointToActuatorEffort" }, "effortCommand" },
  };
  // clang-format on
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.label);
    // Cleared for each row so that only this row's propagate is recorded; otherwise calls and
    // order would carry over from the rows before.
    transmission->calls.clear();
    transmission->order.clear();
    row.propagate(*robot);
    // Exact equality: a state interface must run the position, velocity and effort operations in
    // that order and nothing else.
    EXPECT_EQ(transmission->order, row.operations);
    for (const auto& operation : row.operations)
    {
      SCOPED_TRACE(operation);
      // at() throws if the operation was never recorded, which fails the row instead of reading an
      // empty call.
      const auto& call = transmission->calls.at(operation);
      expectData(call.joint, robot->joints, row.attribute);
      expectData(call.actuator, robot->actuators, row.attribute);
    }
  }
}

TEST_F(WiringTest, TransmissionsAndHandlesAreNamedAfterTheTransmission)
{
  // Each interface must list exactly one name, the transmission's own, and no per-joint or
  // per-actuator names.
  for (const auto& names :
       { robot->actuatorToJointStateInterface.getNames(), robot->actuatorToJointPositionInterface.getNames(),
         robot->actuatorToJointVelocityInterface.getNames(), robot->actuatorToJointEffortInterface.getNames(),
         robot->jointToActuatorStateInterface.getNames(), robot->jointToActuatorPositionInterface.getNames(),
         robot->jointToActuatorVelocityInterface.getNames(), robot->jointToActuatorEffortInterface.getNames() })
    EXPECT_EQ(names, std::vector<std::string>{ "pushrods" });
  // The eight transmission interfaces are the derived classes' own: none is
  // registered for controllers.
  EXPECT_EQ(robot->get<transmission_interface::ActuatorToJointStateInterface>(), nullptr);
  EXPECT_EQ(robot->get<transmission_interface::JointToActuatorPositionInterface>(), nullptr);
}

TEST_F(WiringTest, ValuesFlowBothWaysThroughTheTransmission)
{
  // Read: actuator state to joint state.
  robot->actuators[0]->position = 0.1;  // right
  // Records follow the description's order, so index 0 is the right actuator and index 1 the left.
  robot->actuators[1]->position = 0.2;  // left
  robot->actuators[1]->effort = 7.0;
  robot->actuatorToJointStateInterface.propagate();
  // Pitch is paired with right and roll with left, so each value shows which actuator reached
  // which joint.
  EXPECT_EQ(robot->joints[0]->position, 0.1);  // pitch
  EXPECT_EQ(robot->joints[1]->position, 0.2);  // roll
  EXPECT_EQ(robot->joints[1]->effort, 7.0);

  // Write: a controller's position command reaches the actuator's command
  // value, and the actuator's state stays as it was.
  robot->positionJointInterface.getHandle("roll").setCommand(-0.5);
  // This operation is lent positionCommand in the actuator's position slot (see the table above),
  // so only the command field changes.
  robot->jointToActuatorPositionInterface.propagate();
  EXPECT_EQ(robot->actuators[1]->positionCommand, -0.5);
  // Still the 0.2 written before the read, since the write went only to positionCommand.
  EXPECT_EQ(robot->actuators[1]->position, 0.2);
}

}  // namespace
}  // namespace tamo_test
