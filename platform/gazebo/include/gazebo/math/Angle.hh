/*
 * Stores a single angle as a double in radians. It converts to and from degrees and
 * ignition::math::Angle. Sums, negation and comparisons act on the raw radian value, with no
 * wrapping into any range.
 */
#ifndef GAZEBO_MATH_ANGLE_HH_
#define GAZEBO_MATH_ANGLE_HH_

#include <ignition/math/Angle.hh>

#include <cmath>

namespace gazebo
{
namespace math
{
/** \brief An angle, kept in radians. */
class Angle
{
public:
  Angle() = default;
  /** \brief From radians. */
  Angle(double radian) : value_(radian) {}
  Angle(const ignition::math::Angle& angle) : value_(angle.Radian()) {}

  void SetFromRadian(double radian) { value_ = radian; }
  // Scales by pi/180, so 180 degrees gives M_PI and 90 gives M_PI/2.
  void SetFromDegree(double degree) { value_ = degree * M_PI / 180.0; }
  /** \brief The angle in radians. */
  double Radian() const { return value_; }
  /** \brief The angle in degrees. */
  double Degree() const { return value_ * 180.0 / M_PI; }
  ignition::math::Angle Ign() const { return ignition::math::Angle(value_); }

  Angle operator+(const Angle& o) const { return Angle(value_ + o.value_); }
  Angle operator-(const Angle& o) const { return Angle(value_ - o.value_); }
  Angle operator-() const { return Angle(-value_); }
  // Equality is exact on the doubles, unlike the tolerance Vector3 uses.
  bool operator==(const Angle& o) const { return value_ == o.value_; }
  bool operator!=(const Angle& o) const { return value_ != o.value_; }
  bool operator<(const Angle& o) const { return value_ < o.value_; }
  bool operator>(const Angle& o) const { return value_ > o.value_; }

  static const Angle Zero;
  static const Angle Pi;
  static const Angle HalfPi;

private:
  double value_ = 0.0;
};

}  // namespace math
}  // namespace gazebo

#endif
