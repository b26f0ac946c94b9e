#ifndef TAMO_DESCRIPTION_CHECK_SIMULATION_CHECK_H
#define TAMO_DESCRIPTION_CHECK_SIMULATION_CHECK_H

#include <urdf_model/model.h>

#include <tinyxml.h>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <cmath>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tamo_description_check
{
namespace detail
{
inline bool finite(double v) { return std::isfinite(v); }

// Most magnitude of a length (m), mass (kg), moment of inertia (kg·m²),
// damping or friction that a description may give: far beyond any robot's,
// and far enough below the largest double that the engine's products of
// them cannot overflow into infinities and NaN.
constexpr double kMaxMagnitude = 1e9;
inline bool bounded(double v) { return std::abs(v) <= kMaxMagnitude; }  // false for NaN
inline bool bounded(const urdf::Vector3& v) { return bounded(v.x) && bounded(v.y) && bounded(v.z); }
const char* const kBeyond = " that is not finite or is beyond 1e9 in magnitude";
inline bool finite(const urdf::Vector3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
inline bool finite(const urdf::Pose& p)
{
  const urdf::Rotation& r = p.rotation;
  return finite(p.position) && finite(r.x) && finite(r.y) && finite(r.z) && finite(r.w);
}

inline std::string number(double v)
{
  std::ostringstream out;
  out << v;
  return out.str();
}

inline Eigen::Isometry3d toEigen(const urdf::Pose& p)
{
  Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
  t.linear() =
      Eigen::Quaterniond(p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z).normalized().toRotationMatrix();
  t.translation() = Eigen::Vector3d(p.position.x, p.position.y, p.position.z);
  return t;
}

inline bool moves(const urdf::Joint& joint) { return joint.type != urdf::Joint::FIXED; }

// Why one joint's own numbers cannot be simulated; empty when they can.
inline std::string jointProblem(const urdf::ModelInterface& model, const urdf::Joint& joint)
{
  const std::string named = "joint \"" + joint.name + "\"";
  if (!finite(joint.parent_to_joint_origin_transform) || !bounded(joint.parent_to_joint_origin_transform.position))
    return named + " has an <origin> with a number" + kBeyond;
  const bool axial = joint.type == urdf::Joint::REVOLUTE || joint.type == urdf::Joint::CONTINUOUS ||
                     joint.type == urdf::Joint::PRISMATIC || joint.type == urdf::Joint::PLANAR;
  if (axial && !finite(joint.axis))
    return named + " has an <axis> with a number that is not finite";
  if (axial && joint.axis.x == 0.0 && joint.axis.y == 0.0 && joint.axis.z == 0.0)
    return named + " has an <axis> of zero length; give it the direction it turns or slides about";
  if (const auto& limits = joint.limits)
  {
    if (!finite(limits->lower) || !finite(limits->upper) || !finite(limits->effort) || !finite(limits->velocity))
      return named + " has a <limit> with a number that is not finite";
    const bool bounded = joint.type == urdf::Joint::REVOLUTE || joint.type == urdf::Joint::PRISMATIC;
    if (bounded && limits->lower > limits->upper)
      return named + " has a <limit> whose lower (" + number(limits->lower) + ") lies above its upper (" +
             number(limits->upper) + ")";
  }
  if (const auto& dynamics = joint.dynamics)
  {
    if (!bounded(dynamics->damping) || !bounded(dynamics->friction))
      return named + " has <dynamics> with a number" + kBeyond;
    if (dynamics->damping < 0.0)
      return named + " has a negative damping (" + number(dynamics->damping) + ") in its <dynamics>";
    if (dynamics->friction < 0.0)
      return named + " has a negative friction (" + number(dynamics->friction) + ") in its <dynamics>";
  }
  if (const auto& mimic = joint.mimic)
  {
    if (!model.getJoint(mimic->joint_name))
      return named + " mimics joint \"" + mimic->joint_name + "\", which the description does not have";
    if (!finite(mimic->multiplier) || !finite(mimic->offset))
      return named + " has a <mimic> with a number that is not finite";
  }
  return "";
}

// Whether `text` is `count` numbers apart by spaces, each finite, as urdfdom
// reads them (in the classic locale, every character read).
inline bool finiteNumbers(const char* text, int count)
{
  if (text == nullptr)
    return false;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::string word;
  int read = 0;
  while (in >> word)
  {
    std::istringstream one(word);
    one.imbue(std::locale::classic());
    double v = 0.0;
    one >> v;
    if (one.fail() || !one.eof() || !finite(v) || ++read > count)
      return false;
  }
  return read == count;
}

// Why a link's <inertial> as written cannot be read whole; empty when it can.
// urdfdom reads an <inertial> it cannot parse as none, or as the part before
// the fault, with only an error message: the simulator must not.
inline std::string inertialTextProblem(const TiXmlElement& link)
{
  const TiXmlElement* in = link.FirstChildElement("inertial");
  if (in == nullptr)
    return "";
  const std::string named =
      std::string("link \"") + (link.Attribute("name") ? link.Attribute("name") : "") + "\" has an <inertial> ";
  const auto notFinite = [&](const char* element, const char* attribute, const char* value) {
    return named + "whose <" + element + "> " + attribute + (value ? " \"" + std::string(value) + "\"" : "") +
           (value ? " is not " : " is missing, ") + "a finite number";
  };
  if (const TiXmlElement* origin = in->FirstChildElement("origin"))
    for (const char* attribute : { "xyz", "rpy" })
      if (origin->Attribute(attribute) && !finiteNumbers(origin->Attribute(attribute), 3))
        return named + "whose <origin> " + attribute + " \"" + origin->Attribute(attribute) +
               "\" is not three finite numbers";
  const TiXmlElement* mass = in->FirstChildElement("mass");
  if (mass == nullptr || !finiteNumbers(mass->Attribute("value"), 1))
    return notFinite("mass", "value", mass ? mass->Attribute("value") : nullptr);
  const TiXmlElement* inertia = in->FirstChildElement("inertia");
  for (const char* attribute : { "ixx", "ixy", "ixz", "iyy", "iyz", "izz" })
    if (inertia == nullptr || !finiteNumbers(inertia->Attribute(attribute), 1))
      return notFinite("inertia", attribute, inertia ? inertia->Attribute(attribute) : nullptr);
  return "";
}

// Why one link's own numbers cannot be simulated; empty when they can.
inline std::string linkProblem(const urdf::Link& link)
{
  const auto& in = link.inertial;
  if (!in)
    return "";
  const std::string named = "link \"" + link.name + "\"";
  if (!finite(in->origin) || !bounded(in->origin.position) || !bounded(in->mass) || !bounded(in->ixx) ||
      !bounded(in->ixy) || !bounded(in->ixz) || !bounded(in->iyy) || !bounded(in->iyz) || !bounded(in->izz))
    return named + " has an <inertial> with a number" + kBeyond;
  if (in->mass < 0.0)
    return named + " has a negative mass (" + number(in->mass) + " kg)";
  // A body's inertia is positive semi-definite; printed digits may round a
  // thin body's smallest moment a little below zero.
  Eigen::Matrix3d inertia;
  inertia << in->ixx, in->ixy, in->ixz, in->ixy, in->iyy, in->iyz, in->ixz, in->iyz, in->izz;
  const double smallest =
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(inertia, Eigen::EigenvaluesOnly).eigenvalues().minCoeff();
  if (smallest < -1e-6 * std::abs(inertia.trace()))
    return named + " has an <inertia> that no body has (a principal moment of " + number(smallest) +
           " kg·m²); a body's moments are not negative";
  return "";
}

// Mass, first moment (kg·m) and rotational inertia about the origin (kg·m²)
// of a group of links welded together, in the frame of its first link.
struct WeldedGroup
{
  double mass = 0.0;
  Eigen::Vector3d moment = Eigen::Vector3d::Zero();
  Eigen::Matrix3d inertia = Eigen::Matrix3d::Zero();

  void add(const urdf::Inertial& in, const Eigen::Isometry3d& linkInGroup)
  {
    const Eigen::Isometry3d frame = linkInGroup * toEigen(in.origin);
    Eigen::Matrix3d own;
    own << in.ixx, in.ixy, in.ixz, in.ixy, in.iyy, in.iyz, in.ixz, in.iyz, in.izz;
    const Eigen::Vector3d c = frame.translation();
    mass += in.mass;
    moment += in.mass * c;
    inertia += frame.linear() * own * frame.linear().transpose() +
               in.mass * (c.squaredNorm() * Eigen::Matrix3d::Identity() - c * c.transpose());
  }
};

// Why a moving joint cannot move the welded group that hangs from it (named
// "joint ... moves link ..., "): the group's inertia seen through the joint's
// motion is singular.
inline std::string groupProblem(const urdf::Joint& joint, const std::string& named, const WeldedGroup& group)
{
  const std::string welded = " (nor does any link welded to it by fixed joints)";
  if (!(group.mass > 0.0))
    return named + "which carries no mass" + welded + "; give it an <inertial> with a positive <mass> and its inertia";
  // Relative to the group's own scale: a rounding error is no inertia.
  const double scale = 1e-9 * group.inertia.trace();
  const Eigen::Vector3d c = group.moment / group.mass;
  const Eigen::Matrix3d aboutCentre =
      group.inertia - group.mass * (c.squaredNorm() * Eigen::Matrix3d::Identity() - c * c.transpose());
  const Eigen::Vector3d axis = Eigen::Vector3d(joint.axis.x, joint.axis.y, joint.axis.z).stableNormalized();
  const std::string none = "which has no moment of inertia ";
  switch (joint.type)
  {
    case urdf::Joint::REVOLUTE:
    case urdf::Joint::CONTINUOUS:
      if (!(axis.dot(group.inertia * axis) > scale))
        return named + none + "about the joint's axis: its mass lies on the axis" + welded;
      break;
    case urdf::Joint::PLANAR:
      if (!(axis.dot(aboutCentre * axis) > scale))
        return named + none + "about the plane's normal through its centre of mass" + welded;
      break;
    case urdf::Joint::FLOATING:
      if (!(Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(aboutCentre, Eigen::EigenvaluesOnly)
                .eigenvalues()
                .minCoeff() > scale))
        return named + none + "about some axis through its centre of mass" + welded;
      break;
    default: break;
  }
  return "";
}
}  // namespace detail

/** \brief Why a robot description cannot be simulated; empty when it can.
 * \p robot is its root element as TinyXML read it, \p model as urdfdom read
 * it. The physics engine asserts on what this refuses, so the simulator
 * applies it before the engine sees the model; each refusal names the joint
 * or link.
 *
 * - Inertials as written: every number of a link's <inertial> (origin, mass,
 *   the six of its inertia) there and finite, as urdfdom reads numbers; where
 *   it cannot, urdfdom keeps none or a part of the inertial.
 * - Numbers: every number of joint origins, axes, limits, dynamics and mimics
 *   and of link inertials finite, and lengths, masses, moments, damping and
 *   friction within ±1e9; a revolute or prismatic joint's limit lower
 *   not above upper; a turning or sliding joint's axis not of zero length
 *   (other lengths are normalized by the engine); damping and friction not
 *   negative; a mimic naming a joint of the description; masses not negative;
 *   inertias positive semi-definite (to a millionth of their trace).
 * - Mass, as fixed-joint lumping takes it: links welded together by fixed
 *   joints move as one body, and a link without <inertial> adds nothing to
 *   it. Every body that a moving joint moves must carry mass, and an inertia
 *   that the joint's motion does not find singular: a revolute joint's body
 *   its moment about the axis, a planar joint's about the plane's normal
 *   through the centre of mass, a floating joint's every principal moment
 *   about the centre of mass (each above a billionth of the body's trace).
 *   The root link is held by the world when \p rootHeld, otherwise it floats;
 *   a root link named "world" is the world itself, and the joints from it
 *   decide.
 *
 * n log n in the description's links and joints (urdfdom's model finds links
 * by name in ordered maps); no recursion. \pre The model is a tree, as urdfdom
 * builds it (descriptionProblem has bounded its depth).
 */
inline std::string simulationProblem(const TiXmlElement& robot, const urdf::ModelInterface& model, bool rootHeld)
{
  for (const TiXmlElement* link = robot.FirstChildElement("link"); link != nullptr;
       link = link->NextSiblingElement("link"))
  {
    std::string why = detail::inertialTextProblem(*link);
    if (!why.empty())
      return why;
  }
  for (const auto& joint : model.joints_)
  {
    std::string why = detail::jointProblem(model, *joint.second);
    if (!why.empty())
      return why;
  }
  for (const auto& link : model.links_)
  {
    std::string why = detail::linkProblem(*link.second);
    if (!why.empty())
      return why;
  }
  const urdf::LinkConstSharedPtr root = model.getRoot();
  if (!root)
    return "";

  // Down the tree: each link's welded group (the link whose parent joint moves
  // it, or the world's) and its pose in that group's frame.
  struct Group
  {
    const urdf::Joint* joint = nullptr;  // the moving joint; none for the world's
    std::string named;
    detail::WeldedGroup inertia;
  };
  std::vector<Group> groups(1);  // the world's first
  struct Visit
  {
    const urdf::Link* link;
    std::size_t group;
    Eigen::Isometry3d inGroup;
  };
  std::vector<Visit> stack;
  urdf::Joint floating;  // the root's, unless the world holds it
  floating.type = urdf::Joint::FLOATING;
  const auto start = [&](const urdf::Link& link, const urdf::Joint* joint) {
    if (joint == nullptr)
    {
      stack.push_back({ &link, 0, Eigen::Isometry3d::Identity() });
      return;
    }
    const std::string named = joint == &floating ? "the root link \"" + link.name + "\", which floats, " :
                                                   "joint \"" + joint->name + "\" moves link \"" + link.name + "\", ";
    groups.push_back({ joint, named, {} });
    stack.push_back({ &link, groups.size() - 1, Eigen::Isometry3d::Identity() });
  };
  if (root->name == "world")
  {
    for (const auto& joint : root->child_joints)
    {
      urdf::LinkConstSharedPtr child = model.getLink(joint->child_link_name);
      if (child)
        start(*child, detail::moves(*joint) ? joint.get() : nullptr);
    }
  }
  else
    start(*root, rootHeld ? nullptr : &floating);

  while (!stack.empty())
  {
    const Visit visit = stack.back();
    stack.pop_back();
    if (visit.link->inertial)
      groups[visit.group].inertia.add(*visit.link->inertial, visit.inGroup);
    for (const auto& joint : visit.link->child_joints)
    {
      urdf::LinkConstSharedPtr child = model.getLink(joint->child_link_name);
      if (!child)
        continue;
      if (detail::moves(*joint))
        start(*child, joint.get());
      else
        stack.push_back(
            { child.get(), visit.group, visit.inGroup * detail::toEigen(joint->parent_to_joint_origin_transform) });
    }
  }
  for (std::size_t g = 1; g < groups.size(); ++g)
  {
    std::string why = detail::groupProblem(*groups[g].joint, groups[g].named, groups[g].inertia);
    if (!why.empty())
      return why;
  }
  return "";
}

}  // namespace tamo_description_check

#endif
