/*
 * Holds three doubles, zero by default, convertible both ways with ignition::math::Vector3d.
 * Offers length, dot and cross products and componentwise arithmetic. Only Normalize and the
 * compound operators change the vector in place. Equality allows an absolute difference per
 * component.
 */
#ifndef GAZEBO_MATH_VECTOR3_HH_
#define GAZEBO_MATH_VECTOR3_HH_

#include <ignition/math/Vector3.hh>

#include <cmath>
#include <ostream>

namespace gazebo
{
namespace math
{
/** \brief A three-vector of doubles; units and frame are the caller's. */
class Vector3
{
public:
  Vector3() = default;
  Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  Vector3(const ignition::math::Vector3d& v) : x(v.X()), y(v.Y()), z(v.Z()) {}

  ignition::math::Vector3d Ign() const { return ignition::math::Vector3d(x, y, z); }
  void Set(double x_ = 0, double y_ = 0, double z_ = 0)
  {
    x = x_;
    y = y_;
    z = z_;
  }

  double GetLength() const { return std::sqrt(x * x + y * y + z * z); }
  double GetSquaredLength() const { return x * x + y * y + z * z; }
  double Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
  // Right-handed: UnitX cross UnitY gives (0, 0, 1), and swapping the operands flips the sign.
  Vector3 Cross(const Vector3& v) const { return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
  /** \brief Scales to length 1; a zero vector stays zero. */
  Vector3 Normalize()
  {
    // Scales in place, then returns a copy of the result: (3, 0, 4) has length 5 and becomes (0.6,
    // 0, 0.8).
    const double l = GetLength();
    if (l > 0)
    {
      x /= l;
      y /= l;
      z /= l;
    }
    return *this;
  }

  Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
  Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
  Vector3 operator-() const { return Vector3(-x, -y, -z); }
  Vector3 operator*(double s) const { return Vector3(x * s, y * s, z * s); }
  Vector3 operator/(double s) const { return Vector3(x / s, y / s, z / s); }
  Vector3& operator+=(const Vector3& v)
  {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  Vector3& operator-=(const Vector3& v)
  {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  Vector3& operator*=(double s)
  {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  bool operator==(const Vector3& v) const
  {
    // Each component may differ by less than 1e-6, so (1, 0, 0) equals (1.0000005, 0, 0) but not
    // (1.000002, 0, 0).
    return std::abs(x - v.x) < 1e-6 && std::abs(y - v.y) < 1e-6 && std::abs(z - v.z) < 1e-6;
  }
  bool operator!=(const Vector3& v) const { return !(*this == v); }

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  static const Vector3 Zero;
  static const Vector3 One;
  static const Vector3 UnitX;
  static const Vector3 UnitY;
  static const Vector3 UnitZ;
};

inline std::ostream& operator<<(std::ostream& out, const Vector3& v) { return out << v.x << " " << v.y << " " << v.z; }

}  // namespace math
}  // namespace gazebo

#endif
