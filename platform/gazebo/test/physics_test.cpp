// The simulator stand-in's physics and sensors on small robot descriptions.
#include <gazebo/common/common.hh>
#include <gazebo/physics/physics.hh>
#include <gazebo/sensors/sensors.hh>

#include <test_support/description_slips.h>
#include <test_support/nested_elements.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace gazebo;

namespace
{
const double g = 9.81;

std::string inertial(double mass, double z = 0.0, double i = 1e-4)
{
  return "<inertial><origin xyz=\"0 0 " + std::to_string(z) + "\"/><mass value=\"" + std::to_string(mass) +
         "\"/><inertia ixx=\"" + std::to_string(i) + "\" iyy=\"" + std::to_string(i) + "\" izz=\"" + std::to_string(i) +
         "\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial>";
}

// A base fixed to the world and one revolute joint "hinge" about y carrying
// "bob"; `bobInertial` places its mass, `limit` is the joint's <limit>.
std::string hingeRobot(const std::string& bobInertial, const std::string& limit, const std::string& extra = "",
                       const std::string& jointOrigin = "")
{
  return "<robot name=\"rig\">"
         "<link name=\"base\">" +
         inertial(5.0) +
         "</link>"
         "<link name=\"bob\">" +
         bobInertial +
         "</link>"
         "<joint name=\"hinge\" type=\"revolute\"><parent link=\"base\"/><child link=\"bob\"/>" +
         jointOrigin + "<axis xyz=\"0 1 0\"/>" + limit + "</joint>" + extra + "</robot>";
}

const std::string wideLimit = "<limit lower=\"-100\" upper=\"100\" effort=\"1000\" velocity=\"100\"/>";

struct Rig
{
  explicit Rig(const std::string& urdf, double stepSeconds = 0.001)
  {
    world = physics::create_world("test");
    world->GetPhysicsEngine()->SetMaxStepSize(stepSeconds);
    model = world->InsertModelUrdf(urdf);
    hinge = model->GetJoint("hinge");
  }
  ~Rig() { world->Fini(); }
  physics::WorldPtr world;
  physics::ModelPtr model;
  physics::JointPtr hinge;
};

// Runs `perStep` in every world-update-begin of the next `steps` steps.
void stepWith(Rig& rig, unsigned steps, const std::function<void()>& perStep)
{
  auto connection = event::Events::ConnectWorldUpdateBegin([&](const common::UpdateInfo&) { perStep(); });
  rig.world->Step(steps);
  event::Events::DisconnectWorldUpdateBegin(connection);
}
}  // namespace

TEST(Physics, PendulumFollowsItsAnalyticPeriod)
{
  const double length = 1.0, mass = 2.0, ic = 1e-4;
  Rig rig(hingeRobot(inertial(mass, -length, ic), wideLimit));
  ASSERT_TRUE(rig.hinge);
  rig.hinge->SetPosition(0, 0.05);
  const double period = 2 * M_PI * std::sqrt((mass * length * length + ic) / (mass * g * length));

  // Upward zero crossings of the angle, interpolated within the step.
  std::vector<double> crossings;
  double previous = rig.hinge->GetAngle(0).Radian();
  for (int i = 0; i < 7000 && crossings.size() < 3; ++i)
  {
    rig.world->Step();
    const double angle = rig.hinge->GetAngle(0).Radian();
    if (previous < 0.0 && angle >= 0.0)
    {
      const double t = rig.world->GetSimTime().Double();
      crossings.push_back(t - 0.001 * angle / (angle - previous));
    }
    previous = angle;
  }
  ASSERT_EQ(crossings.size(), 3u);
  const double measured = (crossings[2] - crossings[0]) / 2.0;
  EXPECT_NEAR(measured, period, 0.01 * period);
}

