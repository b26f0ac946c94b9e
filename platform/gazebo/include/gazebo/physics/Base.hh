#ifndef GAZEBO_PHYSICS_BASE_HH_
#define GAZEBO_PHYSICS_BASE_HH_

#include <gazebo/physics/PhysicsTypes.hh>

#include <boost/weak_ptr.hpp>

#include <string>

namespace gazebo
{
namespace physics
{
/** \brief What every object of a world has: a name, a scoped name and its world.
 *
 * A scoped name joins the names from the model down with "::", for example
 * "robot::left_foot". The world holds its models, a model its links and joints;
 * each refers back to its world without owning it.
 */
class Base
{
public:
  Base(const std::string& name, const std::string& scopedName, const WorldPtr& world);
  virtual ~Base();
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  /** \brief The object's own name (a joint's or link's name in the robot description). */
  std::string GetName() const;
  /** \brief The name with its model's name in front ("model::name"). */
  std::string GetScopedName() const;
  /** \brief The world the object lives in (empty once the world is gone). */
  WorldPtr GetWorld() const;

protected:
  std::string name_;
  std::string scopedName_;
  boost::weak_ptr<World> world_;
};

}  // namespace physics
}  // namespace gazebo

#endif
