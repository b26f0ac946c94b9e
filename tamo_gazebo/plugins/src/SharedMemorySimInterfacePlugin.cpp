#include <tamo_gazebo/SharedMemorySimInterfacePlugin.h>
#include <tamo_gazebo/UrdfSensorDiscovery.h>

#include "Figures.h"
#include <tamo_logger_services/LoggerServices.h>

#include <tamo_robot_interface/HardwareInterfaceException.h>

#include <gazebo/common/Events.hh>
#include <gazebo/physics/Link.hh>
#include <gazebo/physics/Model.hh>
#include <gazebo/physics/PhysicsEngine.hh>
#include <gazebo/physics/World.hh>
#include <gazebo/sensors/ForceTorqueSensor.hh>
#include <gazebo/sensors/ImuSensor.hh>
#include <gazebo/sensors/Sensor.hh>
#include <gazebo/sensors/SensorManager.hh>
#include <kelvo_common_logging/Logger.h>
#include <ros/console.h>
#include <ros/ros.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

namespace tamo_gazebo
{
namespace
{
const char* const kLoadCategory = "orvane.SharedMemorySimInterfacePlugin.Load";
const char* const kInitCategory = "orvane.SharedMemorySimInterfacePlugin.Init";
const char* const kUpdateCategory = "orvane.SharedMemorySimInterfacePlugin.Update";

void log(const char* category, int priority, const std::string& message)
{
  KelvoCommonLogging::Logger::log(category, priority, message);
}

// True when every value is finite: each times 0 is 0 when it is, NaN
// otherwise, and a sum with a NaN in it is NaN.
template <std::size_t N>
bool allFinite(const float (&values)[N])
{
  float sum = 0.0f;
  for (std::size_t i = 0; i < N; ++i)
    sum += values[i] * 0.0f;
  return sum == 0.0f;
}

// Throws, naming the sensor and the first reading that is not finite as a
// float (a finite one beyond the float range as simulated); out of the
// step's way.
[[noreturn]] __attribute__((noinline, cold)) void throwNotFinite(const char* kind, const std::string& sensor,
                                                                 const double* readings, const char* const* fields,
                                                                 std::size_t n, double simTime)
{
  std::size_t i = 0;
  while (i + 1 < n && std::isfinite(static_cast<float>(readings[i])))
    ++i;
  throw std::runtime_error(std::string("The simulated ") + kind + " " + sensor + " gives " + fields[i] + " = " +
                           figure(readings[i]) + " at " + figure(simTime) +
                           " s of simulated time, which no sensor reports; nothing of it was written. Stopping "
                           "the simulation.");
}

const char* const kImuReadings[] = { "QuaternionX",        "QuaternionY",         "QuaternionZ",
                                     "QuaternionW",        "AngularVelocityX",    "AngularVelocityY",
                                     "AngularVelocityZ",   "LinearAccelerationX", "LinearAccelerationY",
                                     "LinearAccelerationZ" };
const char* const kForceTorqueReadings[] = { "ForceX", "ForceY", "ForceZ", "TorqueX", "TorqueY", "TorqueZ" };

// The step's time as ROS time. Not ros::Time::now(): in a host whose ROS
// node follows "/clock" (/use_sim_time true when it started), a tick that
// the host published a step or more ago can set this process's ROS time back
// at any moment.
ros::Time simulatedTime(const gazebo::common::Time& t) { return ros::Time(t.sec, t.nsec); }

void sleepOnePoll()
{
  std::this_thread::sleep_for(std::chrono::microseconds(SharedMemorySimInterfacePlugin::kPollMicroseconds));
}
}  // namespace

SharedMemorySimInterfacePlugin::SharedMemorySimInterfacePlugin()
{
  client = std::make_shared<QLX::QLXClient>(QLX::localCoreUri());
  // One simulator steps a core: claimed before anything of the core is touched.
  try
  {
    claim_ = std::make_unique<tamo_supervision::CoreClaim>(*client, "simulator");
  }
  catch (const tamo_supervision::CoreClaimHeld& e)
  {
    throw tamo_supervision::CoreClaimHeld(std::string("Another simulator runs on this core: ") + e.what() +
                                          ". One simulator steps a core: stop that one first.");
  }
  variableFactory = std::make_shared<robot_variable_qlx::QlxVariableFactory>(client.get());
  stepTrigger = variableFactory->makeVariable<short>(kTriggerName);
  loopRate_ = variableFactory->makeVariable<double>(kLoopRateName);
}

SharedMemorySimInterfacePlugin::~SharedMemorySimInterfacePlugin()
{
  gazebo::event::Events::DisconnectWorldUpdateBegin(updateConnection);
  gazebo::event::Events::DisconnectSigInt(sigIntConnection_);
  if (nodeHandle)
    nodeHandle->shutdown();
  // The members go in reverse order of declaration: the client last.
}

void SharedMemorySimInterfacePlugin::Load(boost::shared_ptr<gazebo::physics::Model> model,
                                          std::shared_ptr<sdf::Element> sdf)
{
  ROS_LOG(::ros::console::levels::Info, "ros.tamo_gazebo", "SharedMemoryInterfacePlugin: Loading");

  imuSensors.clear();
  imuWriters.clear();
  imuNodes.clear();
  forceTorqueNodes.clear();
  forceTorqueSensors.clear();
  forceTorqueWriters.clear();
  adoptedSensors.clear();

  if (!ros::isInitialized())
  {
    int argc = 0;
    ros::init(argc, nullptr, "shared_memory_sim_interface", ros::init_options::NoSigintHandler);
  }

  // The node that this plug-in starts answers the logger services with the
  // system's handlers from the start.
  const bool startsNode = !ros::isStarted();
  nodeHandle = boost::shared_ptr<ros::NodeHandle>(new ros::NodeHandle(""));
  if (startsNode)
    tamo_logger_services::advertiseLoggerServices();
  this->model = model;

  // The parameter that holds the description: a host names the one it built
  // the world from.
  robotParam_ = kDefaultRobotParam;
  if (sdf && sdf->HasElement("robotParam"))
  {
    robotParam_ = sdf->Get<std::string>("robotParam");
    std::string nameError;
    if (robotParam_.empty() || !ros::names::validate(robotParam_, nameError))
      throw std::runtime_error("SharedMemorySimInterfacePlugin: robotParam \"" + robotParam_ +
                               "\" is no ROS parameter name" + (nameError.empty() ? "" : ": " + nameError));
  }

  realTimeUpdateRate = model->GetWorld()->GetPhysicsEngine()->GetRealTimeUpdateRate();

  robotSimInterface = std::make_unique<RobotSimInterface>(model, client.get(), variableFactory.get());

  const gazebo::sensors::Sensor_V sensors = gazebo::sensors::SensorManager::Instance()->GetSensors();

  findUrdfSensors();

  for (const auto& sensor : sensors)
  {
    const std::string name = sensor->Name();
    if (auto imu = std::dynamic_pointer_cast<gazebo::sensors::ImuSensor>(sensor))
    {
      auto node = imuNodes.find(name);
      if (node == imuNodes.end())
      {
        log(kLoadCategory, KelvoCommonLogging::INFO,
            "Imu sensor " + name +
                " found in URDF but doesn't have a node tag. Therefore a sim IMU will not be added into shared "
                "memory for this sensor.");
        continue;
      }
      gazebo::physics::LinkPtr link = model->GetLink(sensor->ParentName());
      if (!link)
      {
        // The offset needs the parent's world rotation.
        log(kLoadCategory, KelvoCommonLogging::ERROR,
            "Imu sensor " + name + " is carried by " + sensor->ParentName() +
                ", which is not a link of this model. Therefore a sim IMU will not be added into shared memory "
                "for this sensor.");
        continue;
      }
      adoptedSensors.push_back(sensor);
      auto mounting = imuOffsets.find(name);
      gazebo::math::Quaternion offset =
          link->GetWorldPose().rot * (mounting == imuOffsets.end() ? gazebo::math::Quaternion() : mounting->second);
      offset.Normalize();
      imuOffsets[name] = offset;
      imu->SetActive(true);
      imuSensors.insert({ name, imu });
      log(kLoadCategory, KelvoCommonLogging::INFO, "Adding IMU Sensor: " + name);
      SimImuSensorInterface writer(node->second, QLX::localCoreUri());
      imuWriters.insert({ name, writer });
    }
    else if (auto forceTorque = std::dynamic_pointer_cast<gazebo::sensors::ForceTorqueSensor>(sensor))
    {
      auto node = forceTorqueNodes.find(name);
      if (node == forceTorqueNodes.end())
        continue;
      adoptedSensors.push_back(sensor);
      forceTorque->SetActive(true);
      forceTorqueSensors.insert({ name, forceTorque });
      log(kLoadCategory, KelvoCommonLogging::INFO, "Adding force_torque sensor: " + name);
      SimForceTorqueSensorInterface writer(node->second, QLX::localCoreUri());
      forceTorqueWriters.insert({ name, writer });
    }
  }

  updateConnection =
      gazebo::event::Events::ConnectWorldUpdateBegin(std::bind(&SharedMemorySimInterfacePlugin::Update, this));
  if (!sigIntConnection_)
    sigIntConnection_ = gazebo::event::Events::ConnectSigInt([this] { stopRequested_.store(true); });

  period = 0.0;
  if (sdf && sdf->HasElement("updateRateHz"))
  {
    const double rateHz = sdf->Get<double>("updateRateHz");
    if (std::isfinite(rateHz) && rateHz > 0.0)
    {
      period = 1.0 / rateHz;
    }
    else
    {
      char text[64];
      std::snprintf(text, sizeof(text), "%g", rateHz);
      log(kLoadCategory, KelvoCommonLogging::WARN,
          std::string("SharedMemorySimInterfacePlugin: updateRateHz ") + text +
              " is not a finite positive rate; the simulation will not wait for the real-time loop.");
    }
  }

  char seconds[64];
  std::snprintf(seconds, sizeof(seconds), "%f", period);
  log(kLoadCategory, KelvoCommonLogging::INFO,
      std::string("SharedMemorySimInterfacePlugin update rate set to ") + seconds + " seconds.");
  stepsPerHandshake = 0;
  periodNs_ = 0;
  stepNs_ = 0;
  stepTime_ = gazebo::common::Time();
  if (period > kMaxPeriodSeconds)
  {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", 1.0 / period);
    log(kLoadCategory, KelvoCommonLogging::WARN,
        std::string("SharedMemorySimInterfacePlugin: updateRateHz ") + text +
            " gives a period longer than 1e9 s; the simulation will not wait for the real-time loop.");
    period = 0.0;
  }
  if (period != 0.0)
  {
    // The loop's timer falls due at the multiples of its period in
    // simulated time (whole nanoseconds, as it counts them), on the first
    // step at or past each: those steps wait. The steps of one period are
    // those of its simulated time, whatever the pace; the small allowance
    // keeps a period that is a whole number of steps from rounding below it.
    const double stepSize = model->GetWorld()->GetPhysicsEngine()->GetMaxStepSize();
    periodNs_ = std::llround(period * 1e9);
    stepNs_ = std::llround(stepSize * 1e9);
    stepTime_ = gazebo::common::Time(stepSize);
    const double steps = std::floor(period / stepSize * (1.0 + 1e-9));
    if (!(steps >= 1.0) || periodNs_ <= stepNs_)
    {
      // A loop faster than the physics: every step has a cycle due.
      char text[64];
      std::snprintf(text, sizeof(text), "%g", stepSize);
      if (!(steps >= 1.0))
        log(kLoadCategory, KelvoCommonLogging::WARN,
            std::string("SharedMemorySimInterfacePlugin: the step size of ") + text +
                " s gives less than one step per handshake; the simulation will wait for the real-time loop on "
                "every step.");
      stepsPerHandshake = 1;
    }
    else if (steps > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    {
      stepsPerHandshake = std::numeric_limits<std::uint32_t>::max();
    }
    else
    {
      stepsPerHandshake = static_cast<std::uint32_t>(steps);
    }
  }

  ROS_LOG(::ros::console::levels::Info, "ros.tamo_gazebo", "SharedMemorySimInterfacePlugin: Loading complete!");
}

void SharedMemorySimInterfacePlugin::findUrdfSensors()
{
  std::string urdf;
  nodeHandle->getParam(robotParam_, urdf);
  tamo_gazebo::findUrdfSensors(urdf, imuNodes, forceTorqueNodes, imuOffsets);
}

void SharedMemorySimInterfacePlugin::Init()
{
  log(kInitCategory, KelvoCommonLogging::DEBUG, "SharedMemorySimInterfacePlugin: Initializing");
  try
  {
    if (!robotSimInterface->initialize(robotParam_, *nodeHandle))
      throw QLX::QLXException("RobotSimInterface failed to initialize, exiting");
  }
  catch (const QLX::QLXException& e)
  {
    throw QLX::QLXException(
        std::string("Fatal QLXException encountered while initializing the RobotInterface for sim: ") + e.what());
  }
  catch (const HardwareInterfaceException& e)
  {
    throw QLX::QLXException(
        std::string("Fatal HardwareInterfaceException encountered while initailizing the RobotInterface for sim: ") +
        e.what());
  }
  log(kInitCategory, KelvoCommonLogging::INFO, "SharedMemorySimInterfacePlugin: Initialization complete!");
  robotSimInterface->read(simulatedTime(model->GetWorld()->GetSimTime()));
  stepTrigger->set(0, false);
  startTime = model->GetWorld()->GetSimTime().Double();
  resync_ = true;
  coreWatch_ = std::make_unique<tamo_supervision::CoreWatch>(
      *client,
      [](const std::string& cause) {
        log(kUpdateCategory, KelvoCommonLogging::FATAL,
            "Shared memory is no longer served: " + cause + ". Stopping the simulation.");
      },
      [this] { return stopRequested_.load(); });
  log(kInitCategory, KelvoCommonLogging::DEBUG, "RobotSimInterface initialized successfully!");
}

void SharedMemorySimInterfacePlugin::throwIfCoreLost() const
{
  if (coreWatch_ && coreWatch_->failed())
    throw QLX::QLXException("Shared memory is no longer served: " + coreWatch_->cause() + ". Stopping the simulation.");
}

void SharedMemorySimInterfacePlugin::settleCoreLoss() const
{
  // The watch decides within its grace.
  while (!coreWatch_->failed() && !stopRequested_.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  throwIfCoreLost();
}

void SharedMemorySimInterfacePlugin::Reset()
{
  robotSimInterface->read(simulatedTime(model->GetWorld()->GetSimTime()));
  // The loop beats through the settling that follows.
  resync_ = true;
}

bool SharedMemorySimInterfacePlugin::loopCycleDue(const gazebo::common::Time& t) const
{
  if (periodNs_ <= stepNs_)
    return true;
  // A multiple of the period in (t - step, t]; simulated time is never
  // negative, and the step before the first begins at 0.
  const std::int64_t ns = static_cast<std::int64_t>(t.sec) * 1000000000LL + t.nsec;
  const std::int64_t before = std::max<std::int64_t>(ns - stepNs_, 0);
  return ns / periodNs_ != before / periodNs_;
}

void SharedMemorySimInterfacePlugin::setWrittenValueCheck(bool on)
{
  checkWritten_ = on;
  if (robotSimInterface)
    robotSimInterface->setWrittenValueCheck(on);
}

void SharedMemorySimInterfacePlugin::Update()
{
  if (claim_->lost())
    throw QLX::QLXException(
        "Another simulator took this core's simulator claim over while this one did not renew it "
        "(stopped for " +
        std::to_string(tamo_supervision::CoreClaim::kLeaseBound.count() / 1000) +
        " s or more). Stopping the simulation.");
  if (coreWatch_ && coreWatch_->lost())
  {
    settleCoreLoss();
    return;
  }
  const gazebo::common::Time now = model->GetWorld()->GetSimTime();
  const double t = now.Double();
  const bool settled = period != 0.0 && t - startTime > kSettlingSeconds;
  const bool due = settled && loopCycleDue(now);

  if (due)
    waitForSensors(now);

  for (const auto& entry : imuSensors)
  {
    const gazebo::sensors::ImuSensor& imu = *entry.second;
    const gazebo::math::Quaternion q =
        imuOffsets.find(entry.first)->second * gazebo::math::Quaternion(imu.Orientation());
    const ignition::math::Vector3d rate = imu.AngularVelocity(false);
    const ignition::math::Vector3d acceleration = imu.LinearAcceleration(false);
    const double readings[] = {
      q.x, q.y, q.z, q.w, rate.X(), rate.Y(), rate.Z(), acceleration.X(), acceleration.Y(), acceleration.Z()
    };
    float values[10];
    for (std::size_t i = 0; i < 10; ++i)
      values[i] = static_cast<float>(readings[i]);
    if (checkWritten_ && !allFinite(values))
      throwNotFinite("IMU", entry.first, readings, kImuReadings, 10, t);
    SimImuSensorInterface& writer = imuWriters.find(entry.first)->second;
    writer.setQuaternionX(values[0]);
    writer.setQuaternionY(values[1]);
    writer.setQuaternionZ(values[2]);
    writer.setQuaternionW(values[3]);
    writer.setAngularVelocityX(values[4]);
    writer.setAngularVelocityY(values[5]);
    writer.setAngularVelocityZ(values[6]);
    writer.setLinearAccelerationX(values[7]);
    writer.setLinearAccelerationY(values[8]);
    writer.setLinearAccelerationZ(values[9]);
  }

  for (const auto& entry : forceTorqueSensors)
  {
    const gazebo::sensors::ForceTorqueSensor& sensor = *entry.second;
    const ignition::math::Vector3d force = sensor.Force();
    const ignition::math::Vector3d torque = sensor.Torque();
    const double readings[] = { force.X(), force.Y(), force.Z(), torque.X(), torque.Y(), torque.Z() };
    float values[6];
    for (std::size_t i = 0; i < 6; ++i)
      values[i] = static_cast<float>(readings[i]);
    if (checkWritten_ && !allFinite(values))
      throwNotFinite("force-torque sensor", entry.first, readings, kForceTorqueReadings, 6, t);
    SimForceTorqueSensorInterface& writer = forceTorqueWriters.find(entry.first)->second;
    writer.setForceX(values[0]);
    writer.setForceY(values[1]);
    writer.setForceZ(values[2]);
    writer.setTorqueX(values[3]);
    writer.setTorqueY(values[4]);
    writer.setTorqueZ(values[5]);
  }

  robotSimInterface->read(simulatedTime(now));

  if (settled)
  {
    if (due)
    {
      waitForTrigger();
      if (coreWatch_ && coreWatch_->lost())
      {
        settleCoreLoss();
        return;
      }
    }
    ++stepCounter;
  }
  else if (period != 0.0 && resync_ && (now + stepTime_).Double() - startTime > kSettlingSeconds)
  {
    // The last step of the settling: while it stands, the loop finishes
    // every cycle that fell due before it, so that none of them runs on, or
    // takes its time from, the first step that waits.
    takeLateBeats();
    checkLoopRate();
    resync_ = false;
  }

  robotSimInterface->write(simulatedTime(now));
}

void SharedMemorySimInterfacePlugin::waitForSensors(const gazebo::common::Time& t)
{
  // In the simulator's own time (whole nanoseconds): a sensor that updated one
  // step ago at a period of one step is fresh, whatever doubles would round to.
  const gazebo::common::Time freshFor(period);
  int allowance = kSensorWaitSleeps;
  for (;;)
  {
    bool fresh = true;
    for (const auto& sensor : adoptedSensors)
    {
      if (t - sensor->LastUpdateTime() > freshFor)
      {
        fresh = false;
        break;
      }
    }
    if (fresh)
      return;
    sleepOnePoll();
    if (--allowance == 0)
    {
      sensorWaitLog_.note(sensorWaitTimeouts_,
                          "SharedMemorySimInterfacePlugin: the adopted sensors did not all update within the last "
                          "period after " +
                              std::to_string(kSensorWaitSleeps) + " waits of " + std::to_string(kPollMicroseconds) +
                              " microseconds; went on with older readings");
      return;
    }
  }
}

int SharedMemorySimInterfacePlugin::waitForTrigger()
{
  // A bound in time, not in sleeps: a sleep of 10 µs lasts longer than that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kTriggerTimeoutMicroseconds);
  int sleeps = 0;
  bool beat = false;
  for (;;)
  {
    if (stepTrigger->get() > 0)
    {
      beat = true;
      break;
    }
    // A lost core or a stopping host ends the wait: no time-out then.
    if (stopping())
      break;
    if (std::chrono::steady_clock::now() >= deadline)
    {
      // A loop that lost its core stops beating: that is no time-out, and
      // the core watch is about to say so.
      if (!QLX::staleMapping().empty())
        break;
      noteTimeout();
      break;
    }
    sleepOnePoll();
    ++sleeps;
  }
  stepTrigger->set(0, true);
  if (beat)
  {
    loopSeen_ = true;
    loopGone_ = false;
    if (resync_)
    {
      takeLateBeats();
      checkLoopRate();
    }
  }
  // A cycle that the time-out let go by may still beat: the next wait takes
  // that beat for its own unless it finds the loop in step again.
  resync_ = !beat && !stopping();
  return sleeps;
}

void SharedMemorySimInterfacePlugin::noteTimeout()
{
  checkLoopRate();
  if (loopSeen_ && loopEnded())
  {
    // The loop ended. With the whole system stopping, the host's stop
    // follows within moments: no word then.
    if (!loopGone_ && stopFollows())
      return;
    if (!loopGone_)
      log(kUpdateCategory, KelvoCommonLogging::WARN,
          "SharedMemorySimInterfacePlugin: the real-time loop has stopped; "
          "each step that waits for it goes on after " +
              std::to_string(kTriggerTimeoutMicroseconds) + " microseconds until a loop runs again.");
    loopGone_ = true;
    ++handshakeTimeouts_;
    return;
  }
  handshakeTimeoutLog_.note(handshakeTimeouts_,
                            "SharedMemorySimInterfacePlugin: the real-time loop did not set the step trigger "
                            "within " +
                                std::to_string(kTriggerTimeoutMicroseconds) +
                                " microseconds; the step went on without it");
}

bool SharedMemorySimInterfacePlugin::loopEnded() const
{
  // The loop takes its rate back before its cycles stop, and gives up the
  // core's loop claim when it ends.
  if (loopAnnounced_ && !(loopRate_->get() > 0.0))
    return true;
  try
  {
    return !tamo_supervision::CoreClaim::held(*client, "loop");
  }
  catch (...)
  {
    return false;  // cannot tell: the time-out is warned of as ever
  }
}

bool SharedMemorySimInterfacePlugin::stopFollows() const
{
  const auto until = std::chrono::steady_clock::now() + tamo_supervision::CoreWatch::kStopGrace;
  while (!stopping() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return stopping();
}

void SharedMemorySimInterfacePlugin::checkLoopRate()
{
  const double rate = loopRate_->get();
  loopAnnounced_ = loopAnnounced_ || rate > 0.0;
  if (!(rate > 0.0) || !std::isfinite(rate) || std::llround(1e9 / rate) == periodNs_ || rate == warnedLoopRate_)
    return;
  warnedLoopRate_ = rate;
  char text[160];
  std::snprintf(text, sizeof(text), "runs at %g Hz, but updateRateHz is %g Hz", rate, 1.0 / period);
  log(kUpdateCategory, KelvoCommonLogging::WARN,
      std::string("SharedMemorySimInterfacePlugin: the real-time loop ") + text +
          ": the simulation waits for the loop at steps where its cycles do not fall due, and the two do not "
          "keep step. Run the loop at the rate of updateRateHz, or set updateRateHz to the loop's rate.");
}

void SharedMemorySimInterfacePlugin::takeLateBeats()
{
  // Cycles of earlier steps (the settling's, or one that a time-out let go
  // by) may still be running and beat after this step's wait took a beat:
  // the next wait would take theirs and run one cycle ahead of the loop.
  // While this step stands, the loop can only finish those and this step's
  // own cycle, then falls quiet: take every beat until it has been quiet for
  // a while, so that the next wait meets the next step's cycle.
  const auto start = std::chrono::steady_clock::now();
  auto quietUntil = start + kQuietBeforeLockStep;
  for (auto now = start; now < quietUntil && now - start < std::chrono::microseconds(kTriggerTimeoutMicroseconds);
       now = std::chrono::steady_clock::now())
  {
    if (stopping())
      return;
    if (stepTrigger->get() > 0)
    {
      stepTrigger->set(0, true);
      quietUntil = now + kQuietBeforeLockStep;
    }
    sleepOnePoll();
  }
}

bool SharedMemorySimInterfacePlugin::stopping() const
{
  return (coreWatch_ && coreWatch_->lost()) || stopRequested_.load();
}

void SharedMemorySimInterfacePlugin::RateLimitedCount::note(std::uint64_t& count, const std::string& what)
{
  ++count;
  const auto now = std::chrono::steady_clock::now();
  if (loggedCount != 0 && now - lastLog < std::chrono::seconds(1))
    return;
  lastLog = now;
  loggedCount = count;
  log(kUpdateCategory, KelvoCommonLogging::WARN, what + " (" + std::to_string(count) + " so far).");
}

}  // namespace tamo_gazebo

GZ_REGISTER_MODEL_PLUGIN(tamo_gazebo::SharedMemorySimInterfacePlugin)
