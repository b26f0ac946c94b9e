// The forearm and finger transmission loaders on parsed robot descriptions:
// what they build, and the one message for each description that does not fit.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tamo_transmissions/TalvexFingerTransmission.h>
#include <tamo_transmissions/TalvexForearmTransmission.h>
#include <tamo_transmissions/loadable_transmission/TalvexFingerTransmissionLoader.h>
#include <tamo_transmissions/loadable_transmission/TalvexForearmTransmissionLoader.h>
#include <test_support/rosconsole_capture.h>
#include <transmission_interface/transmission_parser.h>

using namespace robot_transmission_interface;
using transmission_interface::TransmissionInfo;
using transmission_interface::TransmissionLoader;
using RoleMap = std::map<std::string, unsigned int>;

namespace
{
// Kind indexes kType, so Forearm (0) and Finger (1) must stay in the same order as that array.
enum Kind
{
  Forearm,
  Finger
};

const char* const kType[] = { "robot_transmission_interface/TalvexForearmTransmission",
                              "robot_transmission_interface/TalvexFingerTransmission" };
// Logger of the messages raised by the loaders' own checks: counts, side, unknown or repeated
// roles and missing XML.
const char* const kOurs = "ros.tamo_transmissions.parser";
// Logger of the messages about a missing role element or a non-numeric reduction or offset.
const char* const kReaders = "ros.transmission_interface.parser";
// Expected when a forearm transmission's name does not start with a side the loader accepts.
const char* const kSideError = "Cannot determine which side of robot is being referenced.";

// Lets one table of cases run against either loader; each call returns a fresh instance.
std::unique_ptr<TransmissionLoader> makeLoader(Kind kind)
{
  if (kind == Forearm)
    return std::make_unique<TalvexForearmTransmissionLoader>();
  return std::make_unique<TalvexFingerTransmissionLoader>();
}

// Dispatches to the chosen loader's static getJointConfig, which fills reductions and offsets by
// role position and roles by list position.
bool getJointConfig(Kind kind, const TransmissionInfo& info, std::vector<double>& reductions,
                    std::vector<double>& offsets, RoleMap& roles)
{
  if (kind == Forearm)
    return TalvexForearmTransmissionLoader::getJointConfig(info, reductions, offsets, roles);
  return TalvexFingerTransmissionLoader::getJointConfig(info, reductions, offsets, roles);
}

// Joint i of a list is named "joint<i>"; no role element when role is null.
std::string joint(int i, const char* role, const std::string& extra = "")
{
  // For example, joint(3, "wristRoll") gives a joint named joint3 with that role; any extra
  // elements go before the hardwareInterface element.
  return "<joint name=\"joint" + std::to_string(i) + "\">" + (role ? "<role>" + std::string(role) + "</role>" : "") +
         extra + "<hardwareInterface>PositionJointInterface</hardwareInterface></joint>";
}

// The joint at list index i is named joint<i>, so the messages that name joint<i> point back to
// position i of the roles passed in.
std::vector<std::string> joints(const std::vector<const char*>& roles)
{
  std::vector<std::string> out;
  for (std::size_t i = 0; i < roles.size(); ++i)
    out.push_back(joint(static_cast<int>(i), roles[i]));
  return out;
}

// The order of each table is the role order: getJointConfig returns reductions and offsets indexed
// by a role's position here.
const std::vector<const char*> kForearmRoles = { "wristRoll", "wristPitch", "thumbRoll", "thumbPitch1" };
const std::vector<const char*> kFingerRoles = { "indexFingerPitch1", "middleFingerPitch1", "pinkyPitch1",
                                                "thumbPitch2" };

// Returns a reference to one of the two role tables.
const std::vector<const char*>& rolesOf(Kind kind) { return kind == Forearm ? kForearmRoles : kFingerRoles; }

// Each of the given number of actuators is named controller<a> and sits on the same node, so only
// the actuator count differs between descriptions.
std::string transmission(Kind kind, const std::string& name, const std::vector<std::string>& jointList,
                         int actuators = 1)
{
  std::string xml = "<transmission name=\"" + name + "\"><type>" + kType[kind] + "</type>";
  for (const std::string& j : jointList)
    xml += j;
  for (int a = 0; a < actuators; ++a)
    xml += "<actuator name=\"controller" + std::to_string(a) +
           "\"><node name=\"/left_arm/forearm\"/><api name=\"tamo_robot_interface/test_talvex\"/></actuator>";
  return xml + "</transmission>";
}

// Wraps the element in a robot element and expects exactly one transmission. When nothing parses
// it returns a default TransmissionInfo, so the caller still gets a value to hand to the loader.
TransmissionInfo parseOne(const std::string& transmissionXml)
{
  std::vector<TransmissionInfo> infos;
  EXPECT_TRUE(
      transmission_interface::TransmissionParser::parse("<robot name=\"r\">" + transmissionXml + "</robot>", infos));
  EXPECT_EQ(1u, infos.size()) << transmissionXml;
  // Returning infos[0] only when infos is non-empty keeps a failed parse from indexing an empty
  // vector.
  return infos.empty() ? TransmissionInfo() : infos[0];
}

// For example, dimensionError(Forearm, "left_hand", 4, "joints", 3) ends "Expected 4 joints, got
// 3."
std::string dimensionError(Kind kind, const std::string& name, int expected, const char* what, int got)
{
  return "Invalid description for transmission '" + name + "' of type '" + kType[kind] + "'. Expected " +
         std::to_string(expected) + " " + what + ", got " + std::to_string(got) + ".";
}

// Names a single joint: the cases below show it is the lower index of the first pair that shares a
// role.
std::string uniqueError(int i, const std::string& name)
{
  return "Joints 'joint" + std::to_string(i) + "' of transmission '" + name + "' must be unique.";
}

std::string roleError(int i, const std::string& name, const std::string& role)
{
  return "Joint 'joint" + std::to_string(i) + "' of transmission '" + name +
         "' does not specify a valid <role> element. Got '" + role + "'.";
}

std::string missingRole(int i, const std::string& name)
{
  return "Joint 'joint" + std::to_string(i) + "' of transmission '" + name +
         "' does not specify the required <role> element.";
}

std::string notANumber(int i, const std::string& name, const std::string& element, const std::string& text)
{
  return "Joint 'joint" + std::to_string(i) + "' of transmission '" + name + "' specifies the <" + element +
         "> element, but '" + text + "' is not a number.";
}

// Fails the load with exactly one error message, printed on logger.
struct Rejection
{
  // Label for SCOPED_TRACE, prefixed with the kind when built in the loop.
  std::string what;
  Kind kind;
  TransmissionInfo info;
  // The full text of the one error the load must print.
  std::string error;
  // The logger that, once silenced, must leave no error at all.
  const char* logger;
};

// Loads twice with the same loader. The first load must print exactly c.error and nothing else.
// The second runs with c.logger silenced and must print no error, which shows the message goes out
// on that logger only.
void expectRejected(const Rejection& c)
{
  SCOPED_TRACE(c.what);
  std::unique_ptr<TransmissionLoader> loader = makeLoader(c.kind);
  {
    test_support::RosconsoleCapture capture;
    // A rejected description gives a null pointer, not an exception.
    EXPECT_FALSE(loader->load(c.info));
    EXPECT_EQ(std::vector<std::string>{ c.error }, capture.messages(ros::console::levels::Error));
  }
  {
    test_support::SilencedRosLogger silenced(c.logger);
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(loader->load(c.info));
    EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty()) << "not printed on " << c.logger;
  }
}

}  // namespace

