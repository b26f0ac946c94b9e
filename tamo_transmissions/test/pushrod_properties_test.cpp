// Properties that any correct pushrod linkage satisfies, checked against a
// model of each linkage built here from rotations, independently of the
// closed forms under test.
#include <cmath>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <tamo_transmissions/AnklePushrodTransmission.h>
#include <tamo_transmissions/TorsoPushrodTransmission.h>
#include <tamo_transmissions/WristPushrodTransmission.h>

using Eigen::AngleAxisd;
using Eigen::Matrix2d;
using Eigen::Vector2d;
using Eigen::Vector3d;
using robot_transmission_interface::AnklePushrodTransmission;
using robot_transmission_interface::TorsoPushrodTransmission;
using robot_transmission_interface::WristPushrodTransmission;
using RoleMap = std::map<std::string, unsigned int>;

namespace
{
// For each linkage: its role names (q1, q2 and rod 0, rod 1), how its driven
// link moves, its actuator axes and how to build it.
template <class T>
struct Linkage;

template <>
struct Linkage<AnklePushrodTransmission>
{
  using T = AnklePushrodTransmission;
  static constexpr const char* joints[2] = { "pitch", "roll" };
  static constexpr const char* rods[2] = { "left", "right" };
  static Vector3d distalPoint(const T& t, const Vector3d& a, double q1, double q2)
  {
    return AngleAxisd(q1, Vector3d::UnitY()) * (t.jointAxisOffset + AngleAxisd(q2, Vector3d::UnitX()) * a);
  }
  static Vector3d axis(const T&, int) { return -Vector3d::UnitZ(); }
  static T withRoles(const RoleMap& actuators, const RoleMap& joints) { return T(actuators, joints, true); }
  static std::vector<T> forcePaths() { return { T(true, true), T(false, true) }; }
};

template <>
struct Linkage<TorsoPushrodTransmission>
{
  using T = TorsoPushrodTransmission;
  static constexpr const char* joints[2] = { "roll", "pitch" };
  static constexpr const char* rods[2] = { "left", "right" };
  static Vector3d distalPoint(const T& t, const Vector3d& a, double q1, double q2)
  {
    return AngleAxisd(-q1, Vector3d::UnitX()) * (t.jointAxisOffset + AngleAxisd(-q2, Vector3d::UnitY()) * a);
  }
  static Vector3d axis(const T& t, int rod)
  {
    const double tilt = rod == 0 ? t.rodTiltLeft : t.rodTiltRight;
    return AngleAxisd(tilt, Vector3d::UnitY()) * -Vector3d::UnitZ();
  }
  static T withRoles(const RoleMap& actuators, const RoleMap& joints) { return T(actuators, joints, true); }
  static std::vector<T> forcePaths()
  {
    return { T(), T({ { "left", 0 }, { "right", 1 } }, { { "roll", 0 }, { "pitch", 1 } }, false) };
  }
};

template <>
struct Linkage<WristPushrodTransmission>
{
  using T = WristPushrodTransmission;
  static constexpr const char* joints[2] = { "roll", "pitch" };
  static constexpr const char* rods[2] = { "bottom", "top" };
  static Vector3d distalPoint(const T& t, const Vector3d& a, double q1, double q2)
  {
    return AngleAxisd(q1, Vector3d::UnitX()) * (t.jointAxisOffset + AngleAxisd(q2, Vector3d::UnitZ()) * a);
  }
  static Vector3d axis(const T&, int) { return -Vector3d::UnitY(); }
  static T withRoles(const RoleMap& actuators, const RoleMap& joints) { return T(RobotSide::RIGHT, actuators, joints); }
  static std::vector<T> forcePaths() { return { T(RobotSide::RIGHT) }; }
};

template <class T>
struct Rod
{
  Vector3d distal, base, axis;
};

template <class T>
Rod<T> modelRod(const T& t, int k, const Vector2d& q)
{
  return { Linkage<T>::distalPoint(t, k == 0 ? t.distalPointLeft : t.distalPointRight, q[0], q[1]),
           k == 0 ? t.rodBaseLeft : t.rodBaseRight, Linkage<T>::axis(t, k) };
}

// Reachable poses, in the default role order (q1, q2).
const std::vector<Vector2d> poses = { { 0, 0 }, { 0.2, 0 }, { 0, -0.2 }, { 0.3, -0.1 }, { -0.25, 0.35 }, { 0.4, 0.4 } };
const std::vector<Vector2d> rates = { { 1, 0 }, { 0, 1 }, { 0.7, -1.3 } };

template <class T>
Matrix2d jacobian(const T& t, const Vector2d& q)
{
  return t.getJointVelocityToPushrodVelocityMap(std::sin(q[0]), std::sin(q[1]), std::cos(q[0]), std::cos(q[1]));
}

template <class T>
Matrix2d forceMap(const T& t, const Vector2d& q, const Vector2d& x)
{
  return t.getPushrodForceToJointTorqueMap(x, std::sin(q[0]), std::sin(q[1]), std::cos(q[0]), std::cos(q[1]));
}

Vector2d swapped(const Vector2d& v) { return Vector2d(v[1], v[0]); }

}  // namespace

