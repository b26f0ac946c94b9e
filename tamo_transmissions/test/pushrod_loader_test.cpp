// The pushrod transmission loaders on parsed robot descriptions: what they
// build, and the one message (or exception) for each description that does
// not fit.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>
#include <tamo_transmissions/loadable_transmission/AnklePushrodTransmissionLoader.h>
#include <tamo_transmissions/loadable_transmission/TorsoPushrodTransmissionLoader.h>
#include <tamo_transmissions/loadable_transmission/WristPushrodTransmissionLoader.h>
#include <test_support/log_capture.h>
#include <test_support/rosconsole_capture.h>
#include <transmission_interface/transmission_parser.h>

using namespace robot_transmission_interface;
using test_support::LogRecord;
using transmission_interface::TransmissionInfo;
using transmission_interface::TransmissionLoader;
using RoleMap = std::map<std::string, unsigned int>;

namespace
{
// Kind indexes kType and kCategory, so its order must stay the same as theirs.
enum Kind
{
  Ankle,
  Torso,
  Wrist
};

const char* const kType[] = { "robot_transmission_interface/AnklePushrodTransmissionLoader",
                              "robot_transmission_interface/TorsoPushrodTransmissionLoader",
                              "robot_transmission_interface/WristPushrodTransmissionLoader" };
// Log categories of the ankle and torso loaders; the wrist entry is empty and the tests only index
// this with Ankle or Torso.
const char* const kCategory[] = { "orvane.AnklePushrodTransmissionLoader.load",
                                  "orvane.TorsoPushrodTransmissionLoader.load", "" };
// Rosconsole logger names: kOurs prints this package's loader messages, kReaders the transmission
// parser's messages about missing roles and values that are not numbers.
const char* const kOurs = "ros.tamo_transmissions.parser";
const char* const kReaders = "ros.transmission_interface.parser";
// Api names that pick the force path; futek sets useFutek, renishaw clears it.
const char* const kFutek = "tamo_robot_interface/test_vorsa_futek";
const char* const kRenishaw = "tamo_robot_interface/test_vorsa_renishaw";

std::unique_ptr<TransmissionLoader> makeLoader(Kind kind)
{
  switch (kind)
  {
    case Ankle: return std::make_unique<AnklePushrodTransmissionLoader>();
    case Torso: return std::make_unique<TorsoPushrodTransmissionLoader>();
    case Wrist: return std::make_unique<WristPushrodTransmissionLoader>();
  }
  // Reached only for a value outside the enum.
  return nullptr;
}

// A joint element; no role element when role is null.
std::string joint(const std::string& name, const char* role, const std::string& extra = "")
{
  // The extra text goes between the role and the hardware interface, which every joint ends with.
  return "<joint name=\"" + name + "\">" + (role ? "<role>" + std::string(role) + "</role>" : "") + extra +
         "<hardwareInterface>EffortJointInterface</hardwareInterface></joint>";
}

// An actuator element with a node and an api named api; no role element when
// role is null.
std::string actuator(const std::string& name, const char* role, const std::string& api = kFutek,
                     const std::string& extra = "")
{
  // Each actuator gets a node named after it with a leading slash, then its api, then any extra
  // text.
  return "<actuator name=\"" + name + "\">" + (role ? "<role>" + std::string(role) + "</role>" : "") +
         "<node name=\"/" + name + "\"/><api name=\"" + api + "\"/>" + extra + "</actuator>";
}

// An actuator element whose api part is given whole.
std::string actuatorWithApi(const std::string& name, const char* role, const std::string& apiPart)
{
  // No node element, and the api part is taken as given, so it may lack the api element or carry a
  // malformed one.
  return "<actuator name=\"" + name + "\"><role>" + role + "</role>" + apiPart + "</actuator>";
}

// All joints come before all actuators, each list in the order given; several cases list them out
// of role order on purpose.
std::string transmission(Kind kind, const std::string& name, const std::vector<std::string>& joints,
                         const std::vector<std::string>& actuators)
{
  std::string xml = "<transmission name=\"" + name + "\"><type>" + kType[kind] + "</type>";
  for (const std::string& j : joints)
    xml += j;
  for (const std::string& a : actuators)
    xml += a;
  return xml + "</transmission>";
}

TransmissionInfo parseOne(const std::string& transmissionXml)
{
  std::vector<TransmissionInfo> infos;
  // EXPECT rather than ASSERT, since a function returning a value cannot use ASSERT; a failed
  // parse yields an empty TransmissionInfo that the loader then refuses.
  EXPECT_TRUE(
      transmission_interface::TransmissionParser::parse("<robot name=\"r\">" + transmissionXml + "</robot>", infos));
  EXPECT_EQ(1u, infos.size()) << transmissionXml;
  return infos.empty() ? TransmissionInfo() : infos[0];
}

// Well-formed joints and actuators of each linkage, in role order.
std::vector<std::string> joints(Kind kind)
{
  // The ankle lists pitch before roll, the torso and wrist roll before pitch, so each linkage's
  // role indices equal the list positions.
  if (kind == Ankle)
    return { joint("ankle_pitch", "pitch"), joint("ankle_roll", "roll") };
  return { joint("j_roll", "roll"), joint("j_pitch", "pitch") };
}

std::vector<std::string> actuators(Kind kind, const std::string& api = kFutek)
{
  if (kind == Wrist)
    return { actuator("top_rod", "top", api), actuator("bottom_rod", "bottom", api) };
  return { actuator("left_rod", "left", api), actuator("right_rod", "right", api) };
}

// The fixed opening of the count messages; the sentence naming expected and actual counts is
// appended per case.
std::string invalidDescription(const std::string& name, Kind kind)
{
  return std::string("Invalid description for transmission '") + name + "' of type '" + kType[kind] + "'. ";
}

}  // namespace