// Forearm sides come from the name's prefix: left or right, first letter in either case, followed
// by anything, as "rightforearm" and "Left" show. The role map records each role's position in the
// joint list.
TEST(TalvexLoaders, BuildTheirTransmissionsWithSideAndRoleMap)
{
  const struct
  {
    Kind kind;
    std::string name;
    std::vector<const char*> roles;  // in list order
    RobotSide::Side side;            // forearm only
    RoleMap expected;
  } cases[] = {
    { Forearm,
      "left_forearm",
      kForearmRoles,
      RobotSide::LEFT,
      { { "wristRoll", 0 }, { "wristPitch", 1 }, { "thumbRoll", 2 }, { "thumbPitch1", 3 } } },
    { Forearm,
      "Right_forearm",
      kForearmRoles,
      RobotSide::RIGHT,
      { { "wristRoll", 0 }, { "wristPitch", 1 }, { "thumbRoll", 2 }, { "thumbPitch1", 3 } } },
    { Forearm,
      "rightforearm",
      kForearmRoles,
      RobotSide::RIGHT,
      { { "wristRoll", 0 }, { "wristPitch", 1 }, { "thumbRoll", 2 }, { "thumbPitch1", 3 } } },
    { Forearm,
      "Left",
      kForearmRoles,
      RobotSide::LEFT,
      { { "wristRoll", 0 }, { "wristPitch", 1 }, { "thumbRoll", 2 }, { "thumbPitch1", 3 } } },
    { Forearm,
      "right",
      { "thumbPitch1", "thumbRoll", "wristPitch", "wristRoll" },
      RobotSide::RIGHT,
      { { "thumbPitch1", 0 }, { "thumbRoll", 1 }, { "wristPitch", 2 }, { "wristRoll", 3 } } },
    { Finger,
      "left_fingers",
      kFingerRoles,
      RobotSide::RIGHT,
      { { "indexFingerPitch1", 0 }, { "middleFingerPitch1", 1 }, { "pinkyPitch1", 2 }, { "thumbPitch2", 3 } } },
    // No side is read from a finger transmission's name.
    { Finger,
      "fingers",
      { "thumbPitch2", "pinkyPitch1", "middleFingerPitch1", "indexFingerPitch1" },
      RobotSide::RIGHT,
      { { "thumbPitch2", 0 }, { "pinkyPitch1", 1 }, { "middleFingerPitch1", 2 }, { "indexFingerPitch1", 3 } } },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The capture covers only this case's load, so an error from any case fails that case alone.
    test_support::RosconsoleCapture capture;
    TransmissionLoader::TransmissionPtr t =
        makeLoader(c.kind)->load(parseOne(transmission(c.kind, c.name, joints(c.roles))));
    ASSERT_TRUE(t);
    EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty());
    if (c.kind == Forearm)
    {
      // The loader must build the concrete type, and for a forearm its nested wrist transmission
      // carries the same side.
      auto* forearm = dynamic_cast<TalvexForearmTransmission*>(t.get());
      ASSERT_NE(nullptr, forearm);
      EXPECT_EQ(c.side, forearm->side);
      EXPECT_EQ(c.side, forearm->wristTransmission.side);
      // The map follows list order, not role-table order: the reversed list maps thumbPitch1 to 0.
      EXPECT_EQ(c.expected, forearm->roleToJointIndex);
    }
    else
    {
      auto* finger = dynamic_cast<TalvexFingerTransmission*>(t.get());
      ASSERT_NE(nullptr, finger);
      EXPECT_EQ(c.expected, finger->roleToJointIndex);
    }
  }
}

