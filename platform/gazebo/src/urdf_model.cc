// Loading a robot description (URDF) into a world: urdfdom reads it, the
// simulation check refuses what the physics engine cannot take, and the
// engine's skeleton is built from it here (its joints, and its links' masses
// and inertias; no geometry), plus what urdfdom does not read (the `gazebo`
// sensor and plug-in entries).
#include "internals.hh"

#include <gazebo/common/Exception.hh>
#include <gazebo/sensors/sensors.hh>

#include <tamo_description_check/DescriptionCheck.h>
#include <tamo_description_check/SimulationCheck.h>

#include <dart/dynamics/FreeJoint.hpp>
#include <dart/dynamics/PlanarJoint.hpp>
#include <dart/dynamics/PrismaticJoint.hpp>
#include <dart/dynamics/RevoluteJoint.hpp>
#include <dart/dynamics/WeldJoint.hpp>

#include <urdf_parser/urdf_parser.h>

#include <console_bridge/console.h>

#include <tinyxml.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace gazebo
{
namespace physics
{
namespace
{
// Most degrees of freedom of one model. The engine keeps dense matrices of
// their square and makes them anew for every body it adds: the build of a
// model grows with the cube of its degrees of freedom (a chain of 1,000
// revolute joints takes 2 s, 2,000 degrees of freedom 90 s), and its memory
// with the square (half a gigabyte at 2,000).
constexpr std::size_t kMaxDegreesOfFreedom = 2000;

struct JointExtras
{
  double effort = -1.0;
  double velocity = -1.0;
};

struct SensorEntry
{
  std::string reference;
  std::string name;
  std::string type;
  double updateRate = 0.0;
  bool alwaysOn = false;
  ignition::math::Pose3d pose;
};

bool parseDouble(const char* text, double& value)
{
  if (!text)
    return false;
  std::istringstream in(text);
  in >> value;
  return !in.fail() && std::isfinite(value);
}

std::string childText(const TiXmlElement* parent, const char* name)
{
  const TiXmlElement* e = parent->FirstChildElement(name);
  return e && e->GetText() ? std::string(e->GetText()) : std::string();
}

// A plug-in's XML as an SDF element: attributes and text kept as strings,
// which sdf::Element::Get<T> converts on request.
sdf::ElementPtr toSdf(const TiXmlElement* x)
{
  auto e = std::make_shared<sdf::Element>();
  e->SetName(x->Value());
  for (const TiXmlAttribute* a = x->FirstAttribute(); a; a = a->Next())
  {
    e->AddAttribute(a->Name(), "string", "", false);
    e->GetAttribute(a->Name())->SetFromString(a->Value());
  }
  if (x->GetText())
    e->AddValue("string", x->GetText(), false);
  for (const TiXmlElement* c = x->FirstChildElement(); c; c = c->NextSiblingElement())
  {
    sdf::ElementPtr child = toSdf(c);
    child->SetParent(e);
    e->InsertElement(child);
  }
  return e;
}

// One line, whatever the description's names and values hold.
[[noreturn]] void refuse(const std::string& model, const std::string& why)
{
  throw common::Exception(tamo_description_check::printable(
      "robot description" + (model.empty() ? std::string() : " \"" + model + "\"") + " cannot be simulated: " + why));
}

std::string printed(const TiXmlDocument& doc)
{
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.CStr();
}

// The text that urdfdom reads: the description, with effort
// and velocity added to every joint's <limit> that lacks them (urdfdom
// needs both; the values it is given are not used, effort and velocity limits
// are ours). Adding them prints the document, and TinyXML may read the
// printed text otherwise than the document it came from (a declaration's
// value printed in other quotes swallows what follows it): so the printed
// text must pass the description check and read back as that document.
std::string withLimitDefaults(const TiXmlDocument& parsed, const std::string& urdfText, const std::string& model)
{
  TiXmlDocument doc(parsed);
  bool changed = false;
  for (TiXmlElement* j = doc.RootElement()->FirstChildElement("joint"); j; j = j->NextSiblingElement("joint"))
    if (TiXmlElement* limit = j->FirstChildElement("limit"))
      for (const char* attr : { "effort", "velocity" })
        if (!limit->Attribute(attr))
        {
          limit->SetAttribute(attr, "0");
          changed = true;
        }
  if (!changed)
    return urdfText;
  const std::string text = printed(doc);
  std::string refused = tamo_description_check::descriptionProblem(text);
  if (refused.empty())
  {
    TiXmlDocument again;
    again.Parse(text.c_str());
    if (printed(again) != text)
      refused = "TinyXML reads it otherwise";
  }
  if (!refused.empty())
    refuse(model,
           "once effort and velocity are added to its <limit> elements (the URDF loader needs both), its "
           "printed text is refused: " +
               refused);
  return text;
}

// urdfdom's reading of a description, with what it said: its messages go to
// console_bridge, which prints them; here they are held, so that a refusal
// carries urdfdom's reason, and passed on once the description is taken
// (then they are warnings, or errors about geometry, which the world does
// not read). urdfdom hands some of the description's text to console_bridge
// as a printf format, where a '%' is a conversion ("%n" writes through a
// stray pointer): a description with a '%' is read with the messages off,
// and a refusal's reason comes from a reading of it with each '%' made '?'.
class UrdfdomReading : private console_bridge::OutputHandler
{
public:
  explicit UrdfdomReading(const std::string& text) : previous_(console_bridge::getOutputHandler())
  {
    if (text.find('%') == std::string::npos)
    {
      model_ = parse(text);
      return;
    }
    const console_bridge::LogLevel level = console_bridge::getLogLevel();
    console_bridge::setLogLevel(console_bridge::CONSOLE_BRIDGE_LOG_NONE);
    try
    {
      model_ = urdf::parseURDF(text);
    }
    catch (...)
    {
      console_bridge::setLogLevel(level);
      throw;
    }
    console_bridge::setLogLevel(level);
    if (!model_ || !model_->getRoot())
    {
      std::string shown = text;
      std::replace(shown.begin(), shown.end(), '%', '?');
      parse(shown);
    }
  }
  UrdfdomReading(const UrdfdomReading&) = delete;
  UrdfdomReading& operator=(const UrdfdomReading&) = delete;

  urdf::ModelInterfaceSharedPtr model() const { return model_; }

  // Its errors, one after another.
  std::string errors() const
  {
    std::string text;
    for (const Said& said : said_)
      if (said.level >= console_bridge::CONSOLE_BRIDGE_LOG_ERROR)
        text += (text.empty() ? "" : "; ") + said.text;
    return text;
  }

  // Prints what it said, as it would have.
  void passOn() const
  {
    if (previous_)
      for (const Said& said : said_)
        previous_->log(said.text, said.level, said.file.c_str(), said.line);
  }

private:
  // urdfdom's reading of `text`, its messages held.
  urdf::ModelInterfaceSharedPtr parse(const std::string& text)
  {
    urdf::ModelInterfaceSharedPtr model;
    console_bridge::useOutputHandler(this);
    try
    {
      model = urdf::parseURDF(text);
    }
    catch (...)
    {
      console_bridge::restorePreviousOutputHandler();
      throw;
    }
    console_bridge::restorePreviousOutputHandler();
    return model;
  }

  struct Said
  {
    std::string text;
    console_bridge::LogLevel level;
    std::string file;
    int line;
  };
  void log(const std::string& text, console_bridge::LogLevel level, const char* filename, int line) override
  {
    said_.push_back({ text, level, filename ? filename : "", line });
  }

  console_bridge::OutputHandler* previous_;
  urdf::ModelInterfaceSharedPtr model_;
  std::vector<Said> said_;
};

// The engine takes every large matrix from the C library's allocator, which
// serves blocks above its mmap threshold from fresh pages, and the dense
// matrices of a model are made anew for every body added: with the
// threshold raised to its top (32 MiB, a 2,000 degree-of-freedom matrix),
// they reuse the heap's pages instead of faulting in new ones, and a chain of
// 1,000 joints builds in seconds instead of minutes. Raised once per process.
void reuseLargeBlocks()
{
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  });
}

Eigen::Isometry3d toEigen(const urdf::Pose& pose)
{
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  t.linear() = Eigen::Quaterniond(pose.rotation.w, pose.rotation.x, pose.rotation.y, pose.rotation.z)
                   .normalized()
                   .toRotationMatrix();
  t.translation() = Eigen::Vector3d(pose.position.x, pose.position.y, pose.position.z);
  return t;
}

// A link's mass and inertia as the engine holds them: the centre of mass in
// the link frame, the moments about it in the link frame's axes. A link
// without <inertial> has none (its parent carries it when it is welded; the
// simulation check refuses it when it moves on its own).
dart::dynamics::Inertia inertiaOf(const urdf::Link& link)
{
  if (!link.inertial)
    return dart::dynamics::Inertia(0.0, Eigen::Vector3d::Zero(), Eigen::Matrix3d::Zero());
  const urdf::Inertial& in = *link.inertial;
  Eigen::Matrix3d moment;
  moment << in.ixx, in.ixy, in.ixz, in.ixy, in.iyy, in.iyz, in.ixz, in.iyz, in.izz;
  const Eigen::Matrix3d r = toEigen(in.origin).linear();
  return dart::dynamics::Inertia(in.mass, toEigen(in.origin).translation(), r * moment * r.transpose());
}

// The engine warns of every body without mass or a moment of inertia, which
// a frame welded to a body that carries it is, or a point mass: the
// simulation check has refused what the engine cannot take, so its warnings
// go while the bodies' inertias are set (on std::cerr; stdio's stderr stays).
class QuietEngine
{
public:
  QuietEngine() : saved_(std::cerr.rdbuf(nullptr)) {}
  ~QuietEngine() { std::cerr.rdbuf(saved_); }
  QuietEngine(const QuietEngine&) = delete;
  QuietEngine& operator=(const QuietEngine&) = delete;

private:
  std::streambuf* saved_;
};

// A one-axis joint's position limits (none for a continuous joint), damping
// and friction from the description.
template <class Properties>
Properties withLimits(Properties props, const urdf::Joint& joint)
{
  if (joint.type != urdf::Joint::CONTINUOUS && joint.limits)
  {
    props.mPositionLowerLimits[0] = joint.limits->lower;
    props.mPositionUpperLimits[0] = joint.limits->upper;
  }
  if (joint.dynamics)
  {
    props.mDampingCoefficients[0] = joint.dynamics->damping;
    props.mFrictions[0] = joint.dynamics->friction;
  }
  return props;
}

// Adds a link's body under `parent` (none: a root) with the joint that moves
// it; `joint` is the description's, or none for the root's own (held by the
// world or floating).
dart::dynamics::BodyNode* addBody(dart::dynamics::Skeleton& skeleton, dart::dynamics::BodyNode* parent,
                                  const urdf::Joint* joint, bool rootHeld, const urdf::Link& link)
{
  namespace dd = dart::dynamics;
  using OneAxis = dd::GenericJoint<dart::math::R1Space>::Properties;
  dd::BodyNode::Properties body;
  body.mName = link.name;
  dd::Joint::Properties basic;
  basic.mName = joint ? joint->name : "rootJoint";
  if (joint)
    basic.mT_ParentBodyToJoint = toEigen(joint->parent_to_joint_origin_transform);
  const int type = joint ? joint->type : rootHeld ? urdf::Joint::FIXED : urdf::Joint::FLOATING;
  const Eigen::Vector3d axis = joint ? Eigen::Vector3d(joint->axis.x, joint->axis.y, joint->axis.z).stableNormalized() :
                                       Eigen::Vector3d::UnitX();
  dd::BodyNode* made = nullptr;
  switch (type)
  {
    case urdf::Joint::REVOLUTE:
    case urdf::Joint::CONTINUOUS:
    {
      dd::RevoluteJoint::Properties props{ OneAxis(basic) };
      props.mAxis = axis;
      made = skeleton.createJointAndBodyNodePair<dd::RevoluteJoint>(parent, withLimits(props, *joint), body).second;
      break;
    }
    case urdf::Joint::PRISMATIC:
    {
      dd::PrismaticJoint::Properties props{ OneAxis(basic) };
      props.mAxis = axis;
      made = skeleton.createJointAndBodyNodePair<dd::PrismaticJoint>(parent, withLimits(props, *joint), body).second;
      break;
    }
    case urdf::Joint::PLANAR:
    {
      // The plane's normal is the axis; its two directions any pair across it.
      dd::PlanarJoint::Properties props{ dd::GenericJoint<dart::math::R3Space>::Properties(basic) };
      const Eigen::Vector3d across = axis.unitOrthogonal();
      props.setArbitraryPlane(across, axis.cross(across));
      made = skeleton.createJointAndBodyNodePair<dd::PlanarJoint>(parent, props, body).second;
      break;
    }
    case urdf::Joint::FLOATING:
    {
      const dd::FreeJoint::Properties props{ dd::GenericJoint<dart::math::SE3Space>::Properties(basic) };
      made = skeleton.createJointAndBodyNodePair<dd::FreeJoint>(parent, props, body).second;
      break;
    }
    default:
      made = skeleton.createJointAndBodyNodePair<dd::WeldJoint>(parent, dd::WeldJoint::Properties(basic), body).second;
      break;
  }
  QuietEngine quiet;
  made->setInertia(inertiaOf(link));
  return made;
}

// The description's model as the engine's skeleton, root first and every
// body after its parent, without recursion; with each description joint and
// the engine's joint made of it.
dart::dynamics::SkeletonPtr buildSkeleton(const urdf::ModelInterface& model, bool rootHeld,
                                          std::vector<std::pair<const urdf::Joint*, dart::dynamics::Joint*>>& joints)
{
  auto skeleton = dart::dynamics::Skeleton::create(model.getName());
  struct Visit
  {
    const urdf::Link* link;
    dart::dynamics::BodyNode* body;
  };
  std::vector<Visit> stack;
  const urdf::LinkConstSharedPtr root = model.getRoot();
  const auto descend = [&](const urdf::Link& link, dart::dynamics::BodyNode* body) {
    for (const auto& joint : link.child_joints)
      if (urdf::LinkConstSharedPtr child = model.getLink(joint->child_link_name))
      {
        dart::dynamics::BodyNode* made = addBody(*skeleton, body, joint.get(), rootHeld, *child);
        joints.emplace_back(joint.get(), made->getParentJoint());
        stack.push_back({ child.get(), made });
      }
  };
  if (root->name == "world")
    descend(*root, nullptr);  // the world is no body: the joints from it hold or free its children
  else
    stack.push_back({ root.get(), addBody(*skeleton, nullptr, nullptr, rootHeld, *root) });
  while (!stack.empty())
  {
    const Visit visit = stack.back();
    stack.pop_back();
    descend(*visit.link, visit.body);
  }
  return skeleton;
}
}  // namespace