template <class T>
class PushrodProperties : public ::testing::Test
{
};

using Linkages = ::testing::Types<AnklePushrodTransmission, TorsoPushrodTransmission, WristPushrodTransmission>;
TYPED_TEST_SUITE(PushrodProperties, Linkages);

// Each moving end sits one rod length from its distal point, on the rod-base
// side of it (the rod pushes the driven link away from the actuator).
TYPED_TEST(PushrodProperties, RodsKeepTheirLengthAtTheComputedPositions)
{
  const TypeParam t;
  for (const Vector2d& q : poses)
  {
    const Vector2d x = t.getPushrodPositionsFromAngles(q);
    for (int k = 0; k < 2; ++k)
    {
      const Rod<TypeParam> rod = modelRod(t, k, q);
      const Vector3d rodVector = rod.distal - (rod.base + x[k] * rod.axis);
      EXPECT_NEAR(t.rodLength, rodVector.norm(), 1e-12) << "rod " << k << " at " << q.transpose();
      EXPECT_GT(rodVector.dot(rod.axis), 0.0) << "rod " << k << " at " << q.transpose();
    }
  }
}

TYPED_TEST(PushrodProperties, JacobianMatchesCentralDifferencesOfThePositions)
{
  const TypeParam t;
  const double h = 1e-6;
  for (const Vector2d& q : poses)
  {
    const Matrix2d J = jacobian(t, q);
    for (int j = 0; j < 2; ++j)
    {
      const Vector2d step = h * Vector2d::Unit(j);
      const Vector2d column =
          (t.getPushrodPositionsFromAngles(q + step) - t.getPushrodPositionsFromAngles(q - step)) / (2 * h);
      EXPECT_NEAR(column[0], J(0, j), 1e-9) << "column " << j << " at " << q.transpose();
      EXPECT_NEAR(column[1], J(1, j), 1e-9) << "column " << j << " at " << q.transpose();
    }
    const Matrix2d product =
        J * t.getPushrodVelocityToJointVelocityMap(std::sin(q[0]), std::sin(q[1]), std::cos(q[0]), std::cos(q[1]));
    EXPECT_TRUE(product.isApprox(Matrix2d::Identity(), 1e-12)) << product;
  }
}