// The cases also pin the order of checks: counts first, actuators before joints, a missing role
// before an unknown one, and for the wrist its actuators before its side and its side before its
// joints.
TEST(PushrodTransmissionLoader, DescriptionsThatDoNotFitGiveOneMessageAndNoTransmission)
{
  struct Case
  {
    const char* what;
    Kind kind;
    TransmissionInfo info;
    std::string error;
    // The logger expected to print the message, kOurs or kReaders.
    std::string logger;
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "three joints and one actuator", Ankle,
      parseOne(transmission(Ankle, "ankle",
                            { joint("a", "pitch"), joint("b", "roll"), joint("c", "roll") },
                            { actuator("left_rod", "left") })),
      invalidDescription("ankle", Ankle) + "Expected 2 actuators, got 1.", kOurs },
    { "one joint", Torso, parseOne(transmission(Torso, "torso", { joint("j_roll", "roll") }, actuators(Torso))),
      invalidDescription("torso", Torso) + "Expected 2 joints, got 1.", kOurs },
    { "three actuators", Wrist,
      parseOne(transmission(Wrist, "left_wrist", joints(Wrist),
                            { actuator("a", "top"), actuator("b", "bottom"), actuator("c", "top") })),
      invalidDescription("left_wrist", Wrist) + "Expected 2 actuators, got 3.", kOurs },
    { "actuator without a role", Ankle,
      parseOne(transmission(Ankle, "ankle", joints(Ankle), { actuator("left_rod", nullptr), actuator("r", "right") })),
      "Actuator 'left_rod' of transmission 'ankle' does not specify the required <role> element.", kReaders },
    { "ankle actuator with an unknown role", Ankle,
      parseOne(transmission(Ankle, "ankle", joints(Ankle), { actuator("l", "left"), actuator("mid", "middle") })),
      "Actuator 'mid' of transmission 'ankle' does not specify a valid <role> element. Got 'middle', expected "
      "'left', or 'right'.",
      kOurs },
    { "ankle joint whose role has a capital", Ankle,
      parseOne(transmission(Ankle, "ankle", { joint("p", "Pitch"), joint("r", "roll") }, actuators(Ankle))),
      "Joint 'p' of transmission 'ankle' does not specify a valid <role> element. Got 'Pitch', expected 'pitch' or "
      "'roll'.",
      kOurs },
    { "torso actuator with an unknown role", Torso,
      parseOne(transmission(Torso, "torso", joints(Torso), { actuator("l", "top"), actuator("r", "right") })),
      "Actuator 'l' of transmission 'torso' does not specify a valid <role> element. Got 'top', expected 'left' or "
      "'right'.",
      kOurs },
    { "torso joint with an ankle role order", Torso,
      parseOne(transmission(Torso, "torso", { joint("y", "yaw"), joint("p", "pitch") }, actuators(Torso))),
      "Joint 'y' of transmission 'torso' does not specify a valid <role> element. Got 'yaw', expected 'roll' or "
      "'pitch'.",
      kOurs },
    { "wrist actuator with an ankle role", Wrist,
      parseOne(transmission(Wrist, "right_wrist", joints(Wrist), { actuator("t", "top"), actuator("b", "left") })),
      "Actuator 'b' of transmission 'right_wrist' does not specify a valid <role> element. Got 'left', expected "
      "'top' or 'bottom'.",
      kOurs },
    { "two joints with the role roll", Ankle,
      parseOne(transmission(Ankle, "ankle", { joint("first", "roll"), joint("second", "roll") }, actuators(Ankle))),
      "Joints 'first' and 'second' of transmission 'ankle' must have different roles. Both specify 'roll'.", kOurs },
    { "two actuators with the role top", Wrist,
      parseOne(transmission(Wrist, "left_wrist", joints(Wrist), { actuator("a", "top"), actuator("b", "top") })),
      "Actuators 'a' and 'b' of transmission 'left_wrist' must have different roles. Both specify 'top'.", kOurs },
    { "a joint without a role before one with an unknown role", Ankle,
      parseOne(transmission(Ankle, "ankle", { joint("first", nullptr), joint("second", "yaw") }, actuators(Ankle))),
      "Joint 'first' of transmission 'ankle' does not specify the required <role> element.", kReaders },
    { "actuators are checked before joints", Torso,
      parseOne(transmission(Torso, "torso", { joint("a", "roll"), joint("b", "roll") },
                            { actuator("l", "left"), actuator("r", "left") })),
      "Actuators 'l' and 'r' of transmission 'torso' must have different roles. Both specify 'left'.", kOurs },
    { "malformed joint reduction", Ankle,
      parseOne(transmission(Ankle, "ankle",
                            { joint("p", "pitch"), joint("r", "roll", "<mechanicalReduction>two</mechanicalReduction>") },
                            actuators(Ankle))),
      "Joint 'r' of transmission 'ankle' specifies the <mechanicalReduction> element, but 'two' is not a number.",
      kReaders },
    { "malformed joint offset", Wrist,
      parseOne(transmission(Wrist, "left_wrist", { joint("r", "roll", "<offset>1.5rad</offset>"), joint("p", "pitch") },
                            actuators(Wrist))),
      "Joint 'r' of transmission 'left_wrist' specifies the <offset> element, but '1.5rad' is not a number.",
      kReaders },
    { "malformed actuator reduction", Torso,
      parseOne(transmission(Torso, "torso", joints(Torso),
                            { actuator("l", "left"), actuator("r", "right", kFutek,
                                                              "<mechanicalReduction></mechanicalReduction>") })),
      "Actuator 'r' of transmission 'torso' specifies the <mechanicalReduction> element, but '' is not a number.",
      kReaders },
    { "wrist name without a side", Wrist,
      parseOne(transmission(Wrist, "wrist_left", joints(Wrist), actuators(Wrist))),
      "Cannot determine which side of robot is being referenced.", kOurs },
    { "wrist name with the side in capitals", Wrist,
      parseOne(transmission(Wrist, "LEFT_wrist", joints(Wrist), actuators(Wrist))),
      "Cannot determine which side of robot is being referenced.", kOurs },
    { "wrist name of the first four letters of Right", Wrist,
      parseOne(transmission(Wrist, "Righ", joints(Wrist), actuators(Wrist))),
      "Cannot determine which side of robot is being referenced.", kOurs },
    { "wrist side is looked at before the joints", Wrist,
      parseOne(transmission(Wrist, "wrist", { joint("a", nullptr), joint("b", nullptr) }, actuators(Wrist))),
      "Cannot determine which side of robot is being referenced.", kOurs },
    { "wrist actuators are looked at before the side", Wrist,
      parseOne(transmission(Wrist, "wrist", joints(Wrist), { actuator("a", "left"), actuator("b", "right") })),
      "Actuator 'a' of transmission 'wrist' does not specify a valid <role> element. Got 'left', expected 'top' or "
      "'bottom'.",
      kOurs },
  };
  // clang-format on

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // One loader serves both loads, so a second load of the same description must be refused the
    // same way.
    auto loader = makeLoader(c.kind);
    // Spans both loads; refusals must go to rosconsole alone, leaving this log empty.
    test_support::LogCapture log;
    {
      // Scoped to its block so the second block starts with no captured messages.
      test_support::RosconsoleCapture capture;
      EXPECT_FALSE(loader->load(c.info));
      // Exactly one error, compared whole.
      EXPECT_EQ(std::vector<std::string>{ c.error }, capture.messages(ros::console::levels::Error));
    }
    {
      // Printed on that logger: silencing it leaves nothing.
      test_support::SilencedRosLogger silenced(c.logger);
      test_support::RosconsoleCapture capture;
      EXPECT_FALSE(loader->load(c.info));
      EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty());
    }
    EXPECT_TRUE(log.records().empty());
  }
}

