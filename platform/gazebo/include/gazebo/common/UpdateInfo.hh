#ifndef GAZEBO_COMMON_UPDATEINFO_HH_
#define GAZEBO_COMMON_UPDATEINFO_HH_

#include <gazebo/common/Time.hh>

#include <string>

namespace gazebo
{
namespace common
{
/** \brief What a world-update callback is told about the step it runs in. */
class UpdateInfo
{
public:
  /** \brief Name of the world being stepped. */
  std::string worldName;
  /** \brief Simulated time of the step (already advanced by one step size). */
  Time simTime;
  /** \brief Wall-clock time since the world started stepping. */
  Time realTime;
};

}  // namespace common
}  // namespace gazebo

#endif
