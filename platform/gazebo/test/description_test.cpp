// Robot descriptions in the shapes robot makers and CAD exporters write them:
// meshes the world never reads, frames welded to the robot without mass, and
// numbers the physics engine cannot take, refused naming the joint or link.
#include <gazebo/common/common.hh>
#include <gazebo/physics/physics.hh>
#include <gazebo/sensors/sensors.hh>

#include <gtest/gtest.h>
#include <tamo_description_check/DescriptionCheck.h>
#include <tinyxml.h>
#include <urdf_parser/urdf_parser.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace gazebo;

namespace
{
std::string sampleRobot()
{
  std::ifstream in(SAMPLE_SIM_URDF);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with `part` inserted before its closing "</robot>".
std::string beforeEnd(std::string text, const std::string& part) { return text.insert(text.rfind("</robot>"), part); }

// The text with each link's first "<inertial>" preceded by `geometry`.
std::string withGeometry(std::string text, const std::string& geometry)
{
  for (std::size_t at = text.find("<inertial>"); at != std::string::npos;
       at = text.find("<inertial>", at + geometry.size() + 10))
    text.insert(at, geometry);
  return text;
}

// What a CAD exporter writes beside each inertial: a visual and a collision
// mesh under package:// of a package that is not installed, and under file://.
const std::string cadGeometry =
    "<visual><origin xyz=\"0 0 0\" rpy=\"0 0 0\"/><geometry>"
    "<mesh filename=\"package://tamo_description_meshes/meshes/part.STL\"/></geometry>"
    "<material name=\"\"><color rgba=\"0.79 0.82 0.93 1\"/></material></visual>"
    "<collision><origin xyz=\"0 0 0\" rpy=\"0 0 0\"/><geometry>"
    "<mesh filename=\"file:///nonexistent/meshes/part_collision.dae\" scale=\"0.001 0.001 0.001\"/></geometry>"
    "</collision>";

// Frames a robot maker welds to an arm or a head: a tool flange and an
// end-effector frame of zero mass, a camera with its optical frame left
// without <inertial>, and an IMU frame without one.
const std::string makerFrames = R"(
  <link name="tool0"/>
  <joint name="left_hand-tool0_fixed_joint" type="fixed">
    <parent link="left_hand"/><child link="tool0"/><origin xyz="0.12 0 0" rpy="0 0 0"/>
  </joint>
  <link name="ee_link">
    <inertial><origin xyz="0 0 0" rpy="0 0 0"/><mass value="0"/>
      <inertia ixx="0" ixy="0" ixz="0" iyy="0" iyz="0" izz="0"/></inertial>
  </link>
  <joint name="ee_fixed_joint" type="fixed">
    <parent link="right_hand"/><child link="ee_link"/><origin xyz="0.1 0 0" rpy="0 -1.5707963 0"/>
  </joint>
  <link name="camera_link">
    <inertial><origin xyz="0 0 0" rpy="0 0 0"/><mass value="0.0"/>
      <inertia ixx="0.0" ixy="0.0" ixz="0.0" iyy="0.0" iyz="0.0" izz="0.0"/></inertial>
  </link>
  <joint name="camera_joint" type="fixed">
    <parent link="chest"/><child link="camera_link"/><origin xyz="0.1 0 0.45" rpy="0 0.3 0"/>
  </joint>
  <link name="camera_optical_frame"/>
  <joint name="camera_optical_joint" type="fixed">
    <parent link="camera_link"/><child link="camera_optical_frame"/>
    <origin xyz="0 0 0" rpy="-1.5707963 0 -1.5707963"/>
  </joint>
  <link name="imu_link"/>
  <joint name="imu_joint" type="fixed">
    <parent link="pelvis"/><child link="imu_link"/><origin xyz="0 0 0.05" rpy="0 0 0"/>
  </joint>
  <gazebo reference="imu_link">
    <sensor name="frame_imu" type="imu"><always_on>true</always_on></sensor>
  </gazebo>
)";

// The sum of the description's <mass> values, kg.
double describedMass(const std::string& text)
{
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  double sum = 0.0;
  for (const TiXmlElement* l = doc.RootElement()->FirstChildElement("link"); l; l = l->NextSiblingElement("link"))
    if (const TiXmlElement* in = l->FirstChildElement("inertial"))
      sum += std::stod(in->FirstChildElement("mass")->Attribute("value"));
  return sum;
}

double worldMass(const physics::ModelPtr& model)
{
  double sum = 0.0;
  for (const auto& link : model->GetLinks())
    sum += link->GetMass();
  return sum;
}

// A world with one model of the description, stepped with a constant torque
// on the wrists and the torso; what its output on std::cerr said.
struct Loaded
{
  explicit Loaded(const std::string& urdf)
  {
    std::ostringstream captured;
    std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
    world = physics::create_world("real");
    model = world->InsertModelUrdf(urdf);
    std::cerr.rdbuf(saved);
    said = captured.str();
    auto connection = event::Events::ConnectWorldUpdateBegin([this](const common::UpdateInfo&) {
      for (const char* joint : { "left_wrist_roll", "right_wrist_pitch", "torso_pitch" })
        model->GetJoint(joint)->SetForce(0, 2.0);
    });
    world->Step(300);
    event::Events::DisconnectWorldUpdateBegin(connection);
  }
  ~Loaded() { world->Fini(); }
  double angle(const char* joint) const { return model->GetJoint(joint)->GetAngle(0).Radian(); }

