#ifndef TAMO_DESCRIPTION_CHECK_SIMULATION_CHECK_H
#define TAMO_DESCRIPTION_CHECK_SIMULATION_CHECK_H

#include <urdf_model/model.h>

#include <tinyxml.h>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>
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
inline std::string jointProblem(const urdf::Joint& joint)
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
  return "";
}

// One number as urdfdom reads it: through the classic locale's stream, spaces
// before it skipped and nothing after it (a trailing space, "nan", "inf" or an
// overflow is unreadable).
inline bool readsAsNumber(const std::string& text)
{
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  return !in.fail() && in.eof() && finite(value);
}

// `count` numbers as urdfdom reads a vector: the text split at each space,
// empty pieces skipped, every other piece one number.
inline bool readsAsNumbers(const std::string& text, int count)
{
  int read = 0;
  for (std::size_t at = 0; at <= text.size();)
  {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    const std::string piece = text.substr(at, space - at);
    if (!piece.empty() && (!readsAsNumber(piece) || ++read > count))
      return false;
    at = space + 1;
  }
  return read == count;
}

// Why a link's <inertial> as written cannot be read whole; empty when it can.
// urdfdom reads a number it cannot parse as 0 and keeps the inertial up to
// it, with only an error message: the simulator must not run on that.
inline std::string inertialTextProblem(const TiXmlElement& link)
{
  const TiXmlElement* in = link.FirstChildElement("inertial");
  if (in == nullptr)
    return "";
  const std::string named =
      std::string("link \"") + (link.Attribute("name") ? link.Attribute("name") : "") + "\" has an <inertial> ";
  const auto unreadable = [&](const std::string& what, const char* value, const char* expected) {
    return named + "whose " + what +
           (value ? " \"" + std::string(value) + "\" is unreadable: urdfdom reads " + expected +
                        " with nothing after it, and would keep the inertial only up to it" :
                    " is missing");
  };
  if (const TiXmlElement* origin = in->FirstChildElement("origin"))
    for (const char* attribute : { "xyz", "rpy" })
      if (origin->Attribute(attribute) && !readsAsNumbers(origin->Attribute(attribute), 3))
        return unreadable(std::string("<origin> ") + attribute, origin->Attribute(attribute),
                          "three finite numbers apart by spaces");
  const TiXmlElement* mass = in->FirstChildElement("mass");
  if (mass == nullptr)
    return unreadable("<mass>", nullptr, "");
  if (!mass->Attribute("value") || !readsAsNumber(mass->Attribute("value")))
    return unreadable("<mass> value", mass->Attribute("value"), "one finite number");
  const TiXmlElement* inertia = in->FirstChildElement("inertia");
  if (inertia == nullptr)
    return unreadable("<inertia>", nullptr, "");
  for (const char* attribute : { "ixx", "ixy", "ixz", "iyy", "iyz", "izz" })
    if (!inertia->Attribute(attribute) || !readsAsNumber(inertia->Attribute(attribute)))
      return unreadable(std::string("<inertia> ") + attribute, inertia->Attribute(attribute), "one finite number");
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
  return "";
}

inline Eigen::Matrix3d momentOf(const urdf::Inertial& in)
{
  Eigen::Matrix3d moment;
  moment << in.ixx, in.ixy, in.ixz, in.ixy, in.iyy, in.iyz, in.ixz, in.iyz, in.izz;
  return moment;
}

inline double smallestEigenvalue(const Eigen::MatrixXd& symmetric)
{
  return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(symmetric, Eigen::EigenvaluesOnly).eigenvalues().minCoeff();
}

inline Eigen::Matrix3d cross(const Eigen::Vector3d& v)
{
  Eigen::Matrix3d m;
  m << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
  return m;
}

using Matrix6d = Eigen::Matrix<double, 6, 6>;

// Spatial quantities as the engine takes them: motions (angular velocity,
// then the frame origin's linear velocity) and inertias in a body's frame.
// The spatial inertia about a frame's origin of mass m whose centre lies at
// c with the moments Ic about it, in that frame's axes.
inline Matrix6d spatialInertia(double m, const Eigen::Vector3d& c, const Eigen::Matrix3d& Ic)
{
  Matrix6d g;
  g.topLeftCorner<3, 3>() = Ic - m * cross(c) * cross(c);
  g.topRightCorner<3, 3>() = m * cross(c);
  g.bottomLeftCorner<3, 3>() = -m * cross(c);
  g.bottomRightCorner<3, 3>() = m * Eigen::Matrix3d::Identity();
  return g;
}

// The map of a motion in a parent's coordinates to the coordinates of a
// child frame whose pose in the parent is `child`.
inline Matrix6d motionToChild(const Eigen::Isometry3d& child)
{
  const Eigen::Matrix3d rt = child.linear().transpose();
  Matrix6d x = Matrix6d::Zero();
  x.topLeftCorner<3, 3>() = rt;
  x.bottomRightCorner<3, 3>() = rt;
  x.bottomLeftCorner<3, 3>() = -rt * cross(child.translation());
  return x;
}

