/*
 * Checks the two joint record types, JointInterface and TalvexJointsInterface, with one typed
 * suite, so each TYPED_TEST body runs once for each type. getAttribute must return three pointers
 * per attribute name: stateData follows the state pointer members, while each command attribute
 * points straight at the record's own values and ignores the command pointer members. Unknown
 * names must throw with the name quoted exactly as passed, and a new record must start zeroed with
 * its pointers on its own values. The two valueOf overloads give the expected address in either
 * record layout, so one test body serves both types.
 */
#include <tamo_robot_interface/BaseJointActuator.h>
#include <tamo_robot_interface/BaseTalvexJointActuator.h>
#include <tamo_robot_interface/HardwareInterfaceException.h>

#include <gtest/gtest.h>
#include <hardware_interface/hardware_interface_exception.h>

#include <string>
#include <vector>

using robot_hardware_interface::JointInterface;
using robot_hardware_interface::TalvexJointsInterface;

namespace
{
// The value a slot must point at, by name, for either record kind.
double* valueOf(JointInterface& r, const std::string& v)
{
  // Any name not listed here falls through to effortCommand, so callers pass only the six value
  // names used in this file.
  if (v == "position")
    return &r.position;
  if (v == "velocity")
    return &r.velocity;
  if (v == "effort")
    return &r.effort;
  if (v == "positionCommand")
    return &r.positionCommand;
  if (v == "velocityCommand")
    return &r.velocityCommand;
  return &r.effortCommand;
}

// The Talvex record keeps its values in vectors, and the expected address is each vector's first
// element. This relies on every vector holding at least one element, which VectorsHoldOneValue
// checks.
double* valueOf(TalvexJointsInterface& r, const std::string& v)
{
  if (v == "position")
    return &r.position[0];
  if (v == "velocity")
    return &r.velocity[0];
  if (v == "effort")
    return &r.effort[0];
  if (v == "positionCommand")
    return &r.positionCommand[0];
  if (v == "velocityCommand")
    return &r.velocityCommand[0];
  return &r.effortCommand[0];
}

// For one attribute name, this gives the value names that slots 0, 1 and 2 of its triple must
// point at.
struct AttributeRow
{
  std::string attribute;
  std::string position, velocity, effort;
};

// Each command attribute replaces only its own slot with the command value. For example,
// "velocityCommand" must give {&position, &velocityCommand, &effort}.
const std::vector<AttributeRow> kAttributeTable = {
  { "stateData", "position", "velocity", "effort" },
  { "positionCommand", "positionCommand", "velocity", "effort" },
  { "velocityCommand", "position", "velocityCommand", "effort" },
  { "effortCommand", "position", "velocity", "effortCommand" },
};

template <typename Record>
class RecordTest : public ::testing::Test
{
};
using RecordTypes = ::testing::Types<JointInterface, TalvexJointsInterface>;
TYPED_TEST_SUITE(RecordTest, RecordTypes);

TYPED_TEST(RecordTest, AttributesPointAtTheRecordsOwnValues)
{
  TypeParam record;
  for (const auto& row : kAttributeTable)
  {
    SCOPED_TRACE(row.attribute);
    std::vector<double*> triple = record.getAttribute(row.attribute);
    // ASSERT rather than EXPECT, so a short triple ends the test before indexing past its end.
    ASSERT_EQ(triple.size(), 3u);
    EXPECT_EQ(triple[0], valueOf(record, row.position));
    EXPECT_EQ(triple[1], valueOf(record, row.velocity));
    EXPECT_EQ(triple[2], valueOf(record, row.effort));
  }
}

TYPED_TEST(RecordTest, CommandTriplesIgnoreTheCommandPointerMembers)
{
  // Pointers moved away from the values: the state triple follows the
  // pointer members, the command triples stay on the values themselves.
  TypeParam record;
  // The state and command pointers are moved onto a separate array, so a pointer into either the
  // array or the record shows which source getAttribute used.
  double elsewhere[6] = {};
  record.statePositionPtr = &elsewhere[0];
  record.stateVelocityPtr = &elsewhere[1];
  record.stateEffortPtr = &elsewhere[2];
  record.positionCommandPtr = &elsewhere[3];
  record.velocityCommandPtr = &elsewhere[4];
  record.effortCommandPtr = &elsewhere[5];

  // Only stateData follows the moved pointers. The three command attributes still give addresses
  // inside the record.
  EXPECT_EQ(record.getAttribute("stateData"), (std::vector<double*>{ &elsewhere[0], &elsewhere[1], &elsewhere[2] }));
  EXPECT_EQ(record.getAttribute("positionCommand")[0], valueOf(record, "positionCommand"));
  EXPECT_EQ(record.getAttribute("velocityCommand")[1], valueOf(record, "velocityCommand"));
  EXPECT_EQ(record.getAttribute("effortCommand")[2], valueOf(record, "effortCommand"));

  *record.getAttribute("positionCommand")[0] = 4.5;
  // Writing through the positionCommand slot changes the record's own positionCommand, not
  // elsewhere[3]. The other five values keep the zero they had from construction.
  EXPECT_EQ(*valueOf(record, "positionCommand"), 4.5);
  for (const char* other : { "position", "velocity", "effort", "velocityCommand", "effortCommand" })
    EXPECT_EQ(*valueOf(record, other), 0.0) << other;
}

TYPED_TEST(RecordTest, UnknownAttributesThrowWithTheNameAsPassed)
{
  TypeParam record;
  // Exact matching is required: a wrong case, surrounding spaces, the empty string, and "position"
  // (a value name, not an attribute name) must all be rejected.
  for (const std::string name : { "StateData", "stateData ", " stateData", "positioncommand", "", "position" })
  {
    try
    {
      record.getAttribute(name);
      // ADD_FAILURE rather than FAIL lets the loop go on to the remaining names.
      ADD_FAILURE() << "no exception for '" << name << "'";
    }
    catch (const hardware_interface::HardwareInterfaceException& e)
    {
      EXPECT_EQ(std::string(e.what()), "Attribute '" + name + "' not recognized.");
    }
  }
}

TYPED_TEST(RecordTest, NewRecordIsZeroedWithModeMinusOne)
{
  TypeParam record;
  for (const char* v : { "position", "velocity", "effort", "positionCommand", "velocityCommand", "effortCommand" })
    EXPECT_EQ(*valueOf(record, v), 0.0) << v;
  // A new record's six pointer members point at its own six values, which is why stateData and the
  // values agree until something moves them.
  EXPECT_EQ(record.statePositionPtr, valueOf(record, "position"));
  EXPECT_EQ(record.stateVelocityPtr, valueOf(record, "velocity"));
  EXPECT_EQ(record.stateEffortPtr, valueOf(record, "effort"));
  EXPECT_EQ(record.positionCommandPtr, valueOf(record, "positionCommand"));
  EXPECT_EQ(record.velocityCommandPtr, valueOf(record, "velocityCommand"));
  EXPECT_EQ(record.effortCommandPtr, valueOf(record, "effortCommand"));
  EXPECT_TRUE(record.name.empty() && record.node.empty() && record.api.empty());
  EXPECT_EQ(record.mode, -1);
  EXPECT_EQ(record.auxMode, -1);
  EXPECT_TRUE(record.modeCommands.empty() && record.modeStates.empty() && record.modeCommandNames.empty());
  EXPECT_FALSE(record.modeHandle || record.modeStateHandle);
  EXPECT_FALSE(record.flag1);
  EXPECT_TRUE(record.flag2);
  EXPECT_FALSE(record.flag3);
}

// Each vector holds exactly one zero, which is the element valueOf(TalvexJointsInterface&) takes
// the address of.
TEST(TalvexRecordTest, VectorsHoldOneValue)
{
  TalvexJointsInterface record;
  for (auto* v : { &record.position, &record.velocity, &record.effort, &record.effortCommand, &record.velocityCommand,
                   &record.positionCommand })
    EXPECT_EQ(*v, std::vector<double>{ 0.0 });
}

TEST(HardwareInterfaceExceptionTest, CarriesItsMessage)
{
  try
  {
    // Catching it as std::exception also requires the type to derive from std::exception and to
    // return the constructor's text unchanged from what().
    throw HardwareInterfaceException("QLXClient is nullptr!");
  }
  catch (const std::exception& e)
  {
    EXPECT_STREQ(e.what(), "QLXClient is nullptr!");
  }
}

}  // namespace