// The coefficients of each pushrod's equation and their eight derivatives
// against the model and its central differences.
TYPED_TEST(PushrodProperties, CoefficientsAndTheirDerivativesFollowTheModel)
{
  const TypeParam t;
  const double h = 1e-6;
  auto coefficients = [&](int k, const Vector2d& q) {
    const Rod<TypeParam> rod = modelRod(t, k, q);
    const Vector3d pb = rod.distal - rod.base;
    return Vector2d(-2 * rod.axis.dot(pb), pb.squaredNorm());  // B, C
  };
  for (const Vector2d& q : poses)
  {
    const double s1 = std::sin(q[0]), s2 = std::sin(q[1]), c1 = std::cos(q[0]), c2 = std::cos(q[1]);
    const Vector2d left = coefficients(0, q), right = coefficients(1, q);
    EXPECT_NEAR(left[0], t.getBLeft(s1, s2, c1, c2), 1e-14);
    EXPECT_NEAR(left[1], t.getCLeft(s1, s2, c1, c2), 1e-14);
    EXPECT_NEAR(right[0], t.getBRight(s1, s2, c1, c2), 1e-14);
    EXPECT_NEAR(right[1], t.getCRight(s1, s2, c1, c2), 1e-14);
    EXPECT_EQ(1.0, t.getALeft());
    EXPECT_EQ(1.0, t.getARight());

    const Vector2d d1 = Vector2d(h, 0), d2 = Vector2d(0, h);
    const Vector2d leftDq1 = (coefficients(0, q + d1) - coefficients(0, q - d1)) / (2 * h);
    const Vector2d leftDq2 = (coefficients(0, q + d2) - coefficients(0, q - d2)) / (2 * h);
    const Vector2d rightDq1 = (coefficients(1, q + d1) - coefficients(1, q - d1)) / (2 * h);
    const Vector2d rightDq2 = (coefficients(1, q + d2) - coefficients(1, q - d2)) / (2 * h);
    EXPECT_NEAR(leftDq1[0], t.getDbLeftDq1(s1, s2, c1, c2), 1e-9);
    EXPECT_NEAR(leftDq2[0], t.getDbLeftDq2(s1, s2, c1, c2), 1e-9);
    EXPECT_NEAR(leftDq1[1], t.getDcLeftDq1(s1, s2, c1, c2), 1e-9);
    EXPECT_NEAR(leftDq2[1], t.getDcLeftDq2(s1, s2, c1, c2), 1e-9);
    EXPECT_NEAR(rightDq1[0], t.getDbRightDq1(s1, s2, c1, c2), 1e-9);
    EXPECT_NEAR(rightDq2[0], t.getDbRightDq2(s1, s2, c1, c2), 1e-9);
    EXPECT_NEAR(rightDq1[1], t.getDcRightDq1(s1, s2, c1, c2), 1e-9);
    EXPECT_NEAR(rightDq2[1], t.getDcRightDq2(s1, s2, c1, c2), 1e-9);
  }
}

TYPED_TEST(PushrodProperties, VelocityMapsAreInverseAndFollowThePositions)
{
  const TypeParam t;
  const double h = 1e-6;
  for (const Vector2d& q : poses)
    for (const Vector2d& w : rates)
    {
      const Vector2d v = t.getPushrodVelocitiesFromAngularRates(q, w);
      const Vector2d difference =
          (t.getPushrodPositionsFromAngles(q + h * w) - t.getPushrodPositionsFromAngles(q - h * w)) / (2 * h);
      EXPECT_TRUE(v.isApprox(difference, 1e-7)) << v.transpose() << " / " << difference.transpose();
      EXPECT_TRUE(t.getAngularRatesFromPushrodVelocities(q, v).isApprox(w, 1e-12));
    }
}

// Power in joint space equals power in actuator space. A force along a rod
// delivers, per unit of pushrod velocity, the cosine between rod and axis; a
// force along the actuator axis delivers all of it.
TYPED_TEST(PushrodProperties, ForceMapsConservePowerOnEveryForcePath)
{
  const std::vector<Vector2d> torques = { { 10, 0 }, { 0, 10 }, { -3, 7 } };
  for (const TypeParam& t : Linkage<TypeParam>::forcePaths())
  {
    // Only the ankle and torso choose; the wrist's forces are always rod forces.
    bool alongRods = true;
    if constexpr (!std::is_same_v<TypeParam, WristPushrodTransmission>)
      alongRods = t.useFutek;
    SCOPED_TRACE(alongRods ? "forces along the rods" : "forces along the actuator axes");
    for (const Vector2d& q : poses)
    {
      const Vector2d x = t.getPushrodPositionsFromAngles(q);
      Vector2d cosine;
      for (int k = 0; k < 2; ++k)
      {
        const Rod<TypeParam> rod = modelRod(t, k, q);
        cosine[k] = (rod.distal - rod.base - x[k] * rod.axis).normalized().dot(rod.axis);
      }
      const Vector2d delivered = alongRods ? cosine : Vector2d(1, 1);
      for (const Vector2d& tau : torques)
        for (const Vector2d& w : rates)
        {
          const Vector2d v = t.getPushrodVelocitiesFromAngularRates(q, w);
          const Vector2d f = t.getPushrodForceFromTorque(q, x, tau);
          EXPECT_NEAR(tau.dot(w), f.cwiseProduct(delivered).dot(v), 1e-9 * tau.norm() * w.norm());
        }
      // Rod forces to torques, whatever the path for the other direction.
      for (const Vector2d& f : { Vector2d(100, 100), Vector2d(100, -100), Vector2d(-30, 70) })
        for (const Vector2d& w : rates)
        {
          const Vector2d tau = t.getTorqueFromPushrodForce(q, x, f);
          const Vector2d v = t.getPushrodVelocitiesFromAngularRates(q, w);
          EXPECT_NEAR(f.cwiseProduct(cosine).dot(v), tau.dot(w), 1e-9 * f.norm() * w.norm());
          if (alongRods)
          {
            EXPECT_TRUE(t.getPushrodForceFromTorque(q, x, tau).isApprox(f, 1e-10));
          }
        }
    }
  }
}