// A body the engine moves: the links welded to the child link of one moving
// joint (or to the floating root), in that link's frame, which is the joint's
// frame.
struct Body
{
  const urdf::Joint* joint = nullptr;
  std::size_t parent = 0;                                      // index of the body it hangs from; 0: the world
  Eigen::Isometry3d inParent = Eigen::Isometry3d::Identity();  // its frame in the parent's, at the start position
  std::string named;                                           // "joint ... moves link ..., " or the floating root
  std::string link;                                            // its first link
  int links = 0;
  double mass = 0.0;
  Eigen::Vector3d moment = Eigen::Vector3d::Zero();   // first moment, kg·m
  Eigen::Matrix3d inertia = Eigen::Matrix3d::Zero();  // about the frame's origin, kg·m²
  // The link with the most negative principal moment of its own, and that moment.
  std::string leastLink;
  double leastMoment = 0.0;

  void add(const urdf::Link& from, const Eigen::Isometry3d& linkInBody)
  {
    ++links;
    const urdf::Inertial& in = *from.inertial;
    const Eigen::Isometry3d frame = linkInBody * toEigen(in.origin);
    const Eigen::Vector3d c = frame.translation();
    mass += in.mass;
    moment += in.mass * c;
    inertia += frame.linear() * momentOf(in) * frame.linear().transpose() - in.mass * cross(c) * cross(c);
    const double least = smallestEigenvalue(momentOf(in));
    if (leastLink.empty() || least < leastMoment)
    {
      leastLink = from.name;
      leastMoment = least;
    }
  }
  Eigen::Vector3d centre() const { return mass > 0.0 ? Eigen::Vector3d(moment / mass) : Eigen::Vector3d::Zero(); }
  // The moments about the centre of mass, in the frame's axes.
  Eigen::Matrix3d aboutCentre() const { return inertia + mass * cross(centre()) * cross(centre()); }
  Matrix6d spatial() const { return spatialInertia(mass, centre(), aboutCentre()); }
};

// The columns of a joint's motion in its frame: linear ones (the engine's
// translations) and angular ones (its rotations).
inline void motionOf(const urdf::Joint& joint, Eigen::MatrixXd& linear, Eigen::MatrixXd& angular)
{
  const Eigen::Vector3d axis = Eigen::Vector3d(joint.axis.x, joint.axis.y, joint.axis.z).stableNormalized();
  const auto column = [](const Eigen::Vector3d& v, bool isAngular) {
    Eigen::Matrix<double, 6, 1> s = Eigen::Matrix<double, 6, 1>::Zero();
    (isAngular ? s.head<3>() : s.tail<3>()) = v;
    return s;
  };
  linear.resize(6, 0);
  angular.resize(6, 0);
  switch (joint.type)
  {
    case urdf::Joint::REVOLUTE:
    case urdf::Joint::CONTINUOUS: angular = column(axis, true); break;
    case urdf::Joint::PRISMATIC: linear = column(axis, false); break;
    case urdf::Joint::PLANAR:
    {
      const Eigen::Vector3d across = axis.unitOrthogonal();
      linear.resize(6, 2);
      linear << column(across, false), column(axis.cross(across), false);
      angular = column(axis, true);
      break;
    }
    default:  // floating
      linear.resize(6, 3);
      angular.resize(6, 3);
      linear << Matrix6d::Identity().rightCols<3>();
      angular << Matrix6d::Identity().leftCols<3>();
      break;
  }
}

// The rounding of the engine's sums: a pivot within this part of the
// inertia that enters it is none.
constexpr double kRounding = 64.0 * std::numeric_limits<double>::epsilon();
// Least part of a body's own inertia that its moment about a joint's motion
// may be; below, the engine's answer rests on a few digits.
constexpr double kConditioning = 1e-9;

