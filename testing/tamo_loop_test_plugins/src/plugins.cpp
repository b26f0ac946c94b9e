/*
 * Implements the loop-test plug-ins and registers them with pluginlib. CycleLog is one fixed-size
 * array per process with a single writer, the control thread: add fills the next slot, then
 * publishes the new count with a release store, so a reader that loads the count with acquire sees
 * every slot below it. RecordingController takes a handle to every joint in init, sums their
 * positions and appends to the log on each update, and reads them once more when destroyed. The
 * actuators and the IMU drive the loop's failure, slow start-up and stop paths.
 */
#include <tamo_loop_test_plugins/plugins.h>

#include <kelvo_common_logging/Logger.h>
#include <pluginlib/class_list_macros.hpp>
#include <quillex/QLXClient.h>
#include <ros/param.h>
#include <tamo_supervision/ProgramStop.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tamo_loop_test_plugins
{
CycleLog& CycleLog::instance()
{
  // A function-local static: built on first use and shared by every controller that this library's
  // plug-ins load.
  static CycleLog log;
  return log;
}

void CycleLog::add(const ros::Time& time, const ros::Duration& period)
{
  // A relaxed load is enough because only the control thread ever stores to size_ while cycles
  // run.
  const std::size_t n = size_.load(std::memory_order_relaxed);
  // Once kCapacity (131072) cycles are kept, later ones are dropped and the count stays there.
  if (n >= kCapacity)
    return;
  cycles_[n] = Cycle{ time, period };
  // The release store comes after the slot is written, so a reader never counts a slot that is not
  // yet filled.
  size_.store(n + 1, std::memory_order_release);
}

std::size_t CycleLog::size() const { return size_.load(std::memory_order_acquire); }

std::vector<CycleLog::Cycle> CycleLog::cycles() const
{
  const std::size_t n = size();
  // Copies only the first n slots; the slots past n may still hold cycles from before a clear.
  return std::vector<Cycle>(cycles_.begin(), cycles_.begin() + static_cast<std::ptrdiff_t>(n));
}

void CycleLog::clear() { size_.store(0, std::memory_order_release); }

RecordingController::~RecordingController()
{
  // One last read after the final update, as a controller that keeps its last state.
  for (const auto& joint : joints_)
    positionSum += joint.getPosition();
  KelvoCommonLogging::Logger::log(kLogCategory, KelvoCommonLogging::INFO, "released");
}

bool RecordingController::init(hardware_interface::JointStateInterface* hw, ros::NodeHandle&)
{
  // Takes every joint the interface offers, whatever the controller's parameters name.
  for (const auto& name : hw->getNames())
    joints_.push_back(hw->getHandle(name));
  return true;
}

void RecordingController::update(const ros::Time& time, const ros::Duration& period)
{
  for (const auto& joint : joints_)
    positionSum += joint.getPosition();
  CycleLog::instance().add(time, period);
}

void ThrowingActuator::initialize(const std::string&, QLX::QLXClient*)
{
  // ros::param::get leaves cycles_ at its default of 100 when the parameter is unset.
  ros::param::get("/throwing_actuator/cycles", cycles_);
}

void ThrowingActuator::updateStateData(const ros::Time&)
{
  // With cycles_ set to 3, calls one to three pass and the fourth throws, as does every call after
  // it.
  if (++count_ > cycles_)
    throw std::runtime_error("ThrowingActuator " + name + ": failing after " + std::to_string(cycles_) + " cycles");
}

void HoldingActuator::initialize(const std::string& node, QLX::QLXClient* client)
{
  KelvoCommonLogging::Logger::log(kLogCategory, KelvoCommonLogging::INFO, "holding " + node);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 10 ms and leaves the loop on a stop request or after 60 s, whichever comes first.
  while (!tamo_supervision::ProgramStop::requested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  try
  {
    client->createResource(node + "/held", "float32", 0, 4, "big", "");
  }
  catch (const QLX::QLXException&)
  {
    // A creation that fails with a transport exception falls back to attaching the existing field;
    // if that also throws, the exception leaves initialize.
    client->getResource(node + "/held");
  }
}

void StopLoggingImu::stop()
{
  KelvoCommonLogging::Logger::log(kLogCategory, KelvoCommonLogging::INFO, "stop " + name_);
}

void StopLoggingImu::makeHandle(std::string name)
{
  name_ = name;
  // The handle points into this object's arrays, so readers see an IMU at rest: an identity
  // quaternion and zero rates, with no covariances.
  handle_ = hardware_interface::ImuSensorHandle(name, name, orientation_, nullptr, angularVelocity_, nullptr,
                                                linearAcceleration_, nullptr);
}

void StopLoggingImu::initialize(const std::string& name, const std::string&, const std::string&) { name_ = name; }

}  // namespace tamo_loop_test_plugins

PLUGINLIB_EXPORT_CLASS(tamo_loop_test_plugins::RecordingController, controller_interface::ControllerBase)
PLUGINLIB_EXPORT_CLASS(tamo_loop_test_plugins::ThrowingActuator, robot_hardware_interface::ActuatorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_loop_test_plugins::HoldingActuator, robot_hardware_interface::ActuatorInterface)
PLUGINLIB_EXPORT_CLASS(tamo_loop_test_plugins::StopLoggingImu, imu_sensor_interface::ImuSensorInterface)