TEST(Physics, ConstantTorqueAcceleratesAsTorqueOverInertia)
{
  const double iyy = 0.02, torque = 0.5;
  Rig rig(hingeRobot(inertial(1.0, 0.0, iyy), wideLimit));
  stepWith(rig, 200, [&] { rig.hinge->SetForce(0, torque); });
  const double t = 200 * 0.001;
  EXPECT_NEAR(rig.hinge->GetVelocity(0), torque / iyy * t, 1e-6 * torque / iyy * t);
  EXPECT_NEAR(rig.world->GetSimTime().Double(), t, 1e-12);
  EXPECT_EQ(rig.world->GetIterations(), 200u);
}

TEST(Physics, ForcesAccumulateWithinAStepAndClearAfterIt)
{
  const double iyy = 0.02;
  Rig rig(hingeRobot(inertial(1.0, 0.0, iyy), "<limit lower=\"-100\" upper=\"100\" effort=\"5\" velocity=\"100\"/>"));
  EXPECT_DOUBLE_EQ(rig.hinge->GetEffortLimit(0), 5.0);

  double seen = 0.0;
  stepWith(rig, 1, [&] {
    rig.hinge->SetForce(0, 1.0);
    rig.hinge->SetForce(0, 1.5);
    seen = rig.hinge->GetForce(0);
  });
  EXPECT_DOUBLE_EQ(seen, 2.5);
  EXPECT_DOUBLE_EQ(rig.hinge->GetForce(0), 0.0);
  EXPECT_NEAR(rig.hinge->GetVelocity(0), 2.5 / iyy * 0.001, 1e-9);

  // No force on the next step: the velocity stays.
  const double v = rig.hinge->GetVelocity(0);
  rig.world->Step();
  EXPECT_NEAR(rig.hinge->GetVelocity(0), v, 1e-9);

  // The effort limit clamps the total, in both directions.
  const double before = rig.hinge->GetVelocity(0);
  stepWith(rig, 1, [&] { rig.hinge->SetForce(0, -8.0); });
  EXPECT_NEAR(rig.hinge->GetVelocity(0) - before, -5.0 / iyy * 0.001, 1e-9);

  // A negative limit removes the clamp; SetEffortLimit is what the bridge uses.
  rig.hinge->SetEffortLimit(0, 10000.0);
  const double before2 = rig.hinge->GetVelocity(0);
  stepWith(rig, 1, [&] { rig.hinge->SetForce(0, 8.0); });
  EXPECT_NEAR(rig.hinge->GetVelocity(0) - before2, 8.0 / iyy * 0.001, 1e-9);
}

TEST(Physics, PositionLimitsHold)
{
  Rig rig(hingeRobot(inertial(1.0, 0.0, 0.02), "<limit lower=\"-0.2\" upper=\"0.3\" effort=\"100\" velocity=\"10\"/>"));
  stepWith(rig, 1000, [&] { rig.hinge->SetForce(0, 10.0); });
  EXPECT_LE(rig.hinge->GetAngle(0).Radian(), 0.3 + 1e-3);
  EXPECT_NEAR(rig.hinge->GetUpperLimit(0).Radian(), 0.3, 1e-12);
  EXPECT_NEAR(rig.hinge->GetLowerLimit(0).Radian(), -0.2, 1e-12);
}

