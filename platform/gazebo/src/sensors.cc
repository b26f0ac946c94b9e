/*
 * Sensors that sample link and joint state from the physics engine at their own rate. The base
 * Sensor::Update decides whether a reading is due and runs the subclass's UpdateImpl under the
 * sensor's mutex, which every getter also takes. A process-wide SensorManager lists sensors and
 * updates each one from a copy of its list.
 */
#include "internals.hh"

#include <gazebo/sensors/sensors.hh>

#include <algorithm>

namespace gazebo
{
namespace sensors
{
namespace
{
Eigen::Vector3d toEigen(const ignition::math::Vector3d& v) { return Eigen::Vector3d(v.X(), v.Y(), v.Z()); }
ignition::math::Vector3d toIgn(const Eigen::Vector3d& v) { return ignition::math::Vector3d(v.x(), v.y(), v.z()); }
}  // namespace

// Sensor

Sensor::Sensor(const std::string& name, const std::string& type, const std::string& parentName, double updateRateHz,
               bool alwaysOn)
  : name_(name), type_(type), parentName_(parentName), updateRate_(updateRateHz), active_(alwaysOn)
{
}
Sensor::~Sensor() = default;
std::string Sensor::Name() const { return name_; }
// For example "robot::imu" for sensor "imu" on parent "robot".
std::string Sensor::ScopedName() const { return parentName_ + "::" + name_; }
std::string Sensor::ParentName() const { return parentName_; }
std::string Sensor::Type() const { return type_; }

common::Time Sensor::LastUpdateTime() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lastUpdate_;
}

double Sensor::UpdateRate() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return updateRate_;
}

void Sensor::SetUpdateRate(double rateHz)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // A non-finite or non-positive rate becomes 0, meaning a reading every step.
  updateRate_ = std::isfinite(rateHz) && rateHz > 0.0 ? rateHz : 0.0;
}

void Sensor::SetActive(bool active) { active_ = active; }
bool Sensor::IsActive() const { return active_; }

bool Sensor::Update(const common::Time& now, bool force)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (!force)
  {
    if (!active_)
      return false;
    // Due once a period has passed since the last reading (every step at rate 0).
    if (updatedOnce_ && updateRate_ > 0.0 && (now - lastUpdate_).Double() < 1.0 / updateRate_ - 1e-9)
      return false;
  }
  // Runs with the mutex held, so UpdateImpl writes its fields without locking again.
  UpdateImpl(now);
  lastUpdate_ = now;
  updatedOnce_ = true;
  return true;
}

void Sensor::ResetLastUpdateTime()
{
  std::lock_guard<std::mutex> lock(mutex_);
  lastUpdate_ = common::Time::Zero;
  updatedOnce_ = false;
}

// ImuSensor

ImuSensor::ImuSensor(const std::string& name, const std::string& parentName, double updateRateHz, bool alwaysOn,
                     const physics::LinkPtr& link, const ignition::math::Pose3d& poseOnLink)
  : Sensor(name, "imu", parentName, updateRateHz, alwaysOn), link_(link), poseOnLink_(poseOnLink)
{
}
ImuSensor::~ImuSensor() = default;

ignition::math::Quaterniond ImuSensor::Orientation() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return orientation_;
}

ignition::math::Vector3d ImuSensor::AngularVelocity(bool) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return angularVelocity_;
}

ignition::math::Vector3d ImuSensor::LinearAcceleration(bool) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return linearAcceleration_;
}

void ImuSensor::SetReferencePose()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Later orientations are reported relative to the sensor frame's orientation at this call.
  reference_ = link_->GetWorldPose().rot.Ign() * poseOnLink_.Rot();
}

void ImuSensor::UpdateImpl(const common::Time&)
{
  dart::dynamics::BodyNode* body = link_->Internals().body;
  // The sensor frame's world orientation: the link's rotation composed with the mounting rotation.
  const ignition::math::Quaterniond r = link_->GetWorldPose().rot.Ign() * poseOnLink_.Rot();
  const Eigen::Vector3d omega = body->getAngularVelocity();
  // The acceleration of the mounting point, offset from the link's origin, in world coordinates.
  const Eigen::Vector3d a = body->getLinearAcceleration(toEigen(poseOnLink_.Pos()));
  const Eigen::Vector3d g = body->getSkeleton()->getGravity();
  orientation_ = reference_.Inverse() * r;
  angularVelocity_ = r.RotateVectorReverse(toIgn(omega));
  // Subtracting gravity makes a sensor at rest read 9.81 upward under the default gravity of
  // (0,0,-9.81). Both vectors are turned from world into sensor coordinates.
  linearAcceleration_ = r.RotateVectorReverse(toIgn(a - g));
}

// ForceTorqueSensor

ForceTorqueSensor::ForceTorqueSensor(const std::string& name, const std::string& parentName, double updateRateHz,
                                     bool alwaysOn, const physics::JointPtr& joint)
  : Sensor(name, "force_torque", parentName, updateRateHz, alwaysOn), joint_(joint)
{
}
ForceTorqueSensor::~ForceTorqueSensor() = default;

ignition::math::Vector3d ForceTorqueSensor::Force() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return force_;
}

ignition::math::Vector3d ForceTorqueSensor::Torque() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return torque_;
}

physics::JointPtr ForceTorqueSensor::Joint() const { return joint_; }

void ForceTorqueSensor::UpdateImpl(const common::Time&)
{
  // The wrench onto the joint's child, in child coordinates, about the child's origin.
  const physics::JointWrench w = joint_->GetForceTorque(0);
  force_ = w.body2Force.Ign();
  torque_ = w.body2Torque.Ign();
}

// SensorManager

SensorManager* SensorManager::Instance()
{
  // A function-local static, built once on first call.
  static SensorManager manager;
  return &manager;
}

Sensor_V SensorManager::GetSensors() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return sensors_;
}

SensorPtr SensorManager::GetSensor(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& s : sensors_)
    if (s->Name() == name || s->ScopedName() == name)
      return s;
  return SensorPtr();
}

void SensorManager::AddSensor(const SensorPtr& sensor)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Duplicates are not checked. RemoveSensor removes every copy.
  sensors_.push_back(sensor);
}

void SensorManager::RemoveSensor(const SensorPtr& sensor)
{
  std::lock_guard<std::mutex> lock(mutex_);
  sensors_.erase(std::remove(sensors_.begin(), sensors_.end(), sensor), sensors_.end());
}

void SensorManager::RemoveSensors()
{
  std::lock_guard<std::mutex> lock(mutex_);
  sensors_.clear();
}

void SensorManager::Update(const common::Time& now, bool force)
{
  // Iterates a copy taken under the lock, so each sensor updates without the manager's mutex held
  // and can add or remove sensors meanwhile.
  for (const auto& s : GetSensors())
    s->Update(now, force);
}

}  // namespace sensors
}  // namespace gazebo
