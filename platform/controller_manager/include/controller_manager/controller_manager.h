#ifndef CONTROLLER_MANAGER_CONTROLLER_MANAGER_H
#define CONTROLLER_MANAGER_CONTROLLER_MANAGER_H

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <controller_interface/controller_base.h>
#include <controller_manager_msgs/ListControllers.h>
#include <controller_manager_msgs/LoadController.h>
#include <controller_manager_msgs/SwitchController.h>
#include <controller_manager_msgs/UnloadController.h>
#include <hardware_interface/controller_info.h>
#include <hardware_interface/robot_hw.h>
#include <ros/node_handle.h>
#include <ros/service_server.h>

namespace pluginlib
{
template <class T>
class ClassLoader;
}

namespace controller_manager
{
// A loaded controller and what the robot is told about it.
struct ControllerSpec
{
  hardware_interface::ControllerInfo info;
  boost::shared_ptr<controller_interface::ControllerBase> c;
};

// Loads controller plug-ins by the type in their parameter <name>/type, runs
// the running ones against the robot in update(), and switches them.
//
// update() is called from the control loop; everything else (the C++ calls
// and the services "controller_manager/load_controller", ".../unload_controller",
// ".../switch_controller", ".../list_controllers" under the node handle's
// namespace) from other threads, such as the one that spins the node handle's
// callback queue. update() never waits for them: the controller list is
// double-buffered, and a switch is prepared outside the loop and applied by
// the next update(), which the switching call waits for.
class ControllerManager
{
public:
  enum
  {
    BEST_EFFORT = controller_manager_msgs::SwitchController::Request::BEST_EFFORT,
    STRICT = controller_manager_msgs::SwitchController::Request::STRICT
  };

  // How long a switch waits for update() to apply it when no timeout is given.
  static constexpr double DEFAULT_SWITCH_TIMEOUT = 5.0;

  // robot_hw is lent, not owned, and must outlive the manager; a null robot
  // throws std::invalid_argument.
  explicit ControllerManager(hardware_interface::RobotHW* robot_hw, const ros::NodeHandle& nh = ros::NodeHandle());
  // Stops serving the services, then releases the controllers.
  virtual ~ControllerManager();
  ControllerManager(const ControllerManager&) = delete;
  ControllerManager& operator=(const ControllerManager&) = delete;

  // One control cycle: with reset_controllers, restarts (stop, start) every
  // running controller; then updates every running controller in load order;
  // then applies a pending switch. Allocates nothing and takes no lock.
  void update(const ros::Time& time, const ros::Duration& period, bool reset_controllers = false);

  // Creates the controller of the type in <name>/type and initialises it on
  // the robot with the node handle <namespace>/<name>. False, with an error
  // on rosconsole, for an empty or taken name, a missing type, an unknown
  // type or a failed initialisation.
  bool loadController(const std::string& name);

  // Releases a loaded controller that is not running.
  bool unloadController(const std::string& name);

  // Stops stop_controllers and starts start_controllers in one cycle of
  // update(), and waits for that cycle (at most timeout seconds, or
  // DEFAULT_SWITCH_TIMEOUT when timeout <= 0; a switch not applied by then is
  // withdrawn and false returned). Refused when the controllers running
  // afterwards would claim one resource twice, or when the robot cannot
  // prepare the switch. strictness is BEST_EFFORT (or 0) or STRICT.
  // start_asap changes nothing here: the robot switches within one cycle.
  bool switchController(const std::vector<std::string>& start_controllers,
                        const std::vector<std::string>& stop_controllers, int strictness, bool start_asap = false,
                        double timeout = 0.0);

  // The loaded controller of that name, or nullptr.
  controller_interface::ControllerBase* getControllerByName(const std::string& name);

  // Names of the loaded controllers, in load order.
  void getControllerNames(std::vector<std::string>& names);

private:
  enum SwitchState
  {
    SWITCH_IDLE,
    SWITCH_PENDING,
    SWITCH_APPLYING
  };

  std::vector<ControllerSpec>& currentList() { return controllers_lists_[current_controllers_list_.load()]; }
  ControllerSpec* findLocked(const std::string& name);
  // Makes a changed copy of the current list the current one, then waits
  // until update() no longer uses the former one and empties it.
  template <class Change>
  void replaceListLocked(Change change);
  void manageSwitch(const ros::Time& time);

  bool listControllersSrv(controller_manager_msgs::ListControllers::Request& req,
                          controller_manager_msgs::ListControllers::Response& resp);
  bool loadControllerSrv(controller_manager_msgs::LoadController::Request& req,
                         controller_manager_msgs::LoadController::Response& resp);
  bool unloadControllerSrv(controller_manager_msgs::UnloadController::Request& req,
                           controller_manager_msgs::UnloadController::Response& resp);
  bool switchControllerSrv(controller_manager_msgs::SwitchController::Request& req,
                           controller_manager_msgs::SwitchController::Response& resp);

  hardware_interface::RobotHW* robot_hw_;
  ros::NodeHandle root_nh_;
  ros::NodeHandle cm_node_;

  // Declared before the controllers: plug-ins are released before their loader.
  std::unique_ptr<pluginlib::ClassLoader<controller_interface::ControllerBase>> controller_loader_;

  // Serialises every call but update().
  std::mutex controllers_lock_;
  std::vector<ControllerSpec> controllers_lists_[2];
  std::atomic<int> current_controllers_list_{ 0 };
  // The list update() is working on, -1 between cycles.
  std::atomic<int> used_by_realtime_{ -1 };

  // The prepared switch, handed to update() through switch_state_.
  std::vector<controller_interface::ControllerBase*> start_request_, stop_request_;
  std::list<hardware_interface::ControllerInfo> switch_start_list_, switch_stop_list_;
  std::atomic<int> switch_state_{ SWITCH_IDLE };

  ros::ServiceServer srv_list_controllers_, srv_load_controller_, srv_unload_controller_, srv_switch_controller_;
};

}  // namespace controller_manager

#endif