// An entry whose stored text holds no element is refused, not dereferenced.
TEST(PushrodTransmissionLoader, EntryWithoutAStoredElementIsRefused)
{
  for (Kind kind : { Ankle, Torso, Wrist })
  {
    SCOPED_TRACE(kType[kind]);
    // Named left_part so the wrist loader finds its side and gets as far as the joints.
    TransmissionInfo info = parseOne(transmission(kind, "left_part", joints(kind), actuators(kind)));
    // Blanks the stored text of the second joint while its name stays, so the message can still
    // name it.
    info.joints_[1].xml_element_ = "";
    test_support::RosconsoleCapture capture;
    EXPECT_FALSE(makeLoader(kind)->load(info));
    EXPECT_EQ(std::vector<std::string>{ "Joint '" + info.joints_[1].name_ +
                                        "' of transmission 'left_part' holds no XML element." },
              capture.messages(ros::console::levels::Error));
  }
}

TEST(PushrodTransmissionLoader, ActuatorApiThatNamesNoForcePathThrows)
{
  struct Case
  {
    const char* what;
    Kind kind;
    TransmissionInfo info;
    std::string exception;
    std::vector<LogRecord> log;
  };
  // The left actuator is well formed with the futek api; only the right one gets the api part
  // under test, so the futek line for l is logged before r throws.
  auto withApi = [](Kind kind, const std::string& apiPart) {
    return parseOne(
        transmission(kind, "part", joints(kind), { actuator("l", "left"), actuatorWithApi("r", "right", apiPart) }));
  };
  // A name in capitals only matches neither force path and is refused by name.
  const std::string ankleInvalid = "Invalid API type: tamo/VORSA_FUTEK_RENISHAW in ankle pushrod transmissions";
  // An empty name leaves two spaces between "type:" and "in".
  const std::string torsoEmpty = "Invalid API type:  in torso pushrod transmissions";
  const std::string futekOnL = "Using futek for force control on actuator: l";
  // Text after the actuator element that does not parse: the roles still read.
  TransmissionInfo unparsable = withApi(Torso, "<api name=\"futek\"/>");
  // The appended unclosed tag keeps the stored text from parsing, while the roles already read
  // from the parsed info still pass.
  unparsable.actuators_[1].xml_element_ += "<unclosed>";

  // clang-format off
  const std::vector<Case> cases = {
    { "no api element", Ankle, withApi(Ankle, "<node name=\"/r\"/>"), "Element api is missing from XML!",
      { { kCategory[Ankle], 600, futekOnL } } },
    { "api without a name", Torso, withApi(Torso, "<api type=\"futek\"/>"),
      "Attribute name is missing from XML element!", { { kCategory[Torso], 600, futekOnL } } },
    { "names only in capitals", Ankle, withApi(Ankle, "<api name=\"tamo/VORSA_FUTEK_RENISHAW\"/>"), ankleInvalid,
      { { kCategory[Ankle], 600, futekOnL }, { kCategory[Ankle], 300, ankleInvalid } } },
    { "empty name", Torso, withApi(Torso, "<api name=\"\"/>"), torsoEmpty,
      { { kCategory[Torso], 600, futekOnL }, { kCategory[Torso], 300, torsoEmpty } } },
    { "actuator text that does not parse", Torso, unparsable, "Unable to parse xml data!",
      { { kCategory[Torso], 600, futekOnL },
        { "orvane.TransmissionUtils.getTransmissionXmlAttribute", 300, "Unable to parse xml data!" } } },
  };
  // clang-format on

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::LogCapture log;
    test_support::RosconsoleCapture capture;
    try
    {
      // load must throw std::runtime_error; if it returns, the next line fails the case.
      makeLoader(c.kind)->load(c.info);
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(c.exception, e.what());
    }
    // The whole record list is compared, order included, so the actuator line must come before the
    // failure line.
    EXPECT_EQ(c.log, log.records());
    // Throwing prints nothing at Error level on rosconsole.
    EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty());
  }
}

