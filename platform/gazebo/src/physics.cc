/*
 * Implements the physics API over the DART engine: each Joint, Link, Model and World reaches its
 * engine object through its Private internals. Efforts set on joints accumulate between steps.
 * World::Step fires the update event, applies the efforts clamped to each axis's effort limit,
 * steps the engine and checks every model's state against the bounds no robot reaches. It then
 * clears the efforts and updates the sensors. A state beyond them yields a message naming the
 * joint or link, what drives it and the links whose inertials to inspect. Every later step throws
 * that message until World::Reset.
 */
#include "internals.hh"

#include <gazebo/common/Events.hh>
#include <gazebo/common/Exception.hh>
#include <gazebo/common/Plugin.hh>
#include <gazebo/sensors/sensors.hh>

#include <dart/dynamics/DegreeOfFreedom.hpp>
#include <dart/dynamics/FreeJoint.hpp>
#include <dart/dynamics/PlanarJoint.hpp>
#include <dart/dynamics/PrismaticJoint.hpp>
#include <dart/dynamics/RevoluteJoint.hpp>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace gazebo
{
namespace physics
{
namespace
{
math::Vector3 toVector(const Eigen::Vector3d& v) { return math::Vector3(v.x(), v.y(), v.z()); }

math::Pose toPose(const Eigen::Isometry3d& t)
{
  // Eigen's quaternion is read out field by field because math::Quaternion takes w first.
  const Eigen::Quaterniond q(t.linear());
  return math::Pose(toVector(t.translation()), math::Quaternion(q.w(), q.x(), q.y(), q.z()));
}

// Reports a call with an axis the joint does not have; true when the axis exists.
bool axisOk(const Joint& joint, std::size_t axes, unsigned int index, const char* what)
{
  if (index < axes)
    return true;
  std::cerr << "[gazebo] Joint::" << what << ": joint \"" << joint.GetName() << "\" has no axis " << index << " ("
            << axes << " axes)\n";
  return false;
}

std::string withoutModelScope(const std::string& modelName, const std::string& name)
{
  // Strips one leading "model::" scope: for model "arm", "arm::elbow" becomes "elbow", and "elbow"
  // is kept as is.
  const std::string prefix = modelName + "::";
  return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}
}  // namespace

// Base

Base::Base(const std::string& name, const std::string& scopedName, const WorldPtr& world)
  : name_(name), scopedName_(scopedName), world_(world)
{
}
Base::~Base() = default;
std::string Base::GetName() const { return name_; }
std::string Base::GetScopedName() const { return scopedName_; }
// Empty once the world that made this object has been destroyed.
WorldPtr Base::GetWorld() const { return world_.lock(); }

// Joint

Joint::Joint(const std::string& name, const std::string& scopedName, const WorldPtr& world,
             std::unique_ptr<Private> internals)
  : Base(name, scopedName, world), d_(std::move(internals))
{
}
Joint::~Joint() = default;
Joint::Private& Joint::Internals() { return *d_; }

unsigned int Joint::GetAngleCount() const { return static_cast<unsigned int>(d_->joint->getNumDofs()); }

math::Angle Joint::GetAngle(unsigned int index) const
{
  // Position queries check the axis against the engine's degrees of freedom, whereas effort calls
  // check it against the accumulated-effort vector.
  if (!axisOk(*this, d_->joint->getNumDofs(), index, "GetAngle"))
    return math::Angle(0.0);
  return math::Angle(d_->joint->getPosition(index));
}

double Joint::GetVelocity(unsigned int index) const
{
  if (!axisOk(*this, d_->joint->getNumDofs(), index, "GetVelocity"))
    return 0.0;
  return d_->joint->getVelocity(index);
}

void Joint::SetForce(unsigned int index, double effort)
{
  if (!axisOk(*this, d_->force.size(), index, "SetForce"))
    return;
  // A non-finite effort is dropped, so it can't poison the step's accumulated sum and, through it,
  // the engine.
  if (!std::isfinite(effort))
  {
    std::cerr << "[gazebo] Joint::SetForce: ignoring a non-finite effort on joint \"" << GetName() << "\"\n";
    return;
  }
  // Efforts add up within a step: calls with 2 and then 3 give 5. clearJointForces zeroes them
  // after each step.
  d_->force[index] += effort;
  d_->forced = true;
}

double Joint::GetForce(unsigned int index)
{
  if (!axisOk(*this, d_->force.size(), index, "GetForce"))
    return 0.0;
  const double limit = d_->effortLimit[index];
  // This clamped value is what applyJointForces hands the engine: 5 with a limit of 3 gives 3, and
  // 5 with a limit of -1 gives 5.
  return limit >= 0.0 ? std::clamp(d_->force[index], -limit, limit) : d_->force[index];
}

double Joint::GetEffortLimit(unsigned int index)
{
  if (!axisOk(*this, d_->effortLimit.size(), index, "GetEffortLimit"))
    return 0.0;
  return d_->effortLimit[index];
}

void Joint::SetEffortLimit(unsigned int index, double effort)
{
  if (axisOk(*this, d_->effortLimit.size(), index, "SetEffortLimit"))
    d_->effortLimit[index] = std::isnan(effort) ? -1.0 : effort;
}

double Joint::GetVelocityLimit(unsigned int index)
{
  if (!axisOk(*this, d_->velocityLimit.size(), index, "GetVelocityLimit"))
    return 0.0;
  // Only reported. No code here enforces this limit.
  return d_->velocityLimit[index];
}

math::Angle Joint::GetLowerLimit(unsigned int index) const
{
  if (!axisOk(*this, d_->joint->getNumDofs(), index, "GetLowerLimit"))
    return math::Angle(0.0);
  return math::Angle(d_->joint->getPositionLowerLimit(index));
}

math::Angle Joint::GetUpperLimit(unsigned int index) const
{
  if (!axisOk(*this, d_->joint->getNumDofs(), index, "GetUpperLimit"))
    return math::Angle(0.0);
  return math::Angle(d_->joint->getPositionUpperLimit(index));
}

double Joint::GetDamping(unsigned int index)
{
  if (!axisOk(*this, d_->joint->getNumDofs(), index, "GetDamping"))
    return 0.0;
  return d_->joint->getDampingCoefficient(index);
}

bool Joint::SetPosition(unsigned int index, double position)
{
  // Returns false, without touching the engine, for a missing axis or a non-finite position.
  if (!axisOk(*this, d_->joint->getNumDofs(), index, "SetPosition") || !std::isfinite(position))
    return false;
  d_->joint->setPosition(index, position);
  return true;
}

void Joint::SetVelocity(unsigned int index, double velocity)
{
  // A non-finite velocity is silently ignored.
  if (axisOk(*this, d_->joint->getNumDofs(), index, "SetVelocity") && std::isfinite(velocity))
    d_->joint->setVelocity(index, velocity);
}

// The index is unused: the wrench belongs to the whole joint. A joint without a child body yields
// the default wrench.
JointWrench Joint::GetForceTorque(unsigned int)
{
  JointWrench w;
  dart::dynamics::BodyNode* child = d_->joint->getChildBodyNode();
  if (!child)
    return w;
  // The wrench from the parent onto the child, child coordinates, about the
  // child's origin; angular part first.
  const Eigen::Vector6d f = child->getBodyForce();
  // DART's spatial force puts the torque in the first three entries and the force in the last
  // three.
  w.body2Torque = toVector(f.head<3>());
  w.body2Force = toVector(f.tail<3>());
  dart::dynamics::BodyNode* parent = d_->joint->getParentBodyNode();
  Eigen::Matrix3d r = child->getWorldTransform().linear();
  if (parent)
    r = parent->getWorldTransform().linear().transpose() * r;
  // Parent side by action and reaction: the negated wrench, only rotated and still taken about the
  // child's origin.
  w.body1Torque = toVector(-(r * f.head<3>()));
  w.body1Force = toVector(-(r * f.tail<3>()));
  return w;
}

math::Vector3 Joint::GetLocalAxis(unsigned int index) const
{
  if (!axisOk(*this, d_->joint->getNumDofs(), index, "GetLocalAxis"))
    return math::Vector3();
  // Only revolute and prismatic joints report an axis. Any other kind of joint yields a zero
  // vector.
  if (auto* r = dynamic_cast<dart::dynamics::RevoluteJoint*>(d_->joint))
    return toVector(r->getAxis());
  if (auto* p = dynamic_cast<dart::dynamics::PrismaticJoint*>(d_->joint))
    return toVector(p->getAxis());
  return math::Vector3();
}

math::Vector3 Joint::GetGlobalAxis(unsigned int index) const
{
  const math::Vector3 local = GetLocalAxis(index);
  dart::dynamics::BodyNode* child = d_->joint->getChildBodyNode();
  // The child's world rotation times the joint frame's rotation relative to the child turns the
  // joint-frame axis into world coordinates.
  const Eigen::Matrix3d r = child->getWorldTransform().linear() * d_->joint->getTransformFromChildBodyNode().linear();
  return toVector(r * Eigen::Vector3d(local.x, local.y, local.z));
}

LinkPtr Joint::GetParent() const { return d_->parent.lock(); }
LinkPtr Joint::GetChild() const { return d_->child.lock(); }

void Joint::Reset()
{
  // Restores each degree of freedom to its recorded initial position at rest. initialPosition
  // needs one entry per engine degree of freedom.
  for (std::size_t i = 0; i < d_->joint->getNumDofs(); ++i)
  {
    d_->joint->setPosition(i, d_->initialPosition[i]);
    d_->joint->setVelocity(i, 0.0);
    d_->joint->setAcceleration(i, 0.0);
    d_->joint->setForce(i, 0.0);
  }
  // The accumulated efforts go too, so an effort set before a reset isn't applied afterwards.
  std::fill(d_->force.begin(), d_->force.end(), 0.0);
  d_->forced = false;
}

void applyJointForces(Model& model)
{
  for (const JointPtr& joint : model.GetJoints())
  {
    Joint::Private& d = joint->Internals();
    // Every axis is written each step, even one nothing drove, so the zero left by the previous
    // clear overwrites last step's engine force.
    for (std::size_t i = 0; i < d.force.size(); ++i)
      d.joint->setForce(i, joint->GetForce(static_cast<unsigned int>(i)));
  }
}

void clearJointForces(Model& model)
{
  for (const JointPtr& joint : model.GetJoints())
  {
    Joint::Private& d = joint->Internals();
    // World::Step calls this only after the divergence check, so driveOf can still see which
    // joints were forced in the diverging step.
    std::fill(d.force.begin(), d.force.end(), 0.0);
    d.forced = false;
  }
}

namespace
{
// How far a value is beyond its bound: above 1 when it is, infinite when it
// is not finite.
double beyond(double value, double bound) { return std::isfinite(value) ? std::abs(value) / bound : INFINITY; }

// The engine's units of one of a joint's degrees of freedom.
bool linearDof(const dart::dynamics::DegreeOfFreedom& dof)
{
  const dart::dynamics::Joint* joint = dof.getJoint();
  const std::size_t i = dof.getIndexInJoint();
  // Prismatic axes are all translations. A planar joint's first two and a free joint's last three
  // (DART orders rotation first) are also translations. Everything else counts as angular.
  if (dynamic_cast<const dart::dynamics::PrismaticJoint*>(joint))
    return true;
  if (dynamic_cast<const dart::dynamics::PlanarJoint*>(joint))
    return i < 2;
  if (dynamic_cast<const dart::dynamics::FreeJoint*>(joint))
    return i >= 3;
  return false;
}

// How far a body's radius of gyration (of its largest moment, about its
// centre of mass) lies from the typical one `typical` of the model, in
// decades: a slip in a mass or a moment shows as a body far larger or
// denser than the others. 0 for a body without mass or moment.
double unusual(const dart::dynamics::BodyNode& body, double typical)
{
  const double mass = body.getMass();
  const double largest = body.getInertia().getMoment().eigenvalues().real().maxCoeff();
  if (!(mass > 0.0) || !(largest > 0.0) || !(typical > 0.0))
    return 0.0;
  // The radius of gyration sqrt(I/m) compared on a log scale: 10 m against a typical 0.1 m gives
  // log10(100) = 2 decades.
  return std::abs(std::log10(std::sqrt(largest / mass) / typical));
}

// "link "a", link "b" and 3 more": the body and those beyond it, the most
// unusual inertials first.
std::string bodiesFrom(const dart::dynamics::BodyNode* first)
{
  // At most this many links are named in the message.
  constexpr std::size_t kNamed = 6;
  const dart::dynamics::Skeleton& skeleton = *first->getSkeleton();
  std::vector<double> radii;
  for (std::size_t b = 0; b < skeleton.getNumBodyNodes(); ++b)
  {
    const dart::dynamics::BodyNode& body = *skeleton.getBodyNode(b);
    const double largest = body.getInertia().getMoment().eigenvalues().real().maxCoeff();
    if (body.getMass() > 0.0 && largest > 0.0)
      radii.push_back(std::sqrt(largest / body.getMass()));
  }
  // The median radius over the skeleton's bodies with positive mass and moment. An empty list
  // gives a typical of 0, and then every body scores 0.
  std::nth_element(radii.begin(), radii.begin() + radii.size() / 2, radii.end());
  const double typical = radii.empty() ? 0.0 : radii[radii.size() / 2];

  std::vector<std::pair<double, const dart::dynamics::BodyNode*>> moved;
  // A depth-first walk of the subtree from first. Children are pushed in reverse so they are
  // popped in index order.
  std::vector<const dart::dynamics::BodyNode*> stack{ first };
  while (!stack.empty())
  {
    const dart::dynamics::BodyNode* body = stack.back();
    stack.pop_back();
    moved.emplace_back(unusual(*body, typical), body);
    for (std::size_t c = body->getNumChildBodyNodes(); c-- > 0;)
      stack.push_back(body->getChildBodyNode(c));
  }
  // Stable, so ties keep the walk order. For instance, all bodies tie at 0 when the typical radius
  // is 0.
  std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::size_t named = std::min(moved.size(), kNamed);
  std::string text;
  for (std::size_t i = 0; i < named; ++i)
    text += (i == 0 ? "" : i + 1 == moved.size() ? " and " : ", ") + ("link \"" + moved[i].second->getName() + "\"");
  if (moved.size() > named)
    text += " and " + std::to_string(moved.size() - named) + " more";
  return text;
}

// How far a degree of freedom lies beyond its bounds (above 1 when it does),
// and whether its velocity lies farther than its position.
std::pair<double, bool> excess(const dart::dynamics::DegreeOfFreedom& dof)
{
  const double q = beyond(dof.getPosition(), kMaxPosition);
  const double v = beyond(dof.getVelocity(), kMaxSpeed);
  // The second flag is true on a tie, so a degree of freedom with both values infinite is reported
  // by its velocity.
  return { std::max(q, v), v >= q };
}

// Message tails: kLook when nothing drives the joint, kLookAlso after a drive description,
// kLookFromLink for a link's pose.
const char* const kLook =
    "; look at the <inertial> values (mass, centre of mass, inertia) of the links it moves, the most unusual first: ";
const char* const kLookAlso =
    ": look at those, and at the <inertial> values (mass, centre of mass, inertia) of the links it moves, the most "
    "unusual first: ";
const char* const kLookFromLink =
    "; look at the <inertial> values (mass, centre of mass, inertia) of it and of the "
    "links beyond it, the most unusual first: ";

std::string figure(double value)
{
  // Default stream formatting, six significant digits: 1e9 prints as "1e+09".
  std::ostringstream text;
  text << value;
  return text.str();
}

// What drives an axis of a joint, as the world knows it: the position
// controller that a plug-in recorded in the model's joint controller, or
// else the forces set on the joint in the step that diverged; with the
// effort limit that clamps them. Empty for a joint that nothing drives.
std::string driveOf(Model& model, Joint& joint, std::size_t axis)
{
  Joint::Private& d = joint.Internals();
  const JointControllerPtr& controller = model.Internals().jointController;
  // A copy of the controller's map. There is none if no plug-in ever asked for the controller.
  std::map<std::string, common::PID> pids;
  if (controller)
    pids = controller->GetPositionPIDs();
  const auto pid = pids.find(joint.GetScopedName());
  // A recorded position controller is described before efforts, even when the joint was also
  // forced.
  if (pid == pids.end() && !d.forced)
    return "";
  // An axis outside the effort-limit vector is treated as unlimited.
  const double limit = axis < d.effortLimit.size() ? d.effortLimit[axis] : -1.0;
  const std::string within = limit >= 0.0 ? "within an effort limit of " + figure(limit) : "without an effort limit";
  if (pid != pids.end())
    return "; a plug-in drives it through a position controller with Kp " + figure(pid->second.GetPGain()) + ", Kd " +
           figure(pid->second.GetDGain()) + ", Ki " + figure(pid->second.GetIGain()) + ", " + within +
           " (as used, from its <limit effort> and controller_gains)";
  return "; a plug-in drives it with efforts " + within + (limit >= 0.0 ? " (as used, from its <limit effort>)" : "");
}
}  // namespace

std::string divergence(Model& model)
{
  // The first pass finds the worst degree of freedom. Only if every one is within bounds are the
  // link poses checked.
  const dart::dynamics::Skeleton& skeleton = *model.Internals().skeleton;
  // Positions and velocities first: the engine computes the poses from them,
  // and aborts on a pose that is not finite.
  const std::size_t dofs = skeleton.getNumDofs();
  std::size_t worst = dofs;
  // Starting at 1 means only a degree of freedom strictly beyond its bound counts. worst == dofs
  // means none does.
  double worstExcess = 1.0;
  for (std::size_t i = 0; i < dofs; ++i)
  {
    const double e = excess(*skeleton.getDof(i)).first;
    if (e > worstExcess)
    {
      worst = i;
      worstExcess = e;
    }
  }
  if (worst < dofs)
  {
    // From the one farthest beyond up to the joint nearest the root that is
    // beyond its bounds too: the links that diverge move with it.
    const dart::dynamics::DegreeOfFreedom* named = skeleton.getDof(worst);
    // Walks up to the root. Each ancestor joint with any degree of freedom beyond its bounds
    // replaces the choice with its own worst one, so the last replacement is the diverging joint
    // nearest the root.
    for (const dart::dynamics::BodyNode* body = named->getJoint()->getParentBodyNode(); body != nullptr;
         body = body->getParentBodyNode())
    {
      const dart::dynamics::Joint* above = body->getParentJoint();
      double aboveExcess = 1.0;
      for (std::size_t i = 0; i < above->getNumDofs(); ++i)
        if (excess(*above->getDof(i)).first > aboveExcess)
        {
          named = above->getDof(i);
          aboveExcess = excess(*named).first;
        }
    }
    const dart::dynamics::DegreeOfFreedom& dof = *named;
    const bool speed = excess(dof).second;
    const dart::dynamics::Joint* engineJoint = dof.getJoint();
    // Used when no Joint of the model wraps the engine joint, as with the root's own joint.
    std::string jointNamed = "the root link \"" + engineJoint->getChildBodyNode()->getName() + "\", which floats,";
    std::string drive;
    for (const JointPtr& joint : model.GetJoints())
      if (joint->Internals().joint == engineJoint)
      {
        jointNamed = "joint \"" + joint->GetName() + "\"";
        drive = driveOf(model, *joint, dof.getIndexInJoint());
      }
    const bool linear = linearDof(dof);
    // Reports whichever of velocity or position excess decides the worst case, in metres or
    // radians per the degree of freedom's kind.
    const double value = speed ? dof.getVelocity() : dof.getPosition();
    const char* unit = speed ? (linear ? "m/s" : "rad/s") : (linear ? "m" : "rad");
    std::string what;
    if (!std::isfinite(value))
      what = jointNamed + " has a " + (speed ? "velocity" : "position") + " that is not finite (" + figure(value) + ")";
    else
      what = jointNamed + (speed ? " moves at " : " is at ") + figure(value) + " " + unit + ", beyond the " +
             figure(speed ? kMaxSpeed : kMaxPosition) + " " + unit + " that no robot reaches";
    // The links the joint moves are its child body and everything beyond it.
    return what + (drive.empty() ? kLook : drive + kLookAlso) + bodiesFrom(engineJoint->getChildBodyNode());
  }
  for (std::size_t b = 0; b < skeleton.getNumBodyNodes(); ++b)
  {
    const dart::dynamics::BodyNode* body = skeleton.getBodyNode(b);
    const Eigen::Isometry3d& pose = body->getWorldTransform();
    // Checked before the distance, because a NaN translation would slip past the comparison below.
    if (!pose.matrix().allFinite())
      return "link \"" + body->getName() + "\" has a pose that is not finite" + kLookFromLink + bodiesFrom(body);
    // The largest single coordinate, not the Euclidean distance.
    const double far = pose.translation().cwiseAbs().maxCoeff();
    if (far > kMaxPosition)
      return "link \"" + body->getName() + "\" is " + figure(far) +
             " m from the world's origin along an axis, beyond the " + figure(kMaxPosition) +
             " m that no robot reaches" + kLookFromLink + bodiesFrom(body);
  }
  return "";
}

// Link

Link::Link(const std::string& name, const std::string& scopedName, const WorldPtr& world,
           std::unique_ptr<Private> internals)
  : Base(name, scopedName, world), d_(std::move(internals))
{
}
Link::~Link() = default;
Link::Private& Link::Internals() { return *d_; }

math::Pose Link::GetWorldPose() const { return toPose(d_->body->getWorldTransform()); }
math::Vector3 Link::GetWorldLinearVel() const { return toVector(d_->body->getLinearVelocity()); }
math::Vector3 Link::GetWorldAngularVel() const { return toVector(d_->body->getAngularVelocity()); }
math::Vector3 Link::GetRelativeLinearVel() const
{
  // The world-relative velocity expressed in the link's own coordinates.
  return toVector(d_->body->getLinearVelocity(dart::dynamics::Frame::World(), d_->body));
}
math::Vector3 Link::GetRelativeAngularVel() const
{
  return toVector(d_->body->getAngularVelocity(dart::dynamics::Frame::World(), d_->body));
}
math::Vector3 Link::GetWorldLinearAccel() const { return toVector(d_->body->getLinearAcceleration()); }
math::Vector3 Link::GetWorldAngularAccel() const { return toVector(d_->body->getAngularAcceleration()); }
double Link::GetMass() const { return d_->body->getMass(); }
ModelPtr Link::GetModel() const { return d_->model.lock(); }

// Model

Model::Model(const std::string& name, const WorldPtr& world, std::unique_ptr<Private> internals)
  : Base(name, name, world), d_(std::move(internals))
{
}

// Drops the plug-ins through Fini when the model goes.
Model::~Model() { Fini(); }
Model::Private& Model::Internals() { return *d_; }

const Joint_V& Model::GetJoints() const { return d_->joints; }

JointPtr Model::GetJoint(const std::string& name) const
{
  // Accepts both the plain and the model-scoped name. The first joint with that name wins.
  const std::string plain = withoutModelScope(GetName(), name);
  for (const auto& j : d_->joints)
    if (j->GetName() == plain)
      return j;
  return JointPtr();
}

unsigned int Model::GetJointCount() const { return static_cast<unsigned int>(d_->joints.size()); }
const Link_V& Model::GetLinks() const { return d_->links; }

LinkPtr Model::GetLink(const std::string& name) const
{
  // "canonical" means the first link. A model without links gives an empty pointer.
  if (name == "canonical")
    return d_->links.empty() ? LinkPtr() : d_->links.front();
  const std::string plain = withoutModelScope(GetName(), name);
  for (const auto& l : d_->links)
    if (l->GetName() == plain)
      return l;
  return LinkPtr();
}

// The first link's pose, or the default pose for a model without links.
math::Pose Model::GetWorldPose() const { return d_->links.empty() ? math::Pose() : d_->links.front()->GetWorldPose(); }

bool Model::IsStatic() const { return d_->fixedRoot; }

JointControllerPtr Model::GetJointController()
{
  // Made on first request and shared afterwards. It needs the model to be held by a shared
  // pointer.
  if (!d_->jointController)
    d_->jointController.reset(new JointController(shared_from_this()));
  return d_->jointController;
}

const std::vector<Model::PluginEntry>& Model::GetPluginEntries() const { return d_->plugins; }

void Model::LoadPlugins()
{
  for (const PluginEntry& entry : d_->plugins)
  {
    ModelPluginPtr plugin = ModelPlugin::Create(entry.filename, entry.name);
    // Stored before Load runs. Calling LoadPlugins again creates every plug-in a second time.
    plugins_.push_back(plugin);
    plugin->Load(shared_from_this(), entry.sdf);
  }
}

unsigned int Model::GetPluginCount() const { return static_cast<unsigned int>(plugins_.size()); }

// Initialises only plug-ins that LoadPlugins has created.
void Model::Init()
{
  for (const auto& plugin : plugins_)
    plugin->Init();
}

void Model::Reset()
{
  for (const auto& joint : d_->joints)
    joint->Reset();
  if (d_->skeleton)
  {
    d_->skeleton->resetVelocities();
    d_->skeleton->resetAccelerations();
    d_->skeleton->clearExternalForces();
    d_->skeleton->clearInternalForces();
    // Recomputes body poses from the restored joint positions before the plug-ins' Reset can read
    // them.
    d_->skeleton->computeForwardKinematics();
  }
  for (const auto& plugin : plugins_)
    plugin->Reset();
}

void Model::Fini()
{
  // Newest first, as they were stacked.
  while (!plugins_.empty())
    plugins_.pop_back();
}

// JointController

JointController::JointController(ModelPtr model) : model_(model) {}

void JointController::SetPositionPID(const std::string& jointName, const common::PID& pid)
{
  const ModelPtr model = model_.lock();
  if (model)
    for (const JointPtr& joint : model->GetJoints())
      if (joint->GetScopedName() == jointName)
      {
        // Only a scoped name matching one of the model's joints is stored. A repeated name
        // replaces the earlier controller.
        positionPids_[jointName] = pid;
        return;
      }
  // Also reached when the model no longer exists.
  std::cerr << "[gazebo] JointController::SetPositionPID: no joint of the model has the scoped name \"" << jointName
            << "\"\n";
}

// Returns a copy, so callers can't change the recorded controllers.
std::map<std::string, common::PID> JointController::GetPositionPIDs() const { return positionPids_; }

// PhysicsEngine

PhysicsEngine::PhysicsEngine(World& world) : world_(world) {}
std::string PhysicsEngine::GetType() const { return "dart"; }
double PhysicsEngine::GetRealTimeUpdateRate() const { return realTimeUpdateRate_; }

void PhysicsEngine::SetRealTimeUpdateRate(double rateHz)
{
  // 0 means as fast as possible. Negative or non-finite rates are rejected with an exception.
  if (!std::isfinite(rateHz) || rateHz < 0.0)
    throw common::Exception("real-time update rate must be 0 (as fast as possible) or a positive number of Hz, not " +
                            std::to_string(rateHz));
  realTimeUpdateRate_ = rateHz;
}

double PhysicsEngine::GetMaxStepSize() const { return world_.Internals().world->getTimeStep(); }

void PhysicsEngine::SetMaxStepSize(double stepSeconds)
{
  if (!std::isfinite(stepSeconds) || stepSeconds <= 0.0)
    throw common::Exception("step size must be a positive number of seconds, not " + std::to_string(stepSeconds));
  world_.Internals().world->setTimeStep(stepSeconds);
}

// Step length times rate: 0.001 s at 1000 Hz gives 1, that is real time. A rate of 0 gives 0.
double PhysicsEngine::GetTargetRealTimeFactor() const { return GetMaxStepSize() * realTimeUpdateRate_; }
math::Vector3 PhysicsEngine::GetGravity() const { return toVector(world_.Internals().world->getGravity()); }

void PhysicsEngine::SetGravity(const math::Vector3& gravity)
{
  world_.Internals().world->setGravity(Eigen::Vector3d(gravity.x, gravity.y, gravity.z));
}

// World

World::World(const std::string& name) : d_(new Private)
{
  d_->name = name;
  d_->world = dart::simulation::World::create(name);
  d_->world->setGravity(Eigen::Vector3d(0, 0, -9.81));
  d_->world->setTimeStep(0.001);
  // The engine keeps a reference to this world, so it must not outlive it.
  d_->engine.reset(new PhysicsEngine(*this));
}

World::~World() { Fini(); }
World::Private& World::Internals() { return *d_; }
std::string World::GetName() const { return d_->name; }
PhysicsEnginePtr World::GetPhysicsEngine() const { return d_->engine; }
common::Time World::GetSimTime() const { return d_->simTime; }
void World::SetSimTime(const common::Time& time) { d_->simTime = time; }
uint64_t World::GetIterations() const { return d_->iterations; }

ModelPtr World::GetModel(const std::string& name) const
{
  for (const auto& m : d_->models)
    if (m->GetName() == name)
      return m;
  return ModelPtr();
}

Model_V World::GetModels() const { return d_->models; }
unsigned int World::GetModelCount() const { return static_cast<unsigned int>(d_->models.size()); }

void World::Init()
{
  for (const auto& m : d_->models)
    m->Init();
}

void World::Step(unsigned int steps)
{
  common::UpdateInfo info;
  info.worldName = d_->name;
  // Read once per call: each iteration advances simulated time by this length.
  const common::Time step(d_->world->getTimeStep());
  for (unsigned int s = 0; s < steps; ++s)
  {
    // A diverged state is never stepped again: the engine aborts on it.
    if (!d_->diverged.empty())
      throw common::Exception(d_->diverged);
    d_->simTime += step;
    ++d_->iterations;
    info.simTime = d_->simTime;
    // Wall time since the world was built. ResetTime does not restart it.
    info.realTime = common::Time(std::chrono::duration<double>(std::chrono::steady_clock::now() - d_->start).count());
    // Fired before the efforts are applied, so efforts that handlers set go into this same step.
    event::Events::worldUpdateBegin(info);
    for (const auto& m : d_->models)
      applyJointForces(*m);
    d_->world->step();
    // Before any plug-in, sensor or clock reader sees the state.
    for (const auto& m : d_->models)
    {
      // With watchState off no check is made, and a runaway state reaches the engine's next step.
      const std::string why = d_->watchState ? divergence(*m) : std::string();
      if (!why.empty())
      {
        std::ostringstream text;
        // For example: "the simulation diverged at step 1200 (1.2 s of simulated time): joint
        // ...".
        text << "the simulation diverged at step " << d_->iterations << " (" << d_->simTime.Double()
             << " s of simulated time): " << why;
        d_->diverged = text.str();
        // Thrown after time and iterations have advanced but before efforts are cleared or sensors
        // updated, so driveOf sees this step's efforts.
        throw common::Exception(d_->diverged);
      }
    }
    for (const auto& m : d_->models)
      clearJointForces(*m);
    // Each sensor gets every step's time and decides for itself whether a reading is due.
    for (const auto& sensor : d_->sensors)
      sensor->Update(d_->simTime);
  }
}

void World::ResetTime()
{
  d_->simTime = common::Time::Zero;
  d_->iterations = 0;
  d_->world->setTime(0.0);
  // Makes every sensor due again at the next step.
  for (const auto& sensor : d_->sensors)
    sensor->ResetLastUpdateTime();
}

void World::Reset()
{
  ResetTime();
  for (const auto& m : d_->models)
    m->Reset();
  // Cleared last, so stepping resumes after models and time are back at their start.
  d_->diverged.clear();
}

void World::Fini()
{
  // Checked because the destructor calls Fini too.
  if (!d_)
    return;
  for (const auto& m : d_->models)
    m->Fini();
  for (const auto& sensor : d_->sensors)
    sensors::SensorManager::Instance()->RemoveSensor(sensor);
  d_->sensors.clear();
  d_->models.clear();
  if (d_->world)
    d_->world->removeAllSkeletons();
}

WorldPtr create_world(const std::string& name) { return WorldPtr(new World(name)); }

}  // namespace physics
}  // namespace gazebo
