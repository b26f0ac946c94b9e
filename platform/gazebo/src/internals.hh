// Internals of the stand-in shared by its sources: what each API object holds
// of the physics engine.
#ifndef GAZEBO_SRC_INTERNALS_HH_
#define GAZEBO_SRC_INTERNALS_HH_

#include <gazebo/common/Time.hh>
#include <gazebo/physics/physics.hh>
#include <gazebo/sensors/SensorTypes.hh>

#include <dart/dynamics/BodyNode.hpp>
#include <dart/dynamics/Joint.hpp>
#include <dart/dynamics/Skeleton.hpp>
#include <dart/simulation/World.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace gazebo
{
namespace physics
{
struct Joint::Private
{
  dart::dynamics::Joint* joint = nullptr;
  boost::weak_ptr<Link> parent;
  boost::weak_ptr<Link> child;
  std::vector<double> effortLimit;    // per axis; < 0: no clamp
  std::vector<double> velocityLimit;  // per axis; < 0: none given
  std::vector<double> force;          // accumulated during the current step
  bool forced = false;                // a force was set during the current step
  std::vector<double> initialPosition;
};

struct Link::Private
{
  dart::dynamics::BodyNode* body = nullptr;
  boost::weak_ptr<Model> model;
};

struct Model::Private
{
  dart::dynamics::SkeletonPtr skeleton;
  Joint_V joints;
  Link_V links;
  std::vector<PluginEntry> plugins;
  bool fixedRoot = true;
  JointControllerPtr jointController;  // made on first request
};

struct World::Private
{
  std::string name;
  dart::simulation::WorldPtr world;
  PhysicsEnginePtr engine;
  common::Time simTime;
  uint64_t iterations = 0;
  Model_V models;
  sensors::Sensor_V sensors;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Each step's state is checked against the bounds no robot reaches (off
  // only for the benchmark's baseline); why the last one left them, if it did.
  bool watchState = true;
  std::string diverged;
};

/** \brief Most magnitude of a joint's position (m or rad) and of a body's
 *  position along any world axis (m) that a robot reaches. */
constexpr double kMaxPosition = 1e9;
/** \brief Most magnitude of a joint's velocity (m/s or rad/s) that a robot reaches. */
constexpr double kMaxSpeed = 1e6;

/** \brief Why a model's state after a step is beyond what any robot reaches
 *  (a joint's position or velocity, or a body's pose, not finite or beyond
 *  kMaxPosition and kMaxSpeed), naming the joint or link, what drives the
 *  joint (the position controller recorded in the model's JointController,
 *  or the forces set on it in the step, and its effort limit) and the links
 *  to look at; empty when it is within. */
std::string divergence(Model& model);

/** \brief Applies the accumulated joint forces of a model to the engine. */
void applyJointForces(Model& model);
/** \brief Clears the accumulated joint forces of a model. */
void clearJointForces(Model& model);

}  // namespace physics
}  // namespace gazebo

#endif