TEST(PushrodTransmissionLoader, BuildsTheTransmissionWithTheDescriptionsRolesAndForcePath)
{
  struct Case
  {
    const char* what;
    Kind kind;
    std::string xml;
    RoleMap actuatorRoles, jointRoles;
    // useFutek follows the last actuator read: Renishaw then futek gives true, futek then renishaw
    // gives false.
    bool useFutek;
    std::vector<LogRecord> log;
  };
  const std::string ankle = kCategory[Ankle], torso = kCategory[Torso];
  auto futekOn = [](const std::string& name) { return "Using futek for force control on actuator: " + name; };
  auto renishawOn = [](const std::string& name) { return "Using renishaw for force control on actuator: " + name; };
  // Left listed first gets index 0, right index 1.
  const RoleMap leftRight = { { "left", 0 }, { "right", 1 } };

  // clang-format off
  const std::vector<Case> cases = {
    { "ankle in role order", Ankle, transmission(Ankle, "ankle", joints(Ankle), actuators(Ankle)), leftRight,
      { { "pitch", 0 }, { "roll", 1 } }, true,
      { { ankle, 600, futekOn("left_rod") }, { ankle, 600, futekOn("right_rod") } } },
    { "ankle listing roll, then pitch and right, then left", Ankle,
      transmission(Ankle, "ankle", { joint("r", "roll"), joint("p", "pitch") },
                   { actuator("right_rod", "right", kRenishaw), actuator("left_rod", "left", kRenishaw) }),
      { { "left", 1 }, { "right", 0 } }, { { "pitch", 1 }, { "roll", 0 } }, false,
      { { ankle, 600, renishawOn("right_rod") }, { ankle, 600, renishawOn("left_rod") } } },
    { "Renishaw, then futek: the second decides", Ankle,
      transmission(Ankle, "ankle", joints(Ankle),
                   { actuator("left_rod", "left", "drivers/Renishaw"), actuator("right_rod", "right", "futek") }),
      leftRight, { { "pitch", 0 }, { "roll", 1 } }, true,
      { { ankle, 600, renishawOn("left_rod") }, { ankle, 600, futekOn("right_rod") } } },
    { "futek, then renishaw", Torso,
      transmission(Torso, "torso", joints(Torso),
                   { actuator("left_rod", "left", kFutek), actuator("right_rod", "right", kRenishaw) }),
      leftRight, { { "roll", 0 }, { "pitch", 1 } }, false,
      { { torso, 600, futekOn("left_rod") }, { torso, 600, renishawOn("right_rod") } } },
    { "a name with both forms takes the Renishaw path", Torso,
      transmission(Torso, "torso", { joint("p", "pitch"), joint("r", "roll") },
                   actuators(Torso, "futek_and_renishaw")),
      leftRight, { { "roll", 1 }, { "pitch", 0 } }, false,
      { { torso, 600, renishawOn("left_rod") }, { torso, 600, renishawOn("right_rod") } } },
    { "Futek with a capital", Torso, transmission(Torso, "torso", joints(Torso), actuators(Torso, "Futek")),
      leftRight, { { "roll", 0 }, { "pitch", 1 } }, true,
      { { torso, 600, futekOn("left_rod") }, { torso, 600, futekOn("right_rod") } } },
    { "reductions and offsets are read and not applied", Ankle,
      transmission(Ankle, "ankle",
                   { joint("p", "pitch", "<mechanicalReduction>2.0</mechanicalReduction><offset>0.5</offset>"),
                     joint("r", "roll") },
                   { actuator("left_rod", "left", kFutek, "<mechanicalReduction>50</mechanicalReduction>"),
                     actuator("right_rod", "right") }),
      leftRight, { { "pitch", 0 }, { "roll", 1 } }, true,
      { { ankle, 600, futekOn("left_rod") }, { ankle, 600, futekOn("right_rod") } } },
  };
  // clang-format on

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    test_support::LogCapture log;
    test_support::RosconsoleCapture capture;
    TransmissionLoader::TransmissionPtr built = makeLoader(c.kind)->load(parseOne(c.xml));
    ASSERT_TRUE(built);
    EXPECT_EQ(c.log, log.records());
    EXPECT_TRUE(capture.messages(ros::console::levels::Error).empty());
    // Every case that is not the ankle is the torso here; the wrist has its own test, and a wrist
    // case would fail this cast's assert.
    if (c.kind == Ankle)
    {
      auto t = boost::dynamic_pointer_cast<AnklePushrodTransmission>(built);
      ASSERT_TRUE(t);
      EXPECT_EQ(c.actuatorRoles, t->roleToActuatorIndex);
      EXPECT_EQ(c.jointRoles, t->roleToJointIndex);
      EXPECT_EQ(c.useFutek, t->useFutek);
      // Set in every case, whatever the force path.
      EXPECT_TRUE(t->useJacobian);
    }
    else
    {
      auto t = boost::dynamic_pointer_cast<TorsoPushrodTransmission>(built);
      ASSERT_TRUE(t);
      EXPECT_EQ(c.actuatorRoles, t->roleToActuatorIndex);
      EXPECT_EQ(c.jointRoles, t->roleToJointIndex);
      EXPECT_EQ(c.useFutek, t->useFutek);
      EXPECT_TRUE(t->useJacobian);
    }
  }
}

