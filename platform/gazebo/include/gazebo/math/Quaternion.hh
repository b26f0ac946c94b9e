#ifndef GAZEBO_MATH_QUATERNION_HH_
#define GAZEBO_MATH_QUATERNION_HH_

#include <gazebo/math/Angle.hh>
#include <gazebo/math/Vector3.hh>

#include <ignition/math/Quaternion.hh>

#include <ostream>

namespace gazebo
{
namespace math
{
/** \brief A rotation as a quaternion (w, x, y, z); the default is the identity (1, 0, 0, 0).
 *
 * Products are Hamilton products: for rotations a and b, a * b rotates a vector
 * by b first and then by a, so a * b is the orientation b expressed in a frame
 * that a rotates away from the world. The value is not normalised unless
 * Normalize is called.
 */
class Quaternion
{
public:
  Quaternion() = default;
  Quaternion(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}
  /** \brief From fixed-axis roll, pitch, yaw in radians (R = Rz(yaw) Ry(pitch) Rx(roll)). */
  Quaternion(double roll, double pitch, double yaw) { SetFromEuler(Vector3(roll, pitch, yaw)); }
  /** \brief A rotation of `angle` radians about `axis` (need not be unit length). */
  Quaternion(const Vector3& axis, double angle) { SetFromAxis(axis.x, axis.y, axis.z, angle); }
  Quaternion(const ignition::math::Quaterniond& q) : w(q.W()), x(q.X()), y(q.Y()), z(q.Z()) {}

  ignition::math::Quaterniond Ign() const { return ignition::math::Quaterniond(w, x, y, z); }
  void Set(double w_, double x_, double y_, double z_)
  {
    w = w_;
    x = x_;
    y = y_;
    z = z_;
  }
  void SetToIdentity() { Set(1, 0, 0, 0); }

  /** \brief Divides by the norm; a zero quaternion becomes the identity. */
  void Normalize();
  /** \brief The inverse rotation (the conjugate over the squared norm). */
  Quaternion GetInverse() const;
  /** \brief Sets from fixed-axis roll, pitch, yaw in radians (R = Rz(yaw) Ry(pitch) Rx(roll)). */
  void SetFromEuler(const Vector3& rpy);
  /** \brief The fixed-axis roll, pitch, yaw of this rotation, radians. */
  Vector3 GetAsEuler() const;
  double GetRoll() const { return GetAsEuler().x; }
  double GetPitch() const { return GetAsEuler().y; }
  double GetYaw() const { return GetAsEuler().z; }
  /** \brief A rotation of `angle` radians about the axis (ax, ay, az). */
  void SetFromAxis(double ax, double ay, double az, double angle);

  /** \brief v rotated by this rotation (R v). */
  Vector3 RotateVector(const Vector3& v) const;
  /** \brief v rotated by the inverse rotation (R^T v). */
  Vector3 RotateVectorReverse(const Vector3& v) const;

  /** \brief Hamilton product. */
  Quaternion operator*(const Quaternion& q) const
  {
    return Quaternion(w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                      w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w);
  }
  Quaternion& operator*=(const Quaternion& q) { return *this = *this * q; }
  /** \brief Equal within 1e-3 in every component, as the real library compares. */
  bool operator==(const Quaternion& q) const;
  bool operator!=(const Quaternion& q) const { return !(*this == q); }

  double w = 1.0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  static const Quaternion Identity;
};

inline std::ostream& operator<<(std::ostream& out, const Quaternion& q)
{
  return out << q.w << " " << q.x << " " << q.y << " " << q.z;
}

}  // namespace math
}  // namespace gazebo

#endif
