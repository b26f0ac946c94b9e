/*
 * Implements the recording plug-ins. Each hook turns its call into one journal entry "<what>
 * <name>" through record, and a process-wide flag can switch that off. The IMU keeps the name it
 * is given in makeHandle, so its later update and stop calls report that name; the force-torque
 * and forearm plug-ins report the name they inherit. ClockActuator keeps its command times and can
 * sleep, and GearTransmission journals each mapping before scaling the values behind the data
 * pointers by kRatio.
 */
#include <tamo_hardware_interface_test_plugins/Recording.h>
#include <tamo_robot_interface_test_plugins/Recording.h>

#include <ros/console.h>

#include <atomic>
#include <thread>

namespace tamo_hw_test
{
namespace
{
// Atomic, so plug-ins called from another thread, such as a control loop's, see the value a test
// set.
std::atomic<bool> g_journaling{ true };

// The string is built only when journaling is on, so a switched-off call allocates nothing; e.g.
// ("update imu", "imu_a") journals "update imu imu_a".
void record(const char* what, const std::string& name)
{
  if (g_journaling)
    tamo_test::Journal::instance().record(std::string(what) + " " + name);
}
}  // namespace

void setJournaling(bool on) { g_journaling = on; }

bool journaling() { return g_journaling; }

void RecordingImu::stop() { record("stop imu", name); }

void RecordingImu::update() { record("update imu", name); }

void RecordingImu::makeHandle(std::string handleName)
{
  // Stored before the base call, so update and stop report the handle's name.
  name = handleName;
  ImuSensorInterface::makeHandle(handleName);
}

void RecordingForceTorque::makeHandle(const std::string& handleName, const std::string&) { createHandles(handleName); }

void RecordingForceTorque::update() { record("update force-torque", name); }

void RecordingTalvexActuator::updateStateData(const ros::Time&) { record("talvex updateStateData", name); }

void RecordingTalvexActuator::updateStateCommand(const ros::Time&) { record("talvex updateStateCommand", name); }

void RecordingTalvexActuator::updateModeData() { record("talvex updateModeData", name); }

// Static, so one value applies to every ClockActuator and outlives a test; callers set it back to
// zero.
std::chrono::microseconds ClockActuator::delay{ 0 };

void ClockActuator::updateStateCommand(const ros::Time& time)
{
  // Recorded before sleeping, so the sleep lies between this actuator's time and whatever the
  // caller does next.
  commandTimes.push_back(time);
  if (delay.count() > 0)
    std::this_thread::sleep_for(delay);
}

void GearTransmission::note(const char* operation) const { record(operation, name_); }

namespace
{
// Writes only as many values as the shorter list holds; e.g. from {0.8} with factor 0.5 it writes
// 0.4.
void scale(const std::vector<double*>& from, const std::vector<double*>& to, double factor)
{
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
    *to[i] = *from[i] * factor;
}
}  // namespace

void GearTransmission::actuatorToJointEffort(const transmission_interface::ActuatorData& act,
                                             transmission_interface::JointData& jnt)
{
  note("actuatorToJointEffort");
  // Effort grows by the ratio on the way to the joint: 3.0 becomes 6.0.
  scale(act.effort, jnt.effort, kRatio);
}

void GearTransmission::actuatorToJointVelocity(const transmission_interface::ActuatorData& act,
                                               transmission_interface::JointData& jnt)
{
  note("actuatorToJointVelocity");
  scale(act.velocity, jnt.velocity, 1.0 / kRatio);
}

void GearTransmission::actuatorToJointPosition(const transmission_interface::ActuatorData& act,
                                               transmission_interface::JointData& jnt)
{
  note("actuatorToJointPosition");
  scale(act.position, jnt.position, 1.0 / kRatio);
}

void GearTransmission::jointToActuatorEffort(const transmission_interface::JointData& jnt,
                                             transmission_interface::ActuatorData& act)
{
  note("jointToActuatorEffort");
  scale(jnt.effort, act.effort, 1.0 / kRatio);
}

void GearTransmission::jointToActuatorVelocity(const transmission_interface::JointData& jnt,
                                               transmission_interface::ActuatorData& act)
{
  note("jointToActuatorVelocity");
  scale(jnt.velocity, act.velocity, kRatio);
}

void GearTransmission::jointToActuatorPosition(const transmission_interface::JointData& jnt,
                                               transmission_interface::ActuatorData& act)
{
  note("jointToActuatorPosition");
  scale(jnt.position, act.position, kRatio);
}

}  // namespace tamo_hw_test