TEST(PushrodTransmissionLoader, WristTakesItsSideFromTheNamesBeginning)
{
  const struct
  {
    std::string name;
    // Only the start of the name decides: e.g. "rightleft" gives RIGHT, while "wrist_left",
    // "LEFT_wrist" and "Righ" are refused by the first test.
    RobotSide::Side side;
  } cases[] = {
    { "Left", RobotSide::LEFT },      { "left_wrist_transmission", RobotSide::LEFT },
    { "Leftwrist", RobotSide::LEFT }, { "right_wrist_transmission", RobotSide::RIGHT },
    { "Right", RobotSide::RIGHT },    { "rightleft", RobotSide::RIGHT },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    // Actuators listed bottom, then top, and without api elements: the wrist reads none.
    const TransmissionInfo info = parseOne(transmission(
        Wrist, c.name, { joint("p", "pitch"), joint("r", "roll") },
        { "<actuator name=\"b\"><role>bottom</role></actuator>", "<actuator name=\"t\"><role>top</role></actuator>" }));
    auto t = boost::dynamic_pointer_cast<WristPushrodTransmission>(makeLoader(Wrist)->load(info));
    ASSERT_TRUE(t);
    EXPECT_EQ(c.side, t->side);
    // Bottom, listed first, gets index 0.
    EXPECT_EQ((RoleMap{ { "top", 1 }, { "bottom", 0 } }), t->roleToActuatorIndex);
    EXPECT_EQ((RoleMap{ { "roll", 1 }, { "pitch", 0 } }), t->roleToJointIndex);
    EXPECT_TRUE(t->useJacobian);
    EXPECT_TRUE(log.records().empty());
  }
}