// Reductions and offsets come back in role order and are not applied.
TEST(TalvexLoaders, ReductionsAndOffsetsAreReadInRoleOrderAndNotApplied)
{
  // The same description runs for both kinds, with roles taken from each kind's own table.
  for (Kind kind : { Forearm, Finger })
  {
    SCOPED_TRACE(kType[kind]);
    const std::vector<const char*>& roles = rolesOf(kind);
    // Listed in reverse role order; the joint of role position 0 has neither.
    const std::vector<std::string> list = {
      joint(0, roles[3], "<mechanicalReduction>4</mechanicalReduction><offset>0.4</offset>"),
      joint(1, roles[2], "<mechanicalReduction>3</mechanicalReduction><offset>0.3</offset>"),
      joint(2, roles[1], "<mechanicalReduction>2.0</mechanicalReduction><offset>0.5</offset>"),
      joint(3, roles[0]),
    };
    // Traced through the list: role position 1 is joint2 (2.0, 0.5), position 2 is joint1 (3,
    // 0.3), position 3 is joint0 (4, 0.4), and position 0 is joint3, with no reduction or offset.
    const TransmissionInfo info = parseOne(transmission(kind, "left_hand", list));
    std::vector<double> reductions, offsets;
    RoleMap map;
    ASSERT_TRUE(getJointConfig(kind, info, reductions, offsets, map));
    // Role position 0 has no reduction element, so it reads as 1.0; the missing offset reads as
    // 0.0.
    EXPECT_EQ((std::vector<double>{ 1.0, 2.0, 3.0, 4.0 }), reductions);
    EXPECT_EQ((std::vector<double>{ 0.0, 0.5, 0.3, 0.4 }), offsets);
    // The map gives each role's list position: roles[3] is joint0, so it maps to 0.
    EXPECT_EQ((RoleMap{ { roles[3], 0 }, { roles[2], 1 }, { roles[1], 2 }, { roles[0], 3 } }), map);

    TransmissionLoader::TransmissionPtr t = makeLoader(kind)->load(info);
    ASSERT_TRUE(t);
    // Value 2 belongs to role position 2, listed second: it passes unscaled
    // and without offset in both directions.
    double actuator[4] = { 0.0, 0.0, 0.8, 0.0 };
    double jointValues[4] = { 0.0, 0.0, 0.0, 0.0 };
    transmission_interface::ActuatorData a;
    // The four actuator values are reached through one pointer to the array, while the four joints
    // get a pointer each.
    a.position = { actuator };
    transmission_interface::JointData j;
    j.position = { &jointValues[0], &jointValues[1], &jointValues[2], &jointValues[3] };
    t->actuatorToJointPosition(a, j);
    // Role position 2 is listed at joint1, so actuator value 2 arrives there, still 0.8 despite
    // that joint's reduction 3 and offset 0.3.
    EXPECT_EQ(0.8, jointValues[1]);
    jointValues[1] = -0.6;
    t->jointToActuatorPosition(j, a);
    // The way back lands in actuator slot 2 unchanged, so neither direction applies the reduction
    // or offset.
    EXPECT_EQ(-0.6, actuator[2]);
  }
}

