// Where a transmission's joint-to-actuator position map gives actuator
// positions at all: the reach of the joints it drives (a pushrod linkage has
// none beyond its rods' length).
#ifndef TAMO_GAZEBO_SRC_TRANSMISSION_REACH_H
#define TAMO_GAZEBO_SRC_TRANSMISSION_REACH_H

#include <transmission_interface/transmission.h>

#include <cstddef>
#include <vector>

namespace tamo_gazebo
{
/** \brief The transmission's joints and actuators at values of their own,
 *  for its maps off the robot's records. */
class TransmissionProbe
{
public:
  explicit TransmissionProbe(transmission_interface::Transmission& transmission);

  /** \brief True when the map gives finite positions for every actuator at
   *  the joint positions q (one per joint). */
  bool reaches(const std::vector<double>& q);

  /** \brief The angles of joint j, with the other joints at q, that the map
   *  reaches, as the interval nearest to q[j] within [-pi, pi] (widened to
   *  the joint's limits lower and upper where they lie outside it), that
   *  span moved by whole turns to hold q[j] where q[j] lies outside it.
   *  found is false when it reaches none; whole when it reaches them all. */
  struct Interval
  {
    bool found = false;
    bool whole = false;
    double from = 0.0, to = 0.0;
  };
  Interval along(std::vector<double> q, std::size_t j, double lower, double upper);

private:
  transmission_interface::Transmission& transmission_;
  std::vector<double> joint_[3], actuator_[3];
  transmission_interface::JointData jointData_;
  transmission_interface::ActuatorData actuatorData_;
};

}  // namespace tamo_gazebo

#endif