// Reductions and offsets come out in role order, whatever the list order;
// absent ones keep their defaults.
TEST(PushrodTransmissionLoader, ConfigReadersGiveValuesInRoleOrder)
{
  // Roll is listed before pitch and right before left, so role order differs from list order for
  // both joints and actuators.
  const TransmissionInfo info =
      parseOne(transmission(Ankle, "ankle",
                            { joint("r", "roll", "<mechanicalReduction>3</mechanicalReduction><offset>0.25</offset>"),
                              joint("p", "pitch", "<mechanicalReduction>2.0</mechanicalReduction>") },
                            { actuator("right_rod", "right", kFutek, "<mechanicalReduction>40</mechanicalReduction>"),
                              actuator("left_rod", "left") }));

  std::vector<double> jointReductions, jointOffsets, actuatorReductions;
  RoleMap roleToJointIndex, roleToActuatorIndex;
  // A static reader: it fills the vectors in role order and the map with list positions.
  ASSERT_TRUE(AnklePushrodTransmissionLoader::getJointConfig(info, jointReductions, jointOffsets, roleToJointIndex));
  // Pitch's 2.0 comes from the second-listed joint, roll's 3 from the first.
  EXPECT_EQ((std::vector<double>{ 2.0, 3.0 }), jointReductions);  // pitch, roll
  // Pitch has no offset, so it keeps 0.0.
  EXPECT_EQ((std::vector<double>{ 0.0, 0.25 }), jointOffsets);
  EXPECT_EQ((RoleMap{ { "pitch", 1 }, { "roll", 0 } }), roleToJointIndex);

  ASSERT_TRUE(AnklePushrodTransmissionLoader::getActuatorConfig(info, actuatorReductions, roleToActuatorIndex));
  // The left actuator has no reduction, so it keeps 0.0; right's 40 comes from the first-listed
  // actuator.
  EXPECT_EQ((std::vector<double>{ 0.0, 40.0 }), actuatorReductions);  // left, right
  EXPECT_EQ((RoleMap{ { "left", 1 }, { "right", 0 } }), roleToActuatorIndex);

  // The torso reads the same joints against its own role order.
  ASSERT_TRUE(TorsoPushrodTransmissionLoader::getJointConfig(info, jointReductions, jointOffsets, roleToJointIndex));
  // Torso role order is roll, pitch, so the same values come out as 3.0, 2.0; the index map, being
  // list positions, does not change.
  EXPECT_EQ((std::vector<double>{ 3.0, 2.0 }), jointReductions);  // roll, pitch
  EXPECT_EQ((RoleMap{ { "pitch", 1 }, { "roll", 0 } }), roleToJointIndex);

  // Called on a transmission of another size, they refuse it with the
  // dimension message instead of reading past the list.
  TransmissionInfo one = info;
  // Leaves one joint, so a reader that indexed two joints without checking the count would read
  // past the list.
  one.joints_.pop_back();
  test_support::RosconsoleCapture capture;
  EXPECT_FALSE(WristPushrodTransmissionLoader::getJointConfig(one, jointReductions, jointOffsets, roleToJointIndex));
  // One error, the dimension message, and no values read.
  EXPECT_EQ(1u, capture.messages(ros::console::levels::Error).size());
}

