#ifndef GAZEBO_MATH_POSE_HH_
#define GAZEBO_MATH_POSE_HH_

#include <gazebo/math/Quaternion.hh>
#include <gazebo/math/Vector3.hh>

#include <ignition/math/Pose3.hh>

namespace gazebo
{
namespace math
{
/** \brief A position (metres) and an orientation of a frame in a parent frame. */
class Pose
{
public:
  Pose() = default;
  Pose(const Vector3& pos_, const Quaternion& rot_) : pos(pos_), rot(rot_) {}
  /** \brief From a position and fixed-axis roll, pitch, yaw in radians. */
  Pose(double x, double y, double z, double roll, double pitch, double yaw) : pos(x, y, z), rot(roll, pitch, yaw) {}
  Pose(const ignition::math::Pose3d& p) : pos(p.Pos()), rot(p.Rot()) {}

  ignition::math::Pose3d Ign() const { return ignition::math::Pose3d(pos.Ign(), rot.Ign()); }
  void Set(const Vector3& pos_, const Quaternion& rot_)
  {
    pos = pos_;
    rot = rot_;
  }

  /** \brief The pose of the parent frame in this frame. */
  Pose GetInverse() const;
  /** \brief Composition: with this pose given in frame B and `b` the pose of B
   *  in A, the result is this pose in A. */
  Pose operator+(const Pose& b) const;
  /** \brief Inverse composition: (a + b) - b == a. */
  Pose operator-(const Pose& b) const;
  bool operator==(const Pose& p) const { return pos == p.pos && rot == p.rot; }
  bool operator!=(const Pose& p) const { return !(*this == p); }

  /** \brief Position, metres. */
  Vector3 pos;
  /** \brief Orientation. */
  Quaternion rot;

  static const Pose Zero;
};

}  // namespace math
}  // namespace gazebo

#endif
