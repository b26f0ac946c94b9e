/*
 * Defines the shared constants of the angle, vector, quaternion and pose types, and the quaternion
 * and pose algebra the physics and sensor code build on: normalising, inverting, Euler and
 * axis-angle conversion, rotating vectors and composing poses. Quaternions are built w first, and
 * a pose's position is composed in the frame of the pose it is added to.
 */
#include <gazebo/math/gzmath.hh>

#include <cmath>

namespace gazebo
{
namespace math
{
const Angle Angle::Zero(0.0);
const Angle Angle::Pi(M_PI);
const Angle Angle::HalfPi(M_PI / 2.0);

const Vector3 Vector3::Zero(0, 0, 0);
const Vector3 Vector3::One(1, 1, 1);
const Vector3 Vector3::UnitX(1, 0, 0);
const Vector3 Vector3::UnitY(0, 1, 0);
const Vector3 Vector3::UnitZ(0, 0, 1);

const Quaternion Quaternion::Identity(1, 0, 0, 0);

const Pose Pose::Zero(Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));

void Quaternion::Normalize()
{
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  // A zero or overflowing norm gives no direction to keep, so the quaternion becomes the identity
  // instead of being divided by it.
  if (n == 0.0 || !std::isfinite(n))
  {
    SetToIdentity();
    return;
  }
  w /= n;
  x /= n;
  y /= n;
  z /= n;
}

Quaternion Quaternion::GetInverse() const
{
  // The conjugate over the squared norm, so non-unit quaternions invert too: (2,0,0,0) gives
  // (0.5,0,0,0). Zero gives the identity.
  const double n2 = w * w + x * x + y * y + z * z;
  if (n2 == 0.0)
    return Quaternion(1, 0, 0, 0);
  return Quaternion(w / n2, -x / n2, -y / n2, -z / n2);
}

void Quaternion::SetFromEuler(const Vector3& rpy)
{
  const double cr = std::cos(rpy.x / 2), sr = std::sin(rpy.x / 2);
  const double cp = std::cos(rpy.y / 2), sp = std::sin(rpy.y / 2);
  const double cy = std::cos(rpy.z / 2), sy = std::sin(rpy.z / 2);
  w = cr * cp * cy + sr * sp * sy;
  x = sr * cp * cy - cr * sp * sy;
  y = cr * sp * cy + sr * cp * sy;
  z = cr * cp * sy - sr * sp * cy;
}

Vector3 Quaternion::GetAsEuler() const
{
  Quaternion q = *this;
  q.Normalize();
  Vector3 rpy;
  rpy.x = std::atan2(2 * (q.w * q.x + q.y * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
  const double s = 2 * (q.w * q.y - q.z * q.x);
  // Rounding can push s just past ±1, where asin returns NaN, so pitch is pinned at ±pi/2 there.
  rpy.y = s >= 1 ? M_PI / 2 : (s <= -1 ? -M_PI / 2 : std::asin(s));
  rpy.z = std::atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.y * q.y + q.z * q.z));
  return rpy;
}

void Quaternion::SetFromAxis(double ax, double ay, double az, double angle)
{
  // The axis need not be unit length: dividing the sine by its length normalises it, so (0,0,2)
  // acts like (0,0,1).
  const double l = std::sqrt(ax * ax + ay * ay + az * az);
  if (l == 0.0)
  {
    SetToIdentity();
    return;
  }
  const double s = std::sin(angle / 2) / l;
  Set(std::cos(angle / 2), ax * s, ay * s, az * s);
}

Vector3 Quaternion::RotateVector(const Vector3& v) const
{
  // The sandwich product q v q⁻¹, with v as a pure quaternion.
  const Quaternion r = *this * Quaternion(0, v.x, v.y, v.z) * GetInverse();
  return Vector3(r.x, r.y, r.z);
}

Vector3 Quaternion::RotateVectorReverse(const Vector3& v) const { return GetInverse().RotateVector(v); }

bool Quaternion::operator==(const Quaternion& q) const
{
  // Each component must match within 1e-3, so a quaternion and its negation, which rotate alike,
  // compare unequal.
  return std::abs(w - q.w) < 1e-3 && std::abs(x - q.x) < 1e-3 && std::abs(y - q.y) < 1e-3 && std::abs(z - q.z) < 1e-3;
}

Pose Pose::GetInverse() const
{
  const Quaternion inv = rot.GetInverse();
  return Pose(-inv.RotateVector(pos), inv);
}

// Applies this pose in the frame of b: with pos (1,0,0), and b at (0,0,1) turned 90° about z, the
// result is at (0,1,1).
Pose Pose::operator+(const Pose& b) const { return Pose(b.rot.RotateVector(pos) + b.pos, b.rot * rot); }

Pose Pose::operator-(const Pose& b) const
{
  const Quaternion inv = b.rot.GetInverse();
  // Undoes operator+, so (a + b) - b gives back a.
  return Pose(inv.RotateVector(pos - b.pos), inv * rot);
}

}  // namespace math
}  // namespace gazebo