// Both ways of building the force map give one matrix, from the positions
// passed in: positions that do not belong to the angles change it.
TYPED_TEST(PushrodProperties, ForceMapIsTheSameWithOrWithoutJacobianAndUsesTheGivenPositions)
{
  TypeParam t;
  for (const Vector2d& q : poses)
  {
    const Vector2d x = t.getPushrodPositionsFromAngles(q);
    const double s1 = std::sin(q[0]), s2 = std::sin(q[1]), c1 = std::cos(q[0]), c2 = std::cos(q[1]);
    t.useJacobian = true;
    const Matrix2d withJacobian = t.getPushrodForceToJointTorqueMap(x, s1, s2, c1, c2);
    t.useJacobian = false;
    EXPECT_EQ(withJacobian, t.getPushrodForceToJointTorqueMap(x, s1, s2, c1, c2));
    EXPECT_EQ(withJacobian, t.getPushrodForceToJointTorqueMapUsingRCrossF(x, s1, s2, c1, c2));
    EXPECT_EQ(withJacobian, t.getPushrodForceToJointTorqueMapUsingJacobian(x, s1, s2, c1, c2));
    EXPECT_TRUE(
        (withJacobian * t.getJointTorqueToPushrodForceMap(x, s1, s2, c1, c2)).isApprox(Matrix2d::Identity(), 1e-12));

    const Vector2d off = x + Vector2d(0.003, -0.002);
    for (int k = 0; k < 2; ++k)
    {
      const Rod<TypeParam> rod = modelRod(t, k, q);
      const Vector3d u = (rod.distal - rod.base - off[k] * rod.axis) / t.rodLength;
      const double h = 1e-6;
      const Vector3d dq1 =
          (modelRod(t, k, q + Vector2d(h, 0)).distal - modelRod(t, k, q - Vector2d(h, 0)).distal) / (2 * h);
      const Vector3d dq2 =
          (modelRod(t, k, q + Vector2d(0, h)).distal - modelRod(t, k, q - Vector2d(0, h)).distal) / (2 * h);
      const Matrix2d M = forceMap(t, q, off);
      EXPECT_NEAR(u.dot(dq1), M(0, k), 1e-10);
      EXPECT_NEAR(u.dot(dq2), M(1, k), 1e-10);
    }
  }
}

// Pushrod positions back to joint angles by Newton's method on the position
// map, with the rate map as its inverse Jacobian.
TYPED_TEST(PushrodProperties, AnglesRoundTripThroughPositionsByNewtonSolve)
{
  const TypeParam t;
  for (const Vector2d& target : poses)
  {
    const Vector2d x = t.getPushrodPositionsFromAngles(target);
    Vector2d q = Vector2d::Zero();
    for (int i = 0; i < 8; ++i)
      q += t.getAngularRatesFromPushrodVelocities(q, x - t.getPushrodPositionsFromAngles(q));
    EXPECT_NEAR(target[0], q[0], 1e-12) << target.transpose();
    EXPECT_NEAR(target[1], q[1], 1e-12) << target.transpose();
  }
}