TEST(Physics, ModelNamesLinksJointsAndResets)
{
  Rig rig(hingeRobot(inertial(1.0, -0.5), wideLimit, "", "<dynamics damping=\"0.7\"/>"));
  EXPECT_EQ(rig.model->GetName(), "rig");
  EXPECT_TRUE(rig.model->IsStatic());
  for (const std::string name : { "bob", "rig::bob" })
  {
    physics::LinkPtr link = rig.model->GetLink(name);
    ASSERT_TRUE(link) << name;
    EXPECT_EQ(link->GetName(), "bob");
    EXPECT_EQ(link->GetScopedName(), "rig::bob");
  }
  EXPECT_FALSE(rig.model->GetLink("other::bob"));
  EXPECT_FALSE(rig.model->GetLink("nothing"));
  EXPECT_EQ(rig.model->GetLink()->GetName(), "base");
  ASSERT_EQ(rig.model->GetJoints().size(), 1u);
  EXPECT_EQ(rig.model->GetJoints()[0]->GetName(), "hinge");
  EXPECT_EQ(rig.hinge->GetAngleCount(), 1u);
  EXPECT_DOUBLE_EQ(rig.hinge->GetDamping(0), 0.7);
  EXPECT_EQ(rig.hinge->GetParent()->GetName(), "base");
  EXPECT_EQ(rig.hinge->GetChild()->GetName(), "bob");
  EXPECT_EQ(rig.hinge->GetWorld(), rig.world);

  rig.hinge->SetPosition(0, 0.4);
  rig.world->Step(100);
  EXPECT_NE(rig.hinge->GetAngle(0).Radian(), 0.4);
  rig.world->Reset();
  EXPECT_EQ(rig.world->GetSimTime(), common::Time::Zero);
  EXPECT_EQ(rig.world->GetIterations(), 0u);
  EXPECT_DOUBLE_EQ(rig.hinge->GetAngle(0).Radian(), 0.0);
  EXPECT_DOUBLE_EQ(rig.hinge->GetVelocity(0), 0.0);
}

TEST(Physics, RootIsHeldUnlessTheDescriptionFreesIt)
{
  struct Case
  {
    const char* what;
    std::string links;
    bool held;
  };
  const std::string body = "<link name=\"body\">" + inertial(1.0) + "</link>";
  const std::vector<Case> cases = {
    { "no world link", body, true },
    { "fixed to world",
      "<link name=\"world\"/>" + body +
          "<joint name=\"anchor\" type=\"fixed\"><parent link=\"world\"/><child link=\"body\"/></joint>",
      true },
    { "floating in world",
      "<link name=\"world\"/>" + body +
          "<joint name=\"free\" type=\"floating\"><parent link=\"world\"/><child link=\"body\"/></joint>",
      false },
  };
  for (const auto& c : cases)
  {
    auto world = physics::create_world("root");
    physics::ModelPtr model = world->InsertModelUrdf("<robot name=\"r\">" + c.links + "</robot>");
    EXPECT_EQ(model->IsStatic(), c.held) << c.what;
    world->Step(100);  // 0.1 s: a free body falls 0.049 m
    const double z = model->GetLink("body")->GetWorldPose().pos.z;
    if (c.held)
      EXPECT_NEAR(z, 0.0, 1e-9) << c.what;
    else
      EXPECT_NEAR(z, -0.5 * g * 0.1 * 0.1, 1e-3) << c.what;
    world->Fini();
  }
}