// Why `body`'s joint cannot move what hangs from it in the engine's terms
// (its articulated inertia `articulated`, and the rigid inertia `rigid` and
// mass `carried` of everything beyond the joint), empty when it can.
inline std::string motionProblem(const Body& body, const Matrix6d& articulated, const Matrix6d& rigid, double carried)
{
  Eigen::MatrixXd linear, angular;
  motionOf(*body.joint, linear, angular);
  const std::string welded = " (nor does any link welded to it by fixed joints)";
  const std::string beyond =
      carried > body.mass ? ", and the joints beyond it take up the motion of the links they carry" : "";
  // Moments without mass are no body's; a body of neither moves only with
  // what the joints beyond it cannot take up.
  const std::string massless = body.named + "which carries no mass" + welded + beyond +
                               "; give it an <inertial> with a positive <mass> and its inertia";
  if (!(body.mass > 0.0) && body.inertia.trace() > 0.0)
    return massless;
  Eigen::MatrixXd slide;
  if (linear.cols() > 0)
  {
    slide = linear.transpose() * articulated * linear;
    if (!(smallestEigenvalue(slide) > kRounding * carried))
      return massless;
  }
  if (angular.cols() == 0)
    return "";
  Eigen::MatrixXd turn = angular.transpose() * articulated * angular;
  if (linear.cols() > 0)
  {
    const Eigen::MatrixXd across = angular.transpose() * articulated * linear;
    turn -= across * slide.ldlt().solve(across.transpose());
  }
  const double least = smallestEigenvalue(turn);
  const bool axial = body.joint->type == urdf::Joint::REVOLUTE || body.joint->type == urdf::Joint::CONTINUOUS;
  const char* about = axial                                   ? "about the joint's axis" :
                      body.joint->type == urdf::Joint::PLANAR ? "about the plane's normal through its centre of mass" :
                                                                "about some axis through its centre of mass";
  if (!(least > kRounding * rigid.topLeftCorner<3, 3>().trace()))
    return !(body.mass > 0.0) ? massless :
                                body.named + "which has no moment of inertia " + about +
                                    (axial ? ": its mass lies on the axis" : "") + welded + beyond;
  const double own = body.inertia.trace();
  if (!(least > kConditioning * own))
  {
    // Its own inertia about its centre of mass, or its mass close to the axis.
    const Eigen::Matrix3d centre = body.aboutCentre();
    const std::string figures =
        std::string(" (") + number(least) + " kg·m²) is under a billionth of its trace (" + number(own) + " kg·m²)";
    if (!axial || smallestEigenvalue(centre) < kConditioning * centre.trace())
      return body.named + "whose inertia is ill-conditioned: its moment " + about + figures +
             "; look for a slip in the <inertia> of link \"" + body.link +
             (body.links > 1 ? "\" or of the links welded to it" : "\"") +
             " (a dropped decimal point or minus sign of an exponent)";
    return body.named + "whose mass lies almost on the joint's axis: its moment " + about + figures;
  }
  return "";
}
}  // namespace detail

/** \brief What a simulator that applies no <mimic> warns of: each joint
 * with one, named, and the joint it names when the description lacks it. */
inline std::vector<std::string> simulationWarnings(const urdf::ModelInterface& model)
{
  std::vector<std::string> warnings;
  for (const auto& joint : model.joints_)
    if (const auto& mimic = joint.second->mimic)
      warnings.push_back("joint \"" + joint.first + "\" has a <mimic> of joint \"" + mimic->joint_name +
                         "\", which the simulator does not apply: it moves on its own" +
                         (model.getJoint(mimic->joint_name) ? "" : " (the description has no joint of that name)"));
  return warnings;
}

