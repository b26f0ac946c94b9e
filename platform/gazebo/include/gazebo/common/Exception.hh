#ifndef GAZEBO_COMMON_EXCEPTION_HH_
#define GAZEBO_COMMON_EXCEPTION_HH_

#include <stdexcept>
#include <string>

namespace gazebo
{
namespace common
{
/** \brief What the simulator raises for a model, description or plug-in it cannot use. */
class Exception : public std::runtime_error
{
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  /** \brief The message. */
  std::string GetErrorStr() const { return what(); }
};

}  // namespace common
}  // namespace gazebo

#endif