TEST(Physics, RefusesDescriptionsItCannotSimulate)
{
  struct Case
  {
    const char* what;
    std::string urdf;
    const char* message;
  };
  const std::string nested = test_support::nestedElements(50000);
  const std::string noEffort = "<limit lower=\"-1\" upper=\"1\" velocity=\"1\"/>";
  // 2,000 fingers on the base, and the hinge.
  std::string fingers;
  for (int f = 0; f < 2000; ++f)
    fingers += "<link name=\"f" + std::to_string(f) + "\">" + inertial(0.01, 0.0, 1e-6) + "</link><joint name=\"j" +
               std::to_string(f) + "\" type=\"continuous\"><parent link=\"base\"/><child link=\"f" + std::to_string(f) +
               "\"/></joint>";
  // clang-format off
  const std::vector<Case> cases = {
    { "too deep to parse", hingeRobot(inertial(1.0), wideLimit, nested), "more than 100 levels deep" },
    { "a joint from a link to itself",
      hingeRobot(inertial(1.0), wideLimit, "<joint name=\"self\" type=\"fixed\"><parent link=\"bob\"/>"
                                           "<child link=\"bob\"/></joint>"),
      "joint self (line 1) has link bob as both its parent and its child" },
    // Printed with the limit's effort added, the declaration opens a quote
    // that the comment's first '"' closes: the comment's elements are markup.
    { "a declaration that prints otherwise, a limit without effort",
      "<?xml version='1.0\" encoding=' x='y' ?>\n<!-- \" " + nested + " -->\n" + hingeRobot(inertial(1.0), noEffort),
      "once effort and velocity are added to its <limit> elements (the URDF loader needs both), its printed text is "
      "refused: the robot description has an XML declaration" },
    { "a declaration that reads otherwise when printed, a limit without effort",
      "<?xml version='1\"0' ?>" + hingeRobot(inertial(1.0), noEffort), "its printed text is refused: TinyXML reads it otherwise" },
    { "zero mass", hingeRobot(inertial(0.0), wideLimit), "joint \"hinge\" moves link \"bob\", which carries no mass" },
    { "negative mass", hingeRobot(inertial(-1.0), wideLimit), "link \"bob\" has a negative mass (-1 kg)" },
    { "more degrees of freedom than the world takes", hingeRobot(inertial(1.0), wideLimit, fingers),
      "it has 2001 degrees of freedom; the world takes at most 2000 in one model" },
    { "not XML", "<robot name=\"x\"><link", "it is not XML" },
    { "a centre of mass 1e300 m away", hingeRobot(inertial(1.0, 1e300), wideLimit),
      "link \"bob\" has an <inertial> with a number that is not finite or is beyond 1e9 in magnitude" },
    { "the world alone", "<robot name=\"x\"><link name=\"world\"/></robot>", "it has no link but \"world\"" },
    { "no robot", "<model name=\"x\"/>", "root element is not <robot>" },
    { "revolute without limit", hingeRobot(inertial(1.0), ""), "urdfdom refused it" },
    { "IMU on no link",
      hingeRobot(inertial(1.0), wideLimit,
                 "<gazebo reference=\"nowhere\"><sensor name=\"imu\" type=\"imu\"/></gazebo>"),
      "IMU \"imu\" refers to \"nowhere\"" },
  };
  // clang-format on
  for (const auto& c : cases)
  {
    auto world = physics::create_world("refuse");
    try
    {
      world->InsertModelUrdf(c.urdf);
      ADD_FAILURE() << c.what << ": accepted";
    }
    catch (const common::Exception& e)
    {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(world->GetModelCount(), 0u) << c.what;
  }
}

TEST(Physics, LimitWithoutEffortReportsMinusOne)
{
  Rig rig(hingeRobot(inertial(1.0, 0.0, 0.02), "<limit lower=\"-1\" upper=\"1\" velocity=\"1\"/>"));
  EXPECT_DOUBLE_EQ(rig.hinge->GetEffortLimit(0), -1.0);
  stepWith(rig, 1, [&] { rig.hinge->SetForce(0, 20.0); });  // not clamped
  EXPECT_NEAR(rig.hinge->GetVelocity(0), 20.0 / 0.02 * 0.001, 1e-9);
}

namespace
{
const std::string sensorEntries =
    "<gazebo reference=\"bob\"><sensor name=\"bob_imu\" type=\"imu\"><always_on>true</always_on>"
    "<update_rate>500</update_rate></sensor></gazebo>"
    "<gazebo reference=\"bob\"><sensor name=\"bob_ft\" type=\"force_torque\"><always_on>true</always_on>"
    "</sensor></gazebo>";

template <typename T>
std::shared_ptr<T> sensorNamed(const std::string& name)
{
  return std::dynamic_pointer_cast<T>(sensors::SensorManager::Instance()->GetSensor(name));
}
}  // namespace

TEST(Sensors, ImuAndForceTorqueOnAHangingMass)
{
  const double mass = 3.0;
  // The joint frame is turned 90° about x: the bob hangs along its own y axis.
  Rig rig(hingeRobot(inertial(mass, 0.0), wideLimit, sensorEntries, "<origin rpy=\"1.5707963267948966 0 0\"/>"));
  ASSERT_EQ(sensors::SensorManager::Instance()->GetSensors().size(), 2u);
  auto imu = sensorNamed<sensors::ImuSensor>("bob_imu");
  auto ft = sensorNamed<sensors::ForceTorqueSensor>("bob_ft");
  ASSERT_TRUE(imu);
  ASSERT_TRUE(ft);
  EXPECT_EQ(imu->ParentName(), "rig::bob");
  EXPECT_EQ(ft->ParentName(), "rig::hinge");
  EXPECT_EQ(imu->Type(), "imu");
  EXPECT_TRUE(imu->IsActive());
  EXPECT_TRUE(rig.model->GetLink(imu->ParentName()));

  rig.world->Step(10);
  // At rest: the proper acceleration, up along world z, which is the link's +y;
  // no rotation since load.
  const ignition::math::Vector3d a = imu->LinearAcceleration(false);
  EXPECT_NEAR(a.X(), 0.0, 1e-6);
  EXPECT_NEAR(a.Y(), g, 1e-6);
  EXPECT_NEAR(a.Z(), 0.0, 1e-6);
  EXPECT_NEAR(imu->Orientation().W(), 1.0, 1e-9);
  const math::Quaternion linkRot = rig.model->GetLink("bob")->GetWorldPose().rot;
  const math::Quaternion world = linkRot * math::Quaternion(imu->Orientation());
  EXPECT_TRUE(world == linkRot);
  EXPECT_NEAR(linkRot.x, std::sqrt(0.5), 1e-9);
  // 500 Hz at 1 ms steps: every second step from the first; the last one at 9 ms.
  EXPECT_EQ(imu->LastUpdateTime(), common::Time(0.009));
  EXPECT_EQ(ft->LastUpdateTime(), common::Time(0.010));

  // The joint holds the weight: m g upwards, that is along the child's +y.
  const ignition::math::Vector3d f = ft->Force();
  EXPECT_NEAR(f.X(), 0.0, 1e-6);
  EXPECT_NEAR(f.Y(), mass * g, 1e-6);
  EXPECT_NEAR(f.Z(), 0.0, 1e-6);
  EXPECT_NEAR(ft->Torque().Length(), 0.0, 1e-6);
}

TEST(Sensors, ImuOfARotatingLinkReadsItsAngularVelocity)
{
  Rig rig(hingeRobot(inertial(1.0, 0.0), wideLimit, sensorEntries));
  rig.world->GetPhysicsEngine()->SetGravity(math::Vector3(0, 0, 0));
  auto imu = sensorNamed<sensors::ImuSensor>("bob_imu");
  ASSERT_TRUE(imu);
  rig.hinge->SetVelocity(0, 2.0);
  rig.world->Step(249);  // the 500 Hz IMU reads on odd steps
  const ignition::math::Vector3d w = imu->AngularVelocity(false);
  EXPECT_NEAR(w.X(), 0.0, 1e-9);
  EXPECT_NEAR(w.Y(), 2.0, 1e-9);
  EXPECT_NEAR(w.Z(), 0.0, 1e-9);
  // Turned by 0.498 rad about y since load; the reference (identity here)
  // times the reading is the link's orientation.
  const math::Quaternion q(imu->Orientation());
  EXPECT_NEAR(q.GetAsEuler().y, 0.498, 1e-9);
  EXPECT_TRUE(rig.model->GetLink("bob")->GetWorldPose().rot == q);
}

TEST(Sensors, InactiveSensorsWaitForSetActive)
{
  Rig rig(hingeRobot(inertial(1.0, 0.0), wideLimit,
                     "<gazebo reference=\"bob\"><sensor name=\"quiet\" type=\"imu\"/></gazebo>"));
  auto imu = sensorNamed<sensors::ImuSensor>("quiet");
  ASSERT_TRUE(imu);
  rig.world->Step(3);
  EXPECT_EQ(imu->LastUpdateTime(), common::Time::Zero);
  imu->SetActive(true);
  rig.world->Step(1);
  EXPECT_EQ(imu->LastUpdateTime(), common::Time(0.004));
  rig.world->Fini();
  EXPECT_TRUE(sensors::SensorManager::Instance()->GetSensors().empty());
}

// A slip in a moment (the elbow's 0.00244317 kg·m² written 000244317) makes
// the arm hanging from its base diverge under gravity within its first
// second. The step that leaves the bounds that no robot reaches (1e9 m or
// rad, 1e6 m/s or rad/s) throws, naming the joint, the step, the simulated
// time and the links to look at, the slipped one first; the callbacks and
// the sensors never see that state (the engine aborted on it a few hundred
// steps later), and the world steps no further.
TEST(Physics, ADivergingStateStopsTheWorldByNameBeforeAnyoneSeesIt)
{
  std::ifstream in(ROBOTS_DIR "/arm7.urdf");
  std::stringstream text;
  text << in.rdbuf();
  std::string arm = test_support::slipped(text.str(), "elbow_link", "izz", test_support::Slip::DroppedPoint);
  arm.insert(arm.rfind("</robot>"),
             "<gazebo reference=\"flange_link\"><sensor name=\"flange_imu\" type=\"imu\">"
             "<always_on>true</always_on></sensor></gazebo>");
  auto world = physics::create_world("slip");
  const physics::ModelPtr model = world->InsertModelUrdf(arm);
  auto imu = sensorNamed<sensors::ImuSensor>("flange_imu");
  ASSERT_TRUE(imu);

  bool finite = true;
  double fastest = 0.0, farthest = 0.0;
  const auto readSensor = [&] {
    const ignition::math::Vector3d a = imu->LinearAcceleration(false), w = imu->AngularVelocity(false);
    finite = finite && std::isfinite(a.Length()) && std::isfinite(w.Length());
  };
  // What a model plug-in reads in every step.
  auto connection = event::Events::ConnectWorldUpdateBegin([&](const common::UpdateInfo&) {
    for (const auto& joint : model->GetJoints())
      if (joint->GetAngleCount() > 0)
      {
        const double q = joint->GetAngle(0).Radian(), v = joint->GetVelocity(0);
        finite = finite && std::isfinite(q) && std::isfinite(v);
        fastest = std::max(fastest, std::abs(v));
        farthest = std::max(farthest, std::abs(q));
      }
    readSensor();
  });
  std::string said;
  try
  {
    world->Step(3000);
  }
  catch (const common::Exception& e)
  {
    said = e.what();
  }
  readSensor();  // the last reading, once it stopped
  event::Events::DisconnectWorldUpdateBegin(connection);
  const uint64_t steps = world->GetIterations();
  EXPECT_LT(steps, 3000u);
  EXPECT_NE(
      said.find("the simulation diverged at step " + std::to_string(steps) + " (" + std::to_string(steps / 1000) + "."),
      std::string::npos)
      << said;
  EXPECT_NE(said.find("\" moves at "), std::string::npos) << said;
  EXPECT_NE(said.find("rad/s, beyond the 1e+06 rad/s that no robot reaches; look at the <inertial> values (mass, "
                      "centre of mass, inertia) of the links it moves, the most unusual first: link \"elbow_link\""),
            std::string::npos)
      << said;
  EXPECT_TRUE(finite);
  EXPECT_LE(fastest, 1e6);
  EXPECT_LE(farthest, 1e9);

  EXPECT_THROW(world->Step(), common::Exception);
  EXPECT_EQ(world->GetIterations(), steps);
  world->Fini();
}

// A joint that diverges while a plug-in drives it: the line names the drive
// as used (the position controller recorded for the joint, or the forces set
// on it in that step, and the effort limit that clamps them) before the
// links to look at. A joint nothing drives in that step, without a recorded
// controller, keeps the line that names the links alone.
TEST(Physics, ADivergingDrivenJointIsNamedWithWhatDrivesIt)
{
  enum Force
  {
    None,        // the joint is thrown beyond the speed bound
    EveryStep,   // 1e12 in every step until it diverges
    EarlierOnly  // a force in the step before, then thrown
  };
  struct Case
  {
    const char* what;
    const char* effort;  // the <limit>'s effort attribute, if any
    bool controller;     // a position controller recorded for the joint
    Force force;
    double effortLimit;  // set before stepping; NaN: as described
    std::string drive;   // between the bound and the <inertial> advice
  };
  const double described = std::nan("");
  const std::string recorded = "; a plug-in drives it through a position controller with Kp 40000, Kd 0.8, Ki 1e-08, ";
  const std::string also = ": look at those, and at the";
  // clang-format off
  const std::vector<Case> cases = {
    { "a recorded controller, its limit raised", " effort=\"1000\"", true,  EveryStep, 1e12,
      recorded + "within an effort limit of 1e+12 (as used, from its <limit effort> and controller_gains)" + also },
    { "a recorded controller, no limit",         "",                 true,  EveryStep, described,
      recorded + "without an effort limit (as used, from its <limit effort> and controller_gains)" + also },
    { "a recorded controller, no force then",    " effort=\"1000\"", true,  None,      described,
      recorded + "within an effort limit of 1000 (as used, from its <limit effort> and controller_gains)" + also },
    { "efforts within a limit",                  " effort=\"1e12\"", false, EveryStep, described,
      "; a plug-in drives it with efforts within an effort limit of 1e+12 (as used, from its <limit effort>)" + also },
    { "efforts without a limit",                 "",                 false, EveryStep, described,
      "; a plug-in drives it with efforts without an effort limit" + also },
    { "nothing drives it",                       " effort=\"1000\"", false, None,      described, "; look at the" },
    { "forced in the step before only",          " effort=\"1000\"", false, EarlierOnly, described, "; look at the" },
  };
  // clang-format on
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Rig rig(hingeRobot(inertial(1.0),
                       std::string("<limit lower=\"-1e8\" upper=\"1e8\"") + c.effort + " velocity=\"100\"/>"));
    if (!std::isnan(c.effortLimit))
      rig.hinge->SetEffortLimit(0, c.effortLimit);
    if (c.controller)
      rig.model->GetJointController()->SetPositionPID(rig.hinge->GetScopedName(),
                                                      common::PID(40000, 1e-8, 0.8, 0, 0, 1e12, -1e12));
    std::string said;
    try
    {
      if (c.force == EarlierOnly)
        stepWith(rig, 1, [&] { rig.hinge->SetForce(0, 1.0); });
      if (c.force == EveryStep)
        stepWith(rig, 10, [&] { rig.hinge->SetForce(0, 1e12); });
      else
      {
        rig.hinge->SetVelocity(0, 2e6);
        rig.world->Step();
      }
    }
    catch (const common::Exception& e)
    {
      said = e.what();
    }
    EXPECT_NE(said.find("joint \"hinge\" moves at "), std::string::npos) << said;
    EXPECT_NE(said.find("rad/s that no robot reaches" + c.drive +
                        " <inertial> values (mass, centre of mass, inertia) of the links it moves, the most unusual "
                        "first: link \"bob\""),
              std::string::npos)
        << said;
  }
}

