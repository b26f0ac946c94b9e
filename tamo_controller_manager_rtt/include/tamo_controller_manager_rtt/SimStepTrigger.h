#ifndef TAMO_CONTROLLER_MANAGER_RTT_SIM_STEP_TRIGGER_H
#define TAMO_CONTROLLER_MANAGER_RTT_SIM_STEP_TRIGGER_H

#include <quillex/QLXClient.h>
#include <robot_variables/QlxVariableFactory.h>
#include <robot_variables/RobotVariable.h>
#include <rtt/InputPort.hpp>
#include <rtt/TaskContext.hpp>

#include <memory>
#include <string>

namespace sim_step_trigger_component
{
// The loop's side of the simulation step handshake: writes 1 into the shared
// step trigger when started and on every heart beat that arrives on its event
// port "hbTrigger"; the simulator sets it back to 0 after each step.
class SimStepTrigger : public RTT::TaskContext
{
public:
  // Name of the int16 step trigger in shared memory.
  static constexpr const char* kTriggerName = "/sim/trigger/update_trigger";
  // Name of the float64 in which loop_exec announces its rate (Hz) to the
  // simulator while it runs; 0 once it ended.
  static constexpr const char* kLoopRateName = "/sim/trigger/loop_rate";

  explicit SimStepTrigger(const std::string& name);
  ~SimStepTrigger() override;

protected:
  // Creates or attaches to the step trigger. A second configure fails: the
  // name is taken in the factory's registry.
  bool configureHook() override;
  // Writes 1; refused when never configured.
  bool startHook() override;
  // Writes 1, whatever the heart beat's value.
  void updateHook() override;
  void exceptionHook() override;
  void stopHook() override;

private:
  std::shared_ptr<QLX::QLXClient> client_;
  std::shared_ptr<robot_variable_qlx::QlxVariableFactory> factory_;
  std::shared_ptr<robot_variable::RobotVariable<short>> trigger_;
  RTT::InputPort<int> heartBeat_;
};

}  // namespace sim_step_trigger_component

#endif