  physics::WorldPtr world;
  physics::ModelPtr model;
  std::string said;
};
}  // namespace

// Geometry never decides whether a description is simulated: meshes that
// cannot be found are not read, and the robot moves as it does without them.
TEST(RealDescriptions, MeshesThatCannotBeFoundDoNotMatter)
{
  const Loaded plain(sampleRobot());
  const Loaded meshed(withGeometry(sampleRobot(), cadGeometry));
  EXPECT_EQ(meshed.said, "");
  ASSERT_EQ(meshed.model->GetLinks().size(), plain.model->GetLinks().size());
  EXPECT_DOUBLE_EQ(worldMass(meshed.model), worldMass(plain.model));
  for (const char* joint : { "left_wrist_roll", "right_wrist_pitch", "torso_pitch" })
    EXPECT_DOUBLE_EQ(meshed.angle(joint), plain.angle(joint)) << joint;
}

// Frames welded to the robot with zero mass or no <inertial> add nothing:
// the world's mass is the description's sum of masses, the robot moves as it
// does without them, and a sensor on such a frame reads.
TEST(RealDescriptions, MasslessFramesWeldedToTheRobotAddNothing)
{
  const std::string framed = beforeEnd(sampleRobot(), makerFrames);
  const Loaded plain(sampleRobot());
  const Loaded withFrames(framed);
  EXPECT_EQ(withFrames.said, "");
  EXPECT_EQ(withFrames.model->GetLinks().size(), plain.model->GetLinks().size() + 5);
  EXPECT_DOUBLE_EQ(worldMass(withFrames.model), describedMass(framed));
  EXPECT_DOUBLE_EQ(worldMass(withFrames.model), worldMass(plain.model));
  for (const char* joint : { "left_wrist_roll", "right_wrist_pitch", "torso_pitch" })
    EXPECT_DOUBLE_EQ(withFrames.angle(joint), plain.angle(joint)) << joint;
  EXPECT_EQ(withFrames.model->GetLink("tool0")->GetMass(), 0.0);

  auto imu = std::dynamic_pointer_cast<sensors::ImuSensor>(sensors::SensorManager::Instance()->GetSensor("frame_imu"));
  ASSERT_TRUE(imu);
  EXPECT_NEAR(imu->LinearAcceleration(false).Z(), 9.81, 1e-6);
}

