// Robot descriptions in the shapes robot makers and CAD exporters write them:
// meshes the world never reads, frames welded to the robot without mass, and
// numbers the physics engine cannot take, refused naming the joint or link.
#include <gazebo/common/common.hh>
#include <gazebo/physics/physics.hh>
#include <gazebo/sensors/sensors.hh>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <iostream>
#include <sstream>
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