ModelPtr World::InsertModelUrdf(const std::string& urdfText, const UrdfOptions& options)
{
  const std::string refused = tamo_description_check::descriptionProblem(urdfText);
  if (!refused.empty())
    refuse("", refused);
  TiXmlDocument doc;
  doc.Parse(urdfText.c_str());
  if (doc.Error())
    refuse("", std::string("it is not XML (") + doc.ErrorDesc() + ", line " + std::to_string(doc.ErrorRow()) + ")");
  const TiXmlElement* robot = doc.RootElement();
  if (!robot || std::string(robot->Value()) != "robot")
    refuse("", "its root element is not <robot>");
  const char* nameAttr = robot->Attribute("name");
  const std::string name = nameAttr ? nameAttr : "";
  if (name.empty())
    refuse("", "<robot> has no name");
  if (GetModel(name))
    refuse(name, "the world already has a model of that name");

  // What the model keeps beside the engine: effort and velocity limits as
  // written (-1 where the <limit> gives none), each joint's child link.
  std::map<std::string, JointExtras> jointExtras;
  std::map<std::string, std::string> jointOfChild;
  for (const TiXmlElement* j = robot->FirstChildElement("joint"); j; j = j->NextSiblingElement("joint"))
  {
    const std::string joint = j->Attribute("name") ? j->Attribute("name") : "";
    JointExtras extras;
    if (const TiXmlElement* limit = j->FirstChildElement("limit"))
    {
      double v;
      if (parseDouble(limit->Attribute("effort"), v))
        extras.effort = v;
      if (parseDouble(limit->Attribute("velocity"), v))
        extras.velocity = v;
    }
    jointExtras[joint] = extras;
    if (const TiXmlElement* child = j->FirstChildElement("child"))
      if (child->Attribute("link"))
        jointOfChild[child->Attribute("link")] = joint;
  }

  std::vector<SensorEntry> sensorEntries;
  std::vector<Model::PluginEntry> pluginEntries;
  for (const TiXmlElement* g = robot->FirstChildElement("gazebo"); g; g = g->NextSiblingElement("gazebo"))
  {
    const std::string reference = g->Attribute("reference") ? g->Attribute("reference") : "";
    for (const TiXmlElement* s = g->FirstChildElement("sensor"); s; s = s->NextSiblingElement("sensor"))
    {
      SensorEntry entry;
      entry.reference = reference;
      entry.name = s->Attribute("name") ? s->Attribute("name") : "";
      entry.type = s->Attribute("type") ? s->Attribute("type") : "";
      if (entry.type != "imu" && entry.type != "force_torque")
        continue;
      if (entry.name.empty())
        refuse(name, "a <sensor> of type \"" + entry.type + "\" has no name");
      if (reference.empty())
        refuse(name, "sensor \"" + entry.name + "\" is not in a <gazebo reference=...> entry");
      const std::string rate = childText(s, "update_rate");
      if (!rate.empty() && (!parseDouble(rate.c_str(), entry.updateRate) || entry.updateRate < 0.0))
        refuse(name, "sensor \"" + entry.name + "\" has an update_rate that is not a number of Hz >= 0: " + rate);
      const std::string on = childText(s, "always_on");
      entry.alwaysOn = on == "true" || on == "1";
      const std::string pose = childText(s, "pose");
      if (!pose.empty())
      {
        std::istringstream in(pose);
        double v[6];
        for (double& x : v)
          in >> x;
        if (in.fail())
          refuse(name, "sensor \"" + entry.name + "\" has a pose that is not six numbers: " + pose);
        entry.pose = ignition::math::Pose3d(v[0], v[1], v[2], v[3], v[4], v[5]);
      }
      sensorEntries.push_back(entry);
    }
    if (!reference.empty())
      continue;
    for (const TiXmlElement* p = g->FirstChildElement("plugin"); p; p = p->NextSiblingElement("plugin"))
    {
      Model::PluginEntry entry;
      entry.name = p->Attribute("name") ? p->Attribute("name") : "";
      entry.filename = p->Attribute("filename") ? p->Attribute("filename") : "";
      if (entry.filename.empty())
        refuse(name, "plug-in entry \"" + entry.name + "\" has no filename");
      entry.sdf = toSdf(p);
      pluginEntries.push_back(entry);
    }
  }

  // The model through urdfdom, checked before the engine sees it.
  const UrdfdomReading reading(withLimitDefaults(doc, urdfText, name));
  const urdf::ModelInterfaceSharedPtr parsed = reading.model();
  if (!parsed || !parsed->getRoot())
  {
    const std::string said = reading.errors();
    refuse(name, "urdfdom refused it" + (said.empty() ? std::string() : ": " + said));
  }
  if (parsed->getRoot()->name == "world" && parsed->getRoot()->child_joints.empty())
    refuse(name, "it has no link but \"world\", which is no body");
  const std::string unsound = tamo_description_check::simulationProblem(*robot, *parsed, options.fixedRoot);
  if (!unsound.empty())
    refuse(name, unsound);
  reading.passOn();
  for (const std::string& warning : tamo_description_check::simulationWarnings(*parsed))
    std::cerr << "[gazebo] robot description \"" << name << "\": " << warning << "\n";
  std::size_t dofs = parsed->getRoot()->name == "world" || options.fixedRoot ? 0 : 6;
  for (const auto& joint : parsed->joints_)
    dofs += joint.second->type == urdf::Joint::FLOATING ? 6 :
            joint.second->type == urdf::Joint::PLANAR   ? 3 :
            joint.second->type == urdf::Joint::FIXED    ? 0 :
                                                          1;
  if (dofs > kMaxDegreesOfFreedom)
    refuse(name, "it has " + std::to_string(dofs) + " degrees of freedom; the world takes at most " +
                     std::to_string(kMaxDegreesOfFreedom) + " in one model");
  reuseLargeBlocks();
  std::vector<std::pair<const urdf::Joint*, dart::dynamics::Joint*>> builtJoints;
  dart::dynamics::SkeletonPtr skeleton = buildSkeleton(*parsed, options.fixedRoot, builtJoints);
  skeleton->setName(name);

  WorldPtr self = shared_from_this();
  auto modelInternals = std::make_unique<Model::Private>();
  modelInternals->skeleton = skeleton;
  modelInternals->plugins = pluginEntries;
  modelInternals->fixedRoot = skeleton->getRootJoint() && skeleton->getRootJoint()->getNumDofs() == 0;
  ModelPtr model(new Model(name, self, std::move(modelInternals)));
  Model::Private& md = model->Internals();

  std::map<const dart::dynamics::BodyNode*, LinkPtr> linkOf;
  for (std::size_t b = 0; b < skeleton->getNumBodyNodes(); ++b)
  {
    dart::dynamics::BodyNode* body = skeleton->getBodyNode(b);
    auto li = std::make_unique<Link::Private>();
    li->body = body;
    li->model = model;
    LinkPtr link(new Link(body->getName(), name + "::" + body->getName(), self, std::move(li)));
    md.links.push_back(link);
    linkOf[body] = link;
  }
  for (const auto& [described, dj] : builtJoints)
  {
    const JointExtras& extras = jointExtras[described->name];
    const std::size_t dofs = dj->getNumDofs();
    auto ji = std::make_unique<Joint::Private>();
    ji->joint = dj;
    if (dj->getParentBodyNode())
      ji->parent = linkOf[dj->getParentBodyNode()];
    ji->child = linkOf[dj->getChildBodyNode()];
    ji->effortLimit.assign(dofs, extras.effort);
    ji->velocityLimit.assign(dofs, extras.velocity);
    ji->force.assign(dofs, 0.0);
    for (std::size_t i = 0; i < dofs; ++i)
    {
      ji->initialPosition.push_back(dj->getPosition(i));
      // Clamping is ours (SetForce); the engine gets the total as it is.
      dj->setForceLowerLimit(i, -std::numeric_limits<double>::infinity());
      dj->setForceUpperLimit(i, std::numeric_limits<double>::infinity());
      // As the real simulator, velocity limits are reported, not enforced.
      dj->setVelocityLowerLimit(i, -std::numeric_limits<double>::infinity());
      dj->setVelocityUpperLimit(i, std::numeric_limits<double>::infinity());
    }
    dj->setActuatorType(dart::dynamics::Joint::FORCE);
    dj->setLimitEnforcement(true);
    md.joints.push_back(JointPtr(new Joint(described->name, name + "::" + described->name, self, std::move(ji))));
  }

  // Sensors: an IMU on a link; a force-torque sensor in a joint, named
  // directly or as the joint that carries the referenced link.
  std::vector<sensors::SensorPtr> made;
  for (const SensorEntry& entry : sensorEntries)
  {
    for (const auto& s : d_->sensors)
      if (s->Name() == entry.name)
        refuse(name, "two sensors are named \"" + entry.name + "\"");
    for (const auto& s : made)
      if (s->Name() == entry.name)
        refuse(name, "two sensors are named \"" + entry.name + "\"");
    if (entry.type == "imu")
    {
      LinkPtr link = model->GetLink(entry.reference);
      if (!link)
        refuse(name, "IMU \"" + entry.name + "\" refers to \"" + entry.reference + "\", which is not a link");
      made.push_back(std::make_shared<sensors::ImuSensor>(entry.name, link->GetScopedName(), entry.updateRate,
                                                          entry.alwaysOn, link, entry.pose));
    }
    else
    {
      JointPtr joint = model->GetJoint(entry.reference);
      if (!joint && jointOfChild.count(entry.reference))
        joint = model->GetJoint(jointOfChild[entry.reference]);
      if (!joint)
        refuse(name, "force-torque sensor \"" + entry.name + "\" refers to \"" + entry.reference +
                         "\", which is neither a joint nor a link carried by a joint");
      made.push_back(std::make_shared<sensors::ForceTorqueSensor>(entry.name, joint->GetScopedName(), entry.updateRate,
                                                                  entry.alwaysOn, joint));
    }
  }

  d_->world->addSkeleton(skeleton);
  skeleton->computeForwardKinematics();
  d_->models.push_back(model);
  for (const auto& s : made)
  {
    if (auto imu = std::dynamic_pointer_cast<sensors::ImuSensor>(s))
      imu->SetReferencePose();
    d_->sensors.push_back(s);
    sensors::SensorManager::Instance()->AddSensor(s);
  }
  return model;
}

}  // namespace physics
}  // namespace gazebo