/** \brief Why a robot description cannot be simulated; empty when it can.
 * \p robot is its root element as TinyXML read it, \p model as urdfdom read
 * it. The physics engine asserts on what this refuses, so the simulator
 * applies it before the engine sees the model; each refusal names the joint
 * or link.
 *
 * - Inertials as written: every number of a link's <inertial> (origin, mass,
 *   the six of its inertia) there and readable as urdfdom reads numbers
 *   (where it cannot, urdfdom keeps the inertial only up to that number).
 * - Numbers: every number of joint origins, axes, limits and dynamics and of
 *   link inertials finite, and lengths, masses, moments, damping and
 *   friction within ±1e9; a revolute or prismatic joint's limit lower
 *   not above upper; a turning or sliding joint's axis not of zero length
 *   (other lengths are normalized by the engine); damping, friction and
 *   masses not negative. A <mimic> is not checked: the simulator does not
 *   apply it (simulationWarnings).
 * - The bodies the engine moves: links welded together by fixed joints move
 *   as one body, and a link without <inertial> adds nothing to it. Each
 *   body's inertia about its centre of mass is positive semi-definite, to a
 *   millionth of its trace plus a billionth of the model's scale (the sum of
 *   the moving bodies' traces about their joints), so that a trace of 0
 *   still takes rounding. Each moving joint moves inertia in the engine's
 *   own terms: at the start position, its articulated inertia (what the
 *   engine's forward dynamics inverts: the body's inertia and what the
 *   joints beyond it cannot take up) is positive in the joint's motion, to
 *   the rounding of the inertia beyond the joint, and its moment about the
 *   joint's rotation is not under a billionth of the body's own trace (an
 *   ill-conditioned inertia, or a mass almost on the axis). A revolute
 *   joint's motion is its axis; a prismatic joint's its slide (a mass); a
 *   planar joint's its plane and the normal through the centre of mass; a
 *   floating joint's every direction. The root link is held by the world
 *   when \p rootHeld, otherwise it floats; a root link named "world" is the
 *   world itself, and the joints from it decide.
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
    std::string why = detail::jointProblem(*joint.second);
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

  // Down the tree: the bodies, each after the one it hangs from, and each
  // link's pose in its body's frame.
  std::vector<detail::Body> bodies(1);  // the world's first
  struct Visit
  {
    const urdf::Link* link;
    std::size_t body;
    Eigen::Isometry3d inBody;
  };
  std::vector<Visit> stack;
  urdf::Joint floating;  // the root's, unless the world holds it
  floating.type = urdf::Joint::FLOATING;
  const auto start = [&](const urdf::Link& link, const urdf::Joint* joint, std::size_t parent,
                         const Eigen::Isometry3d& inParent) {
    if (joint == nullptr)
    {
      stack.push_back({ &link, 0, Eigen::Isometry3d::Identity() });
      return;
    }
    detail::Body body;
    body.joint = joint;
    body.parent = parent;
    body.inParent = inParent;
    body.link = link.name;
    body.named = joint == &floating ? "the root link \"" + link.name + "\", which floats, " :
                                      "joint \"" + joint->name + "\" moves link \"" + link.name + "\", ";
    bodies.push_back(body);
    stack.push_back({ &link, bodies.size() - 1, Eigen::Isometry3d::Identity() });
  };
  if (root->name == "world")
  {
    for (const auto& joint : root->child_joints)
    {
      urdf::LinkConstSharedPtr child = model.getLink(joint->child_link_name);
      if (child)
        start(*child, detail::moves(*joint) ? joint.get() : nullptr, 0,
              detail::toEigen(joint->parent_to_joint_origin_transform));
    }
  }
  else
    start(*root, rootHeld ? nullptr : &floating, 0, Eigen::Isometry3d::Identity());

  while (!stack.empty())
  {
    const Visit visit = stack.back();
    stack.pop_back();
    if (visit.link->inertial)
      bodies[visit.body].add(*visit.link, visit.inBody);
    for (const auto& joint : visit.link->child_joints)
    {
      urdf::LinkConstSharedPtr child = model.getLink(joint->child_link_name);
      if (!child)
        continue;
      const Eigen::Isometry3d inBody = visit.inBody * detail::toEigen(joint->parent_to_joint_origin_transform);
      if (detail::moves(*joint))
        start(*child, joint.get(), visit.body, inBody);
      else
        stack.push_back({ child.get(), visit.body, inBody });
    }
  }

  // Each moving body's own inertia, to the model's scale.
  double scale = 0.0;
  for (std::size_t b = 1; b < bodies.size(); ++b)
    scale += bodies[b].inertia.trace();
  for (std::size_t b = 1; b < bodies.size(); ++b)
  {
    const detail::Body& body = bodies[b];
    const Eigen::Matrix3d centre = body.aboutCentre();
    const double least = detail::smallestEigenvalue(centre);
    if (least < -(1e-6 * std::abs(centre.trace()) + 1e-9 * scale))
      return "link \"" + body.leastLink + "\" has an <inertia> that no body has (a principal moment of " +
             detail::number(body.links > 1 ? body.leastMoment : least) + " kg·m²" +
             (body.links > 1 ? ", which the links welded to it do not make up for" : "") +
             "); a body's moments are not negative";
  }

  // Up the tree, as the engine's forward dynamics goes: each joint's
  // articulated inertia, then what its body passes to the one it hangs from.
  std::vector<detail::Matrix6d> articulated(bodies.size()), rigid(bodies.size());
  std::vector<double> carried(bodies.size());
  for (std::size_t b = 1; b < bodies.size(); ++b)
  {
    articulated[b] = rigid[b] = bodies[b].spatial();
    carried[b] = bodies[b].mass;
  }
  for (std::size_t b = bodies.size() - 1; b >= 1; --b)
  {
    const detail::Body& body = bodies[b];
    std::string why = detail::motionProblem(body, articulated[b], rigid[b], carried[b]);
    if (!why.empty())
      return why;
    if (body.parent == 0)
      continue;
    Eigen::MatrixXd linear, angular, motion(6, 0);
    detail::motionOf(*body.joint, linear, angular);
    motion.resize(6, linear.cols() + angular.cols());
    motion << linear, angular;
    const Eigen::MatrixXd carry = articulated[b] * motion;
    const detail::Matrix6d passed =
        articulated[b] - carry * (motion.transpose() * carry).ldlt().solve(carry.transpose());
    const detail::Matrix6d x = detail::motionToChild(body.inParent);
    articulated[body.parent] += x.transpose() * passed * x;
    rigid[body.parent] += x.transpose() * rigid[b] * x;
    carried[body.parent] += carried[b];
  }
  return "";
}

}  // namespace tamo_description_check

#endif
