#ifndef GAZEBO_PHYSICS_MODEL_HH_
#define GAZEBO_PHYSICS_MODEL_HH_

#include <gazebo/math/Pose.hh>
#include <gazebo/physics/Base.hh>

#include <sdf/Element.hh>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace gazebo
{
class ModelPlugin;

namespace physics
{
/** \brief A robot model in a world: its links, its joints and its model plug-ins.
 *
 * Links and joints are listed in the order of the robot description. Names
 * may be given plain ("left_foot") or scoped ("robot::left_foot").
 */
class Model : public Base, public boost::enable_shared_from_this<Model>
{
public:
  /** \brief A model plug-in named by the robot description: `<gazebo><plugin
   *  name=... filename=...>` with its children as the plug-in's SDF element. */
  struct PluginEntry
  {
    std::string name;
    std::string filename;
    sdf::ElementPtr sdf;
  };

  /** \brief Internals of the stand-in (the physics engine's skeleton). */
  struct Private;

  Model(const std::string& name, const WorldPtr& world, std::unique_ptr<Private> internals);
  ~Model() override;

  /** \brief Every joint of the model except the one that holds the root link. */
  const Joint_V& GetJoints() const;
  /** \brief The joint of that name, or empty. */
  JointPtr GetJoint(const std::string& name) const;
  unsigned int GetJointCount() const;
  const Link_V& GetLinks() const;
  /** \brief The link of that name, or empty; "canonical" is the root link. */
  LinkPtr GetLink(const std::string& name = "canonical") const;
  /** \brief Pose of the root link in the world frame. */
  math::Pose GetWorldPose() const;
  /** \brief Whether the root link is fixed to the world. */
  bool IsStatic() const;
  /** \brief The model's joint controller: the record of the position
   *  controllers that drive its joints (see JointController). */
  JointControllerPtr GetJointController();

  /** \brief Model plug-ins that the description names, in description order. */
  const std::vector<PluginEntry>& GetPluginEntries() const;
  /** \brief Loads every named plug-in library (dlopen, `RegisterPlugin`) and calls
   *  the plug-in's Load with this model and its SDF element, in description order.
   *  \throws common::Exception for a library that is not found, does not load or
   *  has no `RegisterPlugin`; exceptions from Load pass unchanged. */
  void LoadPlugins();
  unsigned int GetPluginCount() const;
  /** \brief Calls every loaded plug-in's Init, in load order. */
  void Init();
  /** \brief Puts every joint back to its initial state, then calls every plug-in's Reset. */
  void Reset();
  /** \brief Destroys the plug-ins (their libraries stay loaded). */
  void Fini();

  /** \brief The stand-in's internals; for the simulator itself. */
  Private& Internals();

private:
  std::unique_ptr<Private> d_;
  std::vector<boost::shared_ptr<ModelPlugin>> plugins_;
};

}  // namespace physics
}  // namespace gazebo

#endif