TEST(TalvexLoaders, DescriptionsThatDoNotFitGiveNoTransmissionAndOneMessage)
{
  std::vector<Rejection> cases;
  for (Kind kind : { Forearm, Finger })
  {
    const std::string n = "left_hand";
    const std::vector<const char*>& r = rolesOf(kind);
    // Builds and parses a description named n for the current kind.
    auto parsed = [&](const std::vector<std::string>& list, int actuators = 1) {
      return parseOne(transmission(kind, n, list, actuators));
    };
    const std::string k = kind == Forearm ? "forearm: " : "finger: ";
    // Three joints would also fail the joint count, but only the actuator message is expected, so
    // actuators are checked first and the load stops there.
    cases.push_back({ k + "two actuators and three joints: only the actuator check speaks", kind,
                      parsed(joints({ r[0], r[1], r[2] }), 2), dimensionError(kind, n, 1, "actuators", 2), kOurs });
    cases.push_back({ k + "three joints", kind, parsed(joints({ r[0], r[1], r[2] })),
                      dimensionError(kind, n, 4, "joints", 3), kOurs });
    // r[3] appears twice, yet only the count error is expected, so the count is checked before any
    // role.
    cases.push_back({ k + "five joints", kind, parsed(joints({ r[0], r[1], r[2], r[3], r[3] })),
                      dimensionError(kind, n, 4, "joints", 5), kOurs });
    cases.push_back(
        { k + "role missing", kind, parsed(joints({ r[0], r[1], nullptr, r[3] })), missingRole(2, n), kReaders });
    cases.push_back({ k + "role missing before an invalid one: only the first is reported", kind,
                      parsed(joints({ r[0], nullptr, "elbow", r[3] })), missingRole(1, n), kReaders });
    // A role that is valid only in the other loader's table is refused, so each loader accepts
    // just its own four roles.
    cases.push_back({ k + "role of another table", kind,
                      parsed(joints({ r[0], r[1], kind == Forearm ? "thumbPitch2" : "thumbPitch1", r[3] })),
                      roleError(2, n, kind == Forearm ? "thumbPitch2" : "thumbPitch1"), kOurs });
    cases.push_back({ k + "malformed reduction", kind,
                      parsed({ joint(0, r[0]), joint(1, r[1]), joint(2, r[2]),
                               joint(3, r[3], "<mechanicalReduction>two</mechanicalReduction>") }),
                      notANumber(3, n, "mechanicalReduction", "two"), kReaders });
    cases.push_back(
        { k + "malformed offset", kind,
          parsed({ joint(0, r[0], "<offset>0.1rad</offset>"), joint(1, r[1]), joint(2, r[2]), joint(3, r[3]) }),
          notANumber(0, n, "offset", "0.1rad"), kReaders });
    // Joints 0 and 2 share a role, as do joints 1 and 3; the message names joint 0.
    cases.push_back({ k + "roles 0 and 2 equal, 1 and 3 too: the first equal pair names joint 0", kind,
                      parsed(joints({ r[0], r[1], r[0], r[1] })), uniqueError(0, n), kOurs });
    // Joints 1 and 3 share a role, and joint 1 is the one named.
    cases.push_back(
        { k + "roles 1 and 3 equal", kind, parsed(joints({ r[0], r[1], r[2], r[1] })), uniqueError(1, n), kOurs });
    // Joints 2 and 3 share a role, and joint 2 is the one named.
    cases.push_back(
        { k + "roles 2 and 3 equal", kind, parsed(joints({ r[0], r[1], r[2], r[2] })), uniqueError(2, n), kOurs });
    // A hand-made description whose joint carries no element text.
    TransmissionInfo empty = parsed(joints(r));
    // The parser fills xml_element_, so the loader's own check sees no XML only after it is
    // cleared here.
    empty.joints_[1].xml_element_.clear();
    cases.push_back({ k + "joint without XML", kind, empty,
                      "Joint 'joint1' of transmission '" + n + "' holds no XML element.", kOurs });
  }

  // The cases the tables of the two loaders name.
  cases.push_back({ "forearm: wristRoll, wristPitch, wristPitch, thumbPitch1", Forearm,
                    parseOne(transmission(Forearm, "left_forearm",
                                          joints({ "wristRoll", "wristPitch", "wristPitch", "thumbPitch1" }))),
                    uniqueError(1, "left_forearm"), kOurs });
  // The repeated wristRoll at joints 0 and 1 is reported at joint 0.
  cases.push_back({ "forearm: wristRoll, wristRoll, thumbRoll, thumbPitch1", Forearm,
                    parseOne(transmission(Forearm, "left_forearm",
                                          joints({ "wristRoll", "wristRoll", "thumbRoll", "thumbPitch1" }))),
                    uniqueError(0, "left_forearm"), kOurs });
  // "WristRoll" is refused, so roles are matched case-sensitively.
  cases.push_back({ "forearm: WristRoll", Forearm,
                    parseOne(transmission(Forearm, "left_forearm",
                                          joints({ "wristPitch", "WristRoll", "thumbRoll", "thumbPitch1" }))),
                    roleError(1, "left_forearm", "WristRoll"), kOurs });
  // middleFingerPitch1 at joints 1 and 2 is reported at joint 1.
  cases.push_back({ "finger: index, middle, middle, thumb", Finger,
                    parseOne(transmission(
                        Finger, "fingers",
                        joints({ "indexFingerPitch1", "middleFingerPitch1", "middleFingerPitch1", "thumbPitch2" }))),
                    uniqueError(1, "fingers"), kOurs });
  // indexFingerPitch1 at joints 0 and 1 is reported at joint 0.
  cases.push_back(
      { "finger: index, index, pinky, thumb", Finger,
        parseOne(transmission(Finger, "fingers",
                              joints({ "indexFingerPitch1", "indexFingerPitch1", "pinkyPitch1", "thumbPitch2" }))),
        uniqueError(0, "fingers"), kOurs });
  // "pinkypitch1" differs from pinkyPitch1 only in case and is refused.
  cases.push_back(
      { "finger: pinkypitch1", Finger,
        parseOne(transmission(Finger, "fingers",
                              joints({ "indexFingerPitch1", "middleFingerPitch1", "pinkypitch1", "thumbPitch2" }))),
        roleError(2, "fingers", "pinkypitch1"), kOurs });

  // Forearm names without a side prefix; the joints (here without roles) are
  // not read then.
  for (const char* name : { "l_forearm", "LEFT_forearm", "RIGHT_forearm", "Righ", "Lef", "forearm_left", "_left" })
  {
    // Each name is refused with the single side message, and the role-less joints add no
    // missing-role message, so the side is settled before the joints.
    cases.push_back({ std::string("forearm named '") + name + "'", Forearm,
                      parseOne(transmission(Forearm, name, joints({ nullptr, nullptr, nullptr, nullptr }))), kSideError,
                      kOurs });
  }

  // Each case runs in expectRejected with a loader of its own.
  for (const Rejection& c : cases)
  {
    expectRejected(c);
  }
}

// Called on its own, getJointConfig checks the joint count it relies on.
TEST(TalvexLoaders, JointConfigRefusesAListThatIsNotFourJoints)
{
  // Both loaders must make this check themselves when getJointConfig is called without load.
  for (Kind kind : { Forearm, Finger })
  {
    SCOPED_TRACE(kType[kind]);
    const std::vector<const char*>& r = rolesOf(kind);
    const TransmissionInfo info = parseOne(transmission(kind, "left_hand", joints({ r[0], r[1] })));
    std::vector<double> reductions, offsets;
    RoleMap map;
    test_support::RosconsoleCapture capture;
    // Two joints fail with the same count message that load would print, and nothing is filled in
    // that the test relies on.
    EXPECT_FALSE(getJointConfig(kind, info, reductions, offsets, map));
    EXPECT_EQ(std::vector<std::string>{ dimensionError(kind, "left_hand", 4, "joints", 2) },
              capture.messages(ros::console::levels::Error));
  }
}
