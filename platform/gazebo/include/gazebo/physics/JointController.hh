#ifndef GAZEBO_PHYSICS_JOINTCONTROLLER_HH_
#define GAZEBO_PHYSICS_JOINTCONTROLLER_HH_

#include <gazebo/common/PID.hh>
#include <gazebo/physics/PhysicsTypes.hh>

#include <boost/weak_ptr.hpp>

#include <map>
#include <string>

namespace gazebo
{
namespace physics
{
/** \brief The position controllers of a model's joints (`Model::GetJointController`).
 *
 * The stand-in keeps a record only: it applies no forces (a plug-in drives
 * its joints itself) and holds a PID only for the joints one was set for,
 * where the real controller holds a default one for every joint. The world
 * names a recorded joint's gains when the simulation diverges on it.
 */
class JointController
{
public:
  explicit JointController(ModelPtr model);

  /** \brief Records the position controller of the joint with that scoped
   *  name ("model::joint", `Base::GetScopedName`), replacing an earlier one.
   *  A name that is no joint of the model is reported and ignored. */
  void SetPositionPID(const std::string& jointName, const common::PID& pid);

  /** \brief The recorded position controllers, by the joints' scoped names. */
  std::map<std::string, common::PID> GetPositionPIDs() const;

private:
  boost::weak_ptr<Model> model_;
  std::map<std::string, common::PID> positionPids_;
};

}  // namespace physics
}  // namespace gazebo

#endif
