#ifndef GAZEBO_PHYSICS_WORLD_HH_
#define GAZEBO_PHYSICS_WORLD_HH_

#include <gazebo/common/Time.hh>
#include <gazebo/physics/PhysicsTypes.hh>

#include <boost/enable_shared_from_this.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace gazebo
{
namespace physics
{
/** \brief How a robot description becomes a model (the stand-in's own loading). */
struct UrdfOptions
{
  /** \brief Hold the root link in place unless the description joins it to a
   *  link named "world" by a joint of its own (then that joint holds). When
   *  false, a root link without such a joint floats freely. */
  bool fixedRoot = true;
};

/** \brief A world: the models in it, gravity, the simulated time and its step.
 *
 * One step (Step): the simulated time advances by the step size; the
 * world-update-begin event fires (plug-ins set joint forces there); the
 * physics engine integrates one step with the forces of this step; the state
 * it made is checked against bounds that no robot reaches (every joint's
 * position within 1e9 m or rad and velocity within 1e6 m/s or rad/s, every
 * body's pose finite and within 1e9 m of the origin along each axis); the
 * forces are cleared; the sensors whose period has passed update, stamped
 * with the new simulated time.
 */
class World : public boost::enable_shared_from_this<World>
{
public:
  /** \brief Internals of the stand-in (the physics engine's world). */
  struct Private;

  explicit World(const std::string& name);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  std::string GetName() const;
  PhysicsEnginePtr GetPhysicsEngine() const;

  /** \brief Simulated time since the start or the last reset. */
  common::Time GetSimTime() const;
  void SetSimTime(const common::Time& time);
  /** \brief Number of steps taken since the start or the last reset. */
  uint64_t GetIterations() const;

  /** \brief Loads a model from a robot description (URDF) text and adds it, with
   *  the sensors and plug-in entries of its `gazebo` elements. Plug-ins are not
   *  loaded yet (see Model::LoadPlugins).
   *  \throws common::Exception with the reason for a description that cannot be
   *  simulated (refused by the check every reader of a description applies:
   *  nested too deep, joints that form no tree or too deep a one; does not
   *  parse, or urdfdom refuses it, with urdfdom's reason; refused by the
   *  simulation check: a number urdfdom cannot read or the engine cannot
   *  take, a moving body whose inertia no body has, a moving joint that moves
   *  no inertia in the engine's terms; more than 2,000 degrees of freedom; a
   *  model name already present, a sensor on an unknown link or joint). Each
   *  <mimic> is named in a warning on std::cerr: the world does not apply it.
   *  Visual and collision elements are not read: the world has no geometry. */
  ModelPtr InsertModelUrdf(const std::string& urdfText, const UrdfOptions& options = UrdfOptions());
  /** \brief The model of that name, or empty. */
  ModelPtr GetModel(const std::string& name) const;
  Model_V GetModels() const;
  unsigned int GetModelCount() const;

  /** \brief Calls Init of every model (and so of their plug-ins). */
  void Init();
  /** \brief Takes `steps` world steps.
   *  \throws common::Exception once a step's state leaves the bounds no robot
   *  reaches ("the simulation diverged at step N ..."), naming the joint or
   *  link and the links to look at, before any callback or sensor sees that
   *  state; the world then takes no step until Reset. */
  void Step(unsigned int steps = 1);
  /** \brief Sets the simulated time and the step count back to 0, puts every
   *  model back to its initial state and calls every plug-in's Reset; a world
   *  whose state diverged steps again. */
  void Reset();
  /** \brief Only sets the simulated time and the step count back to 0. */
  void ResetTime();
  /** \brief Destroys the plug-ins, the sensors and the models. */
  void Fini();

  /** \brief The stand-in's internals; for the simulator itself. */
  Private& Internals();

private:
  std::unique_ptr<Private> d_;
};

/** \brief Creates an empty world: gravity (0, 0, -9.81) m/s², step 1 ms, 1000 Hz. */
WorldPtr create_world(const std::string& name = "default");

}  // namespace physics
}  // namespace gazebo

#endif