// A body that a moving joint moves without mass, or without inertia about
// the joint's motion, leaves the engine's articulated inertia singular: it is
// refused naming the joint and the link, unless a link welded to it adds
// what it lacks.
TEST(RealDescriptions, BodiesAMovingJointCannotMoveAreRefused)
{
  struct Case
  {
    const char* what;
    std::string part;     // added to the sample robot
    const char* refusal;  // "" when simulated
  };
  const auto link = [](const std::string& name, const std::string& mass, const std::string& com,
                       const std::string& moment) {
    return "<link name=\"" + name + "\"><inertial><origin xyz=\"" + com + "\"/><mass value=\"" + mass +
           "\"/><inertia ixx=\"" + moment + "\" iyy=\"" + moment + "\" izz=\"" + moment +
           "\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link>";
  };
  const auto joint = [](const std::string& name, const std::string& type, const std::string& parent,
                        const std::string& child, const std::string& axis = "0 0 1") {
    return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent + "\"/><child link=\"" +
           child + "\"/><axis xyz=\"" + axis +
           "\"/><limit lower=\"-1\" upper=\"1\" effort=\"5\" velocity=\"2\"/></joint>";
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "a finger of small mass, no inertia, its centre of mass on the axis",
      link("finger", "0.001", "0 0 0.02", "0") + joint("finger_joint", "revolute", "left_hand", "finger"),
      "joint \"finger_joint\" moves link \"finger\", which has no moment of inertia about the joint's axis" },
    { "the same finger off its axis",
      link("finger", "0.001", "0.02 0 0", "0") + joint("finger_joint", "revolute", "left_hand", "finger"), "" },
    { "the same finger with a tip welded to it off the axis",
      link("finger", "0.001", "0 0 0.02", "0") + joint("finger_joint", "revolute", "left_hand", "finger") +
      link("tip", "0.001", "0.01 0 0", "0") + joint("tip_joint", "fixed", "finger", "tip"), "" },
    { "a finger without <inertial>",
      "<link name=\"finger\"/>" + joint("finger_joint", "revolute", "left_hand", "finger"),
      "joint \"finger_joint\" moves link \"finger\", which carries no mass (nor does any link welded to it" },
    { "a finger of zero mass with a massless frame welded to it",
      link("finger", "0", "0 0 0", "0") + joint("finger_joint", "continuous", "left_hand", "finger") +
      "<link name=\"finger_tip\"/>" + joint("finger_tip_joint", "fixed", "finger", "finger_tip"),
      "joint \"finger_joint\" moves link \"finger\", which carries no mass" },
    { "a massless finger carrying a welded pad that has mass",
      "<link name=\"finger\"/>" + joint("finger_joint", "revolute", "left_hand", "finger") +
      link("pad", "0.01", "0.02 0 0", "1e-6") + joint("pad_joint", "fixed", "finger", "pad"), "" },
    { "a slider of zero mass",
      link("slider", "0", "0 0 0", "1e-4") + joint("slide", "prismatic", "chest", "slider"),
      "joint \"slide\" moves link \"slider\", which carries no mass" },
    { "a floating point mass",
      link("ball", "1", "0 0 0", "0") + joint("free", "floating", "chest", "ball"),
      "joint \"free\" moves link \"ball\", which has no moment of inertia about some axis through its centre of mass" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto world = physics::create_world("refuse");
    try
    {
      world->InsertModelUrdf(beforeEnd(sampleRobot(), c.part));
      world->Step(10);
      EXPECT_STREQ(c.refusal, "") << "simulated";
    }
    catch (const common::Exception& e)
    {
      EXPECT_NE(std::string(c.refusal), "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
    world->Fini();
  }
}

namespace
{
// The sample with the first `from` after `within` replaced by `to`.
std::string edited(const std::string& within, const std::string& from, const std::string& to)
{
  std::string text = sampleRobot();
  const std::size_t at = text.find(from, text.find(within));
  if (at == std::string::npos)
    throw std::invalid_argument("no " + from + " after " + within);
  return text.replace(at, from.size(), to);
}

// Why the world refuses the description, or "" when it simulates 300 steps of it.
std::string refusal(const std::string& urdf)
{
  auto world = physics::create_world("cause");
  std::string why;
  try
  {
    world->InsertModelUrdf(urdf);
    world->Step(300);
  }
  catch (const common::Exception& e)
  {
    why = e.what();
  }
  world->Fini();
  return why;
}
}  // namespace

// A mass as urdfdom reads numbers: the classic locale's stream, spaces before
// the number skipped, nothing after it. What urdfdom cannot read, it reports
// and reads as 0, keeping the rest of the inertial: the world refuses it as
// unreadable, naming the link and the attribute, and simulates what urdfdom
// reads, with that mass.
TEST(Inertials, AMassIsReadAsUrdfdomReadsIt)
{
  struct Case
  {
    const char* text;
    double mass;  // as read; 0: unreadable
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "0.5", 0.5 },   { " 0.5", 0.5 }, { "+0.5", 0.5 }, { ".5", 0.5 },   { "5e-1", 0.5 }, { "5E-1", 0.5 },
    { "0.5 ", 0.0 },  { "0.5\t", 0.0 }, { "0,5", 0.0 }, { "0.5.1", 0.0 }, { "0x1p-1", 0.0 }, { "0.5kg", 0.0 },
    { "nan", 0.0 },   { "inf", 0.0 },   { "1e999", 0.0 }, { "", 0.0 },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string("mass \"") + c.text + "\"");
    const std::string urdf =
        edited("<link name=\"left_foot\"", "<mass value=\"1.2\"/>", std::string("<mass value=\"") + c.text + "\"/>");
    const urdf::ModelInterfaceSharedPtr byUrdfdom = urdf::parseURDF(urdf);
    ASSERT_TRUE(byUrdfdom);
    EXPECT_EQ(byUrdfdom->getLink("left_foot")->inertial->mass, c.mass);
    auto world = physics::create_world("mass");
    try
    {
      const physics::ModelPtr model = world->InsertModelUrdf(urdf);
      EXPECT_NE(c.mass, 0.0) << "simulated";
      EXPECT_EQ(model->GetLink("left_foot")->GetMass(), c.mass);
    }
    catch (const common::Exception& e)
    {
      EXPECT_EQ(c.mass, 0.0) << e.what();
      // A tab quoted as \t: the refusal is one line.
      EXPECT_NE(std::string(e.what()).find(std::string("link \"left_foot\" has an <inertial> whose <mass> value \"") +
                                           tamo_description_check::printable(c.text) + "\" is unreadable"),
                std::string::npos)
          << e.what();
    }
    world->Fini();
  }
}

