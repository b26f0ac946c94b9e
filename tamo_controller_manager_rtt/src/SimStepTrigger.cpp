/*
 * Registers SimStepTrigger as an Orocos component. The constructor adds the hbTrigger event port
 * and a shared-memory client and factory. configureHook then makes the int16 trigger, and
 * startHook and each update set it to 1.
 */
#include <tamo_controller_manager_rtt/SimStepTrigger.h>

#include <rtt/Component.hpp>

namespace sim_step_trigger_component
{
SimStepTrigger::SimStepTrigger(const std::string& name)
  : RTT::TaskContext(name, Stopped), heartBeat_("hbTrigger", RTT::ConnPolicy())
{
  addEventPort("hbTrigger", heartBeat_).doc("controller manager event port for update hook");
  client_ = std::make_shared<QLX::QLXClient>(QLX::localCoreUri());
  factory_ = std::make_shared<robot_variable_qlx::QlxVariableFactory>(client_.get());
}

SimStepTrigger::~SimStepTrigger()
{
  // The activity's thread must not run a step while the members go.
  if (auto* activity = getActivity())
    activity->stop();
}

bool SimStepTrigger::configureHook()
{
  trigger_ = factory_->makeVariable<short>(kTriggerName);
  return true;
}

bool SimStepTrigger::startHook()
{
  // Without a configure trigger_ is null, so start is refused.
  if (!trigger_)
    return false;
  trigger_->set(1, true);
  return true;
}

// Runs only once started, so trigger_ is set here.
void SimStepTrigger::updateHook() { trigger_->set(1, true); }

void SimStepTrigger::exceptionHook() {}

void SimStepTrigger::stopHook() {}

}  // namespace sim_step_trigger_component

using sim_step_trigger_component::SimStepTrigger;
ORO_CREATE_COMPONENT(SimStepTrigger)