// The joint controller records position controllers under the joints'
// scoped names, as the real one keys them; another name is no joint of the
// model and is not recorded.
TEST(Physics, TheJointControllerRecordsPositionControllersByScopedName)
{
  Rig rig(hingeRobot(inertial(1.0), wideLimit));
  const physics::JointControllerPtr controller = rig.model->GetJointController();
  EXPECT_EQ(controller, rig.model->GetJointController());
  EXPECT_EQ(rig.hinge->GetScopedName(), "rig::hinge");
  for (const std::string name : { "hinge", "other::hinge", "rig::bob" })
    controller->SetPositionPID(name, common::PID(1, 0, 0));
  EXPECT_TRUE(controller->GetPositionPIDs().empty());
  controller->SetPositionPID("rig::hinge", common::PID(1, 0, 0));
  controller->SetPositionPID("rig::hinge", common::PID(2, 3, 4));
  const auto pids = controller->GetPositionPIDs();
  ASSERT_EQ(pids.size(), 1u);
  ASSERT_EQ(pids.begin()->first, "rig::hinge");
  EXPECT_EQ(pids.begin()->second.GetPGain(), 2.0);
  EXPECT_EQ(pids.begin()->second.GetIGain(), 3.0);
  EXPECT_EQ(pids.begin()->second.GetDGain(), 4.0);
}