// Swapping the indices of a role map swaps the elements of every vector on
// that side, inputs and results alike; the matrices keep their fixed order.
TYPED_TEST(PushrodProperties, RolePermutationsPermuteTheResults)
{
  using L = Linkage<TypeParam>;
  const TypeParam plain =
      L::withRoles({ { L::rods[0], 0 }, { L::rods[1], 1 } }, { { L::joints[0], 0 }, { L::joints[1], 1 } });
  const struct
  {
    bool swapJoints, swapRods;
  } cases[] = { { true, false }, { false, true }, { true, true } };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.swapJoints ? "joints swapped " : "") + (c.swapRods ? "rods swapped" : ""));
    const TypeParam permuted =
        L::withRoles({ { L::rods[0], c.swapRods ? 1u : 0u }, { L::rods[1], c.swapRods ? 0u : 1u } },
                     { { L::joints[0], c.swapJoints ? 1u : 0u }, { L::joints[1], c.swapJoints ? 0u : 1u } });
    auto J = [&](const Vector2d& v) { return c.swapJoints ? swapped(v) : v; };
    auto A = [&](const Vector2d& v) { return c.swapRods ? swapped(v) : v; };
    for (const Vector2d& q : poses)
    {
      const Vector2d w(0.7, -1.3), tau(3, -7), f(40, 90), v(0.01, -0.02);
      const Vector2d x = plain.getPushrodPositionsFromAngles(q);
      EXPECT_EQ(A(x), permuted.getPushrodPositionsFromAngles(J(q)));
      EXPECT_EQ(A(plain.getPushrodVelocitiesFromAngularRates(q, w)),
                permuted.getPushrodVelocitiesFromAngularRates(J(q), J(w)));
      EXPECT_EQ(J(plain.getAngularRatesFromPushrodVelocities(q, v)),
                permuted.getAngularRatesFromPushrodVelocities(J(q), A(v)));
      EXPECT_EQ(A(plain.getPushrodForceFromTorque(q, x, tau)), permuted.getPushrodForceFromTorque(J(q), A(x), J(tau)));
      EXPECT_EQ(J(plain.getTorqueFromPushrodForce(q, x, f)), permuted.getTorqueFromPushrodForce(J(q), A(x), A(f)));
      EXPECT_EQ(jacobian(plain, q), jacobian(permuted, q));
      EXPECT_EQ(forceMap(plain, q, x), forceMap(permuted, q, A(x)));
    }
  }
}

// A role map that lacks a role reads that role at index 0; the element that
// nothing is stored at is zero, and the map is left as it was.
TYPED_TEST(PushrodProperties, MissingRoleReadsIndexZeroAndLeavesTheOtherElementZero)
{
  using L = Linkage<TypeParam>;
  const TypeParam t = L::withRoles({ { L::rods[0], 0 } }, { { L::joints[0], 1 }, { L::joints[1], 0 } });
  const TypeParam reference;
  for (const Vector2d& q : poses)
  {
    const Vector2d x = t.getPushrodPositionsFromAngles(q);
    // Rod 0 is stored at 0, then rod 1 over it at 0, as the missing role reads.
    EXPECT_EQ(reference.getPushrodPositionsFromAngles(swapped(q))[1], x[0]);
    EXPECT_EQ(0.0, x[1]);
    EXPECT_EQ(0.0, t.getPushrodVelocitiesFromAngularRates(q, Vector2d(1, 1))[1]);
    EXPECT_EQ(0.0, t.getPushrodForceFromTorque(q, x, Vector2d(1, 1))[1]);
  }
  EXPECT_EQ(1u, t.roleToActuatorIndex.size());
  EXPECT_EQ(2u, t.roleToJointIndex.size());
}

// Out of the rods' reach (the distal point farther than a rod length from the
// actuator axis) a pushrod's position and its row of the Jacobian are NaN;
// within reach they are finite.
TYPED_TEST(PushrodProperties, PosesOutOfReachGiveNaN)
{
  const TypeParam t;
  int outOfReach = 0;
  for (double q1 = -3.0; q1 <= 3.0; q1 += 0.25)
    for (double q2 = -3.0; q2 <= 3.0; q2 += 0.25)
    {
      const Vector2d q(q1, q2);
      const Vector2d x = t.getPushrodPositionsFromAngles(q);
      const Matrix2d J = jacobian(t, q);
      for (int k = 0; k < 2; ++k)
      {
        const Rod<TypeParam> rod = modelRod(t, k, q);
        const Vector3d pb = rod.distal - rod.base;
        const double distance = (pb - pb.dot(rod.axis) * rod.axis).norm();
        if (distance > t.rodLength * (1 + 1e-6))
        {
          ++outOfReach;
          EXPECT_TRUE(std::isnan(x[k])) << "rod " << k << " at " << q.transpose();
          EXPECT_TRUE(std::isnan(J(k, 0)) && std::isnan(J(k, 1))) << "rod " << k << " at " << q.transpose();
        }
        else if (distance < t.rodLength * (1 - 1e-6))
        {
          EXPECT_TRUE(std::isfinite(x[k])) << "rod " << k << " at " << q.transpose();
        }
      }
    }
  EXPECT_GT(outOfReach, 0) << "the grid reaches no pose out of reach";
}
