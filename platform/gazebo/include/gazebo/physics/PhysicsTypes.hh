/*
 * Forward-declares the physics classes and defines their shared-pointer and vector aliases, so
 * headers can hold and pass physics objects without including each other's definitions.
 */
#ifndef GAZEBO_PHYSICS_PHYSICSTYPES_HH_
#define GAZEBO_PHYSICS_PHYSICSTYPES_HH_

#include <boost/shared_ptr.hpp>

#include <vector>

namespace gazebo
{
namespace physics
{
class Base;
class Joint;
class JointController;
class Link;
class Model;
class PhysicsEngine;
class World;

// Physics objects are shared through boost::shared_ptr, while the sensor aliases use
// std::shared_ptr, so the two kinds of pointer do not convert into each other.
typedef boost::shared_ptr<Base> BasePtr;
typedef boost::shared_ptr<Joint> JointPtr;
typedef boost::shared_ptr<JointController> JointControllerPtr;
typedef boost::shared_ptr<Link> LinkPtr;
typedef boost::shared_ptr<Model> ModelPtr;
typedef boost::shared_ptr<PhysicsEngine> PhysicsEnginePtr;
typedef boost::shared_ptr<World> WorldPtr;

typedef std::vector<JointPtr> Joint_V;
typedef std::vector<LinkPtr> Link_V;
typedef std::vector<ModelPtr> Model_V;

}  // namespace physics
}  // namespace gazebo

#endif