TEST(Plugins, MissingLibraryIsReportedByName)
{
  Rig rig(hingeRobot(inertial(1.0), wideLimit,
                     "<gazebo><plugin name=\"bridge\" filename=\"libno_such_plugin_here.so\">"
                     "<updateRateHz>500</updateRateHz></plugin></gazebo>"));
  const auto& entries = rig.model->GetPluginEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "bridge");
  ASSERT_TRUE(entries[0].sdf->HasElement("updateRateHz"));
  EXPECT_DOUBLE_EQ(entries[0].sdf->Get<double>("updateRateHz"), 500.0);
  try
  {
    rig.model->LoadPlugins();
    ADD_FAILURE() << "loaded a library that does not exist";
  }
  catch (const common::Exception& e)
  {
    const std::string text = e.what();
    EXPECT_NE(text.find("\"libno_such_plugin_here.so\" was not found"), std::string::npos) << text;
    EXPECT_NE(text.find("\"bridge\""), std::string::npos) << text;
  }
}

TEST(SampleRobot, LoadsWithItsSensorsAndBridgeEntry)
{
  std::ifstream in(SAMPLE_ROBOT_URDF);
  std::stringstream text;
  text << in.rdbuf();
  auto world = physics::create_world("sample");
  physics::ModelPtr model = world->InsertModelUrdf(text.str());
  EXPECT_EQ(model->GetJoints().size(), 10u);
  for (const auto& joint : model->GetJoints())
  {
    EXPECT_EQ(joint->GetAngleCount(), 1u) << joint->GetName();
    EXPECT_GT(joint->GetEffortLimit(0), 0.0) << joint->GetName();
    EXPECT_GT(joint->GetDamping(0), 0.0) << joint->GetName();
  }
  for (const auto& link : model->GetLinks())
    EXPECT_NE(link->GetMass(), 1.0) << link->GetName() << " has the engine's default mass";
  auto imu = sensorNamed<sensors::ImuSensor>("pelvis_imu");
  auto ft = sensorNamed<sensors::ForceTorqueSensor>("left_foot_ft");
  ASSERT_TRUE(imu);
  ASSERT_TRUE(ft);
  EXPECT_EQ(ft->ParentName(), "tamo::left_ankle_roll");
  ASSERT_EQ(model->GetPluginEntries().size(), 1u);
  EXPECT_EQ(model->GetPluginEntries()[0].filename, "libtamo_gazebo.so");
  EXPECT_GT(model->GetPluginEntries()[0].sdf->Get<double>("updateRateHz"), 0.0);

  // Held up by its root, the robot's feet hang: the sensor reads the foot's weight.
  ft->SetActive(true);
  world->Step(2000);
  EXPECT_NEAR(ft->Force().Length(), model->GetLink("left_foot")->GetMass() * g, 0.05);
  world->Fini();
}
