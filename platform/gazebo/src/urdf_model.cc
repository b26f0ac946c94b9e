// Loading a robot description (URDF) into a world: the model through the
// physics engine's URDF loader, plus what the engine's loader does not read
// (effort and velocity limits, the `gazebo` sensor and plug-in entries).
#include "internals.hh"

#include <gazebo/common/Exception.hh>
#include <gazebo/sensors/sensors.hh>

#include <tamo_description_check/DescriptionCheck.h>

#include <dart/utils/urdf/DartLoader.hpp>

#include <tinyxml.h>

#include <cmath>
#include <limits>
#include <iostream>
#include <map>
#include <sstream>

namespace gazebo
{
namespace physics
{
namespace
{
struct JointExtras
{
  double effort = -1.0;
  double velocity = -1.0;
  double damping = 0.0;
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

[[noreturn]] void refuse(const std::string& model, const std::string& why)
{
  throw common::Exception("robot description" + (model.empty() ? std::string() : " \"" + model + "\"") +
                          " cannot be simulated: " + why);
}

std::string printed(const TiXmlDocument& doc)
{
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.CStr();
}

// The text that the engine's URDF loader reads: the description, with effort
// and velocity added to every joint's <limit> that lacks them (the loader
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

  // Masses: the engine aborts the process on a zero mass, so refuse it here.
  std::map<std::string, bool> links;
  for (const TiXmlElement* l = robot->FirstChildElement("link"); l; l = l->NextSiblingElement("link"))
  {
    const std::string link = l->Attribute("name") ? l->Attribute("name") : "";
    links[link] = true;
    if (link == "world")
      continue;
    const TiXmlElement* inertial = l->FirstChildElement("inertial");
    if (!inertial)
    {
      std::cerr << "[gazebo] link \"" << link << "\" of \"" << name
                << "\" has no <inertial>: it gets a mass of 1 kg and a unit inertia\n";
      continue;
    }
    const TiXmlElement* mass = inertial->FirstChildElement("mass");
    double m = 0.0;
    if (!mass || !parseDouble(mass->Attribute("value"), m) || !(m > 0.0))
      refuse(name, "link \"" + link + "\" has no positive, finite <mass value=...> in its <inertial> (kg)");
  }

  // What the engine's loader does not keep.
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
    if (const TiXmlElement* dyn = j->FirstChildElement("dynamics"))
    {
      double v;
      if (parseDouble(dyn->Attribute("damping"), v))
        extras.damping = v;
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

  // The model through the engine's loader.
  dart::utils::DartLoader::Options loaderOptions;
  loaderOptions.mDefaultRootJointType = options.fixedRoot ? dart::utils::DartLoader::RootJointType::FIXED :
                                                            dart::utils::DartLoader::RootJointType::FLOATING;
  dart::utils::DartLoader loader(loaderOptions);
  for (const auto& [package, dir] : options.packageDirectories)
    loader.addPackageDirectory(package, dir);
  dart::dynamics::SkeletonPtr skeleton = loader.parseSkeletonString(withLimitDefaults(doc, urdfText, name), "");
  if (!skeleton)
    refuse(name, "the URDF loader refused it (see its message above; a revolute or prismatic joint needs a <limit>)");
  skeleton->setName(name);
  for (std::size_t b = 0; b < skeleton->getNumBodyNodes(); ++b)
    if (!(skeleton->getBodyNode(b)->getMass() > 0.0))
      refuse(name, "link \"" + skeleton->getBodyNode(b)->getName() + "\" has no positive mass");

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
  for (std::size_t j = 0; j < skeleton->getNumJoints(); ++j)
  {
    dart::dynamics::Joint* dj = skeleton->getJoint(j);
    auto extras = jointExtras.find(dj->getName());
    if (extras == jointExtras.end())
      continue;  // the loader's own root joint
    const std::size_t dofs = dj->getNumDofs();
    auto ji = std::make_unique<Joint::Private>();
    ji->joint = dj;
    if (dj->getParentBodyNode())
      ji->parent = linkOf[dj->getParentBodyNode()];
    ji->child = linkOf[dj->getChildBodyNode()];
    ji->effortLimit.assign(dofs, extras->second.effort);
    ji->velocityLimit.assign(dofs, extras->second.velocity);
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
      dj->setDampingCoefficient(i, extras->second.damping);
    }
    dj->setActuatorType(dart::dynamics::Joint::FORCE);
    dj->setLimitEnforcement(true);
    md.joints.push_back(JointPtr(new Joint(dj->getName(), name + "::" + dj->getName(), self, std::move(ji))));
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
