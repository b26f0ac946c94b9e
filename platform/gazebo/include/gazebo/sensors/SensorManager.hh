#ifndef GAZEBO_SENSORS_SENSORMANAGER_HH_
#define GAZEBO_SENSORS_SENSORMANAGER_HH_

#include <gazebo/common/Time.hh>
#include <gazebo/sensors/SensorTypes.hh>

#include <mutex>
#include <string>

namespace gazebo
{
namespace sensors
{
/** \brief Every sensor of the process's worlds, in the order they were made. */
class SensorManager
{
public:
  /** \brief The one manager of the process. */
  static SensorManager* Instance();

  /** \brief All sensors. */
  Sensor_V GetSensors() const;
  /** \brief The sensor of that name (plain or scoped), or empty. */
  SensorPtr GetSensor(const std::string& name) const;

  /** \brief Adds a sensor (done by the world when it loads a model). */
  void AddSensor(const SensorPtr& sensor);
  /** \brief Removes a sensor (done by the world when a model goes). */
  void RemoveSensor(const SensorPtr& sensor);
  /** \brief Removes every sensor. */
  void RemoveSensors();
  /** \brief Updates every sensor that is due at simulated time `now`. */
  void Update(const common::Time& now, bool force = false);

private:
  SensorManager() = default;
  mutable std::mutex mutex_;
  Sensor_V sensors_;
};

}  // namespace sensors
}  // namespace gazebo

#endif