// A space after a moment or a mass, as a hand edit leaves one: urdfdom
// cannot read the number and drops the rest of the inertial, so the world
// refuses it, naming the link, the attribute and "unreadable" (before, a
// moment was simulated as 0 and a mass was refused as none). A space after
// an origin's numbers is one that urdfdom reads: simulated as written.
TEST(Inertials, TrailingSpacesAreRefusedWhereUrdfdomCannotReadThem)
{
  struct Case
  {
    const char* within;
    const char* from;
    const char* to;
    const char* refusal;  // "": simulated as without the slip
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "<link name=\"left_hand\"", "ixx=\"0.000333333\"", "ixx=\"0.000333333 \"",
      "link \"left_hand\" has an <inertial> whose <inertia> ixx \"0.000333333 \" is unreadable" },
    { "<link name=\"chest\"", "iyy=\"0.33125\"", "iyy=\"0.33125 \"",
      "link \"chest\" has an <inertial> whose <inertia> iyy \"0.33125 \" is unreadable" },
    { "<link name=\"left_foot\"", "<mass value=\"1.2\"/>", "<mass value=\"1.2 \"/>",
      "link \"left_foot\" has an <inertial> whose <mass> value \"1.2 \" is unreadable" },
    { "<link name=\"right_hand\"", "<origin xyz=\"0.08 0 0\"", "<origin xyz=\"0.08 0 0\t\"",
      "link \"right_hand\" has an <inertial> whose <origin> xyz \"0.08 0 0\\t\" is unreadable" },
    { "<link name=\"right_hand\"", "<origin xyz=\"0.08 0 0\"", "<origin xyz=\"0.08 0 0 \"", "" },
    { "<link name=\"right_hand\"", "<origin xyz=\"0.08 0 0\"", "<origin xyz=\"0.08  0 0\"", "" },
  };
  // clang-format on
  const Loaded plain(sampleRobot());
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.within) + ": " + c.to);
    const std::string urdf = edited(c.within, c.from, c.to);
    if (*c.refusal == '\0')
    {
      const Loaded slipped(urdf);
      for (const char* joint : { "left_wrist_roll", "right_wrist_pitch", "torso_pitch" })
        EXPECT_DOUBLE_EQ(slipped.angle(joint), plain.angle(joint)) << joint;
      continue;
    }
    const std::string why = refusal(urdf);
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
  }
}