// A loaded transmission maps like the one built from the same roles by hand:
// the reductions and offsets in the description change nothing.
TEST(PushrodTransmissionLoader, LoadedTransmissionMapsLikeTheHandBuiltOne)
{
  // Roll carries a reduction of 2.0 and an offset of 0.5 that the loaded transmission must ignore;
  // both actuators use renishaw.
  const TransmissionInfo info = parseOne(transmission(
      Ankle, "ankle",
      { joint("r", "roll", "<mechanicalReduction>2.0</mechanicalReduction><offset>0.5</offset>"), joint("p", "pitch") },
      { actuator("right_rod", "right", kRenishaw), actuator("left_rod", "left", kRenishaw) }));
  test_support::LogCapture log;
  TransmissionLoader::TransmissionPtr loaded = makeLoader(Ankle)->load(info);
  ASSERT_TRUE(loaded);
  // Built with the role indices the loader should find and useFutek false, as the renishaw apis
  // give.
  AnklePushrodTransmission byHand(RoleMap{ { "left", 1 }, { "right", 0 } }, RoleMap{ { "pitch", 1 }, { "roll", 0 } },
                                  false);

  // Distinct values for each joint and each quantity, so a swapped index or quantity would show.
  double jp[2] = { 0.1, 0.3 }, jv[2] = { 0.5, -0.4 }, je[2] = { 3, -2 };
  // Indexed [actuator][quantity], the quantities being position, velocity and effort in that
  // order.
  double a[2][3], b[2][3];
  transmission_interface::JointData joints;
  joints.position = { &jp[0], &jp[1] };
  joints.velocity = { &jv[0], &jv[1] };
  joints.effort = { &je[0], &je[1] };
  auto command = [&joints](transmission_interface::Transmission& t, double(&out)[2][3]) {
    transmission_interface::ActuatorData act;
    act.position = { &out[0][0], &out[1][0] };
    act.velocity = { &out[0][1], &out[1][1] };
    act.effort = { &out[0][2], &out[1][2] };
    t.jointToActuatorPosition(joints, act);
    t.jointToActuatorVelocity(joints, act);
    t.jointToActuatorEffort(joints, act);
  };
  command(*loaded, a);
  command(byHand, b);
  for (int i = 0; i < 2; ++i)
    for (int q = 0; q < 3; ++q)
      EXPECT_EQ(b[i][q], a[i][q]) << "actuator " << i << ", quantity " << q;
}