// Shapes that robot descriptions take and the engine simulates, though each
// was refused by a check of one number or one link: a point mass whose only
// moment is a rounding-level product; a frame of a milligram welded to a
// moving body, its own inertia slightly indefinite (the engine gets the
// welded body's, which is sound); a mimic of a joint the description lacks
// (the simulator applies no mimic: a warning naming it); a point mass on its
// joint's axis carrying a link behind a perpendicular joint (turning the
// first joint moves that link, so the engine's articulated inertia about it
// is not singular).
TEST(RealDescriptions, ShapesTheEngineSimulatesAreSimulated)
{
  struct Case
  {
    const char* what;
    std::string part;  // added to the sample robot
    std::string warning;
  };
  const auto inertial = [](const std::string& mass, const std::string& com, const std::string& moments) {
    return "<inertial><origin xyz=\"" + com + "\"/><mass value=\"" + mass + "\"/><inertia " + moments + "/></inertial>";
  };
  const std::string zero = "ixx=\"0\" iyy=\"0\" izz=\"0\" ixy=\"0\" ixz=\"0\" iyz=\"0\"";
  const auto joint = [](const std::string& name, const std::string& type, const std::string& parent,
                        const std::string& child, const std::string& inside) {
    return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent + "\"/><child link=\"" +
           child + "\"/>" + inside + "</joint>";
  };
  const std::string limit = "<limit lower=\"-1\" upper=\"1\" effort=\"5\" velocity=\"2\"/>";
  // clang-format off
  const std::vector<Case> cases = {
    { "a point mass with a rounding-level product of inertia",
      "<link name=\"payload\">" + inertial("1.34", "0.05 0 0", "ixx=\"0\" iyy=\"0\" izz=\"0\" ixy=\"0\" ixz=\"2.40741e-35\" iyz=\"0\"") + "</link>" +
      joint("payload_joint", "revolute", "left_hand", "payload", "<axis xyz=\"0 0 1\"/>" + limit), "" },
    { "an antenna of a milligram, slightly indefinite, welded to the chest",
      "<link name=\"antenna\">" + inertial("1e-6", "0 0 0.02", "ixx=\"1e-9\" iyy=\"1e-9\" izz=\"1e-9\" ixy=\"3.6e-8\" ixz=\"0\" iyz=\"0\"") + "</link>" +
      joint("antenna_joint", "fixed", "chest", "antenna", "<origin xyz=\"0 0.1 0.4\"/>"), "" },
    { "a mimic of a joint the description lacks",
      "<link name=\"tip\">" + inertial("0.01", "0.02 0 0", "ixx=\"1e-6\" iyy=\"1e-6\" izz=\"1e-6\" ixy=\"0\" ixz=\"0\" iyz=\"0\"") + "</link>" +
      joint("tip_joint", "revolute", "left_hand", "tip", "<axis xyz=\"0 0 1\"/>" + limit + "<mimic joint=\"tip_joint_0\" multiplier=\"2\"/>"),
      "[gazebo] robot description \"tamo\": joint \"tip_joint\" has a <mimic> of joint \"tip_joint_0\", which the simulator "
      "does not apply: it moves on its own (the description has no joint of that name)\n" },
    { "a point mass on its joint's axis carrying a link behind a perpendicular joint",
      "<link name=\"knuckle\">" + inertial("0.01", "0 0 0", zero) + "</link>" +
      joint("knuckle_yaw", "revolute", "left_hand", "knuckle", "<origin xyz=\"0.1 0 0\"/><axis xyz=\"0 0 1\"/>" + limit) +
      "<link name=\"finger\">" + inertial("0.02", "0 0 0", "ixx=\"2e-6\" iyy=\"2e-6\" izz=\"2e-6\" ixy=\"0\" ixz=\"0\" iyz=\"0\"") + "</link>" +
      joint("knuckle_roll", "revolute", "knuckle", "finger", "<origin xyz=\"0.03 0 0\"/><axis xyz=\"1 0 0\"/>" + limit), "" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string urdf = beforeEnd(sampleRobot(), c.part);
    const std::string why = refusal(urdf);
    EXPECT_EQ(why, "");
    if (!why.empty())
      continue;
    const Loaded loaded(urdf);
    EXPECT_EQ(loaded.said, c.warning);
  }
}

// Each refusal gives its own cause: urdfdom's, for what urdfdom refuses
// (limits only when a limit is missing); an ill-conditioned inertia, a moment
// 1e10 times the others', as such; an unreadable mass as unreadable.
TEST(RealDescriptions, EveryRefusalNamesItsOwnCause)
{
  struct Case
  {
    const char* what;
    std::string urdf;
    const char* cause;
    const char* notSaid;
  };
  const char* roll = "<joint name=\"torso_roll\"";
  // clang-format off
  const std::vector<Case> cases = {
    { "an axis of two numbers", edited(roll, "<axis xyz=\"1 0 0\"/>", "<axis xyz=\"1 0\"/>"),
      "urdfdom refused it: Malformed axis element for joint [torso_roll]: Parser found 2 elements but 3 expected", "limit" },
    { "a type's typo", edited(roll, "type=\"revolute\"", "type=\"revolut\""),
      "urdfdom refused it: Joint [torso_roll] has no known type [revolut]", "limit" },
    { "a link named twice", edited("<link name=\"chest\"", "<link name=\"chest\"", "<link name=\"chest\"/><link name=\"chest\""),
      "urdfdom refused it: link 'chest' is not unique", "limit" },
    { "a child's typo", edited(roll, "<child link=\"torso_roll_link\"", "<child link=\"torso_rol_link\""),
      "urdfdom refused it: Failed to build tree: child link [torso_rol_link] of joint [torso_roll] not found", "limit" },
    { "a NaN in an origin", edited(roll, "<origin xyz=\"0 0 0.12\"", "<origin xyz=\"0 nan 0.12\""),
      "urdfdom refused it: Unable to parse component [nan] to a double (while parsing a vector value); Malformed "
      "parent origin element for joint [torso_roll]", "limit" },
    { "a revolute joint without <limit>", edited(roll, "<limit", "<limits"),
      "urdfdom refused it: Joint [torso_roll] is of type REVOLUTE but it does not specify limits", "see its message" },
    { "a moment 1e10 times the others", edited("<link name=\"left_wrist_roll_link\"", "izz=\"8.33333e-05\"", "izz=\"8.33333e05\""),
      "joint \"left_wrist_roll\" moves link \"left_wrist_roll_link\", whose inertia is ill-conditioned: its moment about "
      "the joint's axis (", "no moment" },
    { "an unreadable mass", edited("<link name=\"left_wrist_roll_link\"", "<mass value=\"0.2\"/>", "<mass value=\"0.2 \"/>"),
      "link \"left_wrist_roll_link\" has an <inertial> whose <mass> value \"0.2 \" is unreadable", "no mass" },
    // A raw CR LF inside a value, as public descriptions have them: quoted escaped, on one line.
    { "a CR LF after a mass", edited("<link name=\"left_wrist_roll_link\"", "<mass value=\"0.2\"/>", "<mass value=\"0.2\r\n\"/>"),
      "link \"left_wrist_roll_link\" has an <inertial> whose <mass> value \"0.2\\r\\n\" is unreadable", "no mass" },
    { "a CR LF after an origin", edited(roll, "<origin xyz=\"0 0 0.12\"", "<origin xyz=\"0 0 0.12\r\n\""),
      "urdfdom refused it: Unable to parse component [0.12\\r\\n] to a double (while parsing a vector value); "
      "Malformed parent origin element for joint [torso_roll]", "limit" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string why = refusal(c.urdf);
    EXPECT_NE(why.find(std::string("robot description \"tamo\" cannot be simulated: ") + c.cause), std::string::npos)
        << why;
    EXPECT_EQ(why.find(c.notSaid), std::string::npos) << why;
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << why;
  }
}

// urdfdom hands some of a description's text to its logger as a printf
// format, where a '%' is a conversion ("%n" writes through a stray pointer:
// the process died). A '%' never gets there: a description that urdfdom
// refuses is refused with urdfdom's reason, each '%' shown as '?'; one that
// urdfdom reads is checked as any other, and one with a '%' where urdfdom
// says nothing (a comment, a mesh's escaped file name) is simulated.
TEST(RealDescriptions, APercentSignNeverReachesAFormat)
{
  struct Case
  {
    const char* what;
    std::string urdf;
    const char* refusal;  // "": simulated
  };
  // clang-format off
  const std::vector<Case> cases = {
    { "conversions in a joint's origin",
      edited("<joint name=\"torso_roll\"", "<origin xyz=\"0 0 0.12\"", "<origin xyz=\"0 %n%s%n 0.12\""),
      "urdfdom refused it: Unable to parse component [?n?s?n] to a double (while parsing a vector value)" },
    { "conversions in an inertial's origin",
      edited("<link name=\"right_hand\"", "<origin xyz=\"0.08 0 0\"", "<origin xyz=\"0.08 %n%n 0\""),
      "link \"right_hand\" has an <inertial> whose <origin> xyz \"0.08 %n%n 0\" is unreadable" },
    { "a comment and a mesh's escaped file name",
      withGeometry(beforeEnd(sampleRobot(), "<!-- 100% of the masses as measured -->"),
                   "<visual><geometry><mesh filename=\"package://tamo_meshes/left%20hand.stl\"/></geometry></visual>"),
      "" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string why = refusal(c.urdf);
    if (*c.refusal == '\0')
      EXPECT_EQ(why, "");
    else
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
  }
}
