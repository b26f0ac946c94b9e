#ifndef GAZEBO_SENSORS_SENSOR_HH_
#define GAZEBO_SENSORS_SENSOR_HH_

#include <gazebo/common/Time.hh>
#include <gazebo/sensors/SensorTypes.hh>

#include <atomic>
#include <mutex>
#include <string>

namespace gazebo
{
namespace sensors
{
/** \brief A sensor of a model, made from a `<gazebo reference=...><sensor ...>`
 *  entry of the robot description.
 *
 * A sensor updates at its own rate (`update_rate`, Hz; 0 or absent: on every
 * world step), but only while it is active. It starts active when the entry's
 * `always_on` is true and inactive otherwise (as the real simulator does);
 * SetActive switches it. The world updates its sensors after each physics step;
 * an update is stamped with the world's simulated time (LastUpdateTime).
 * Readings are guarded by the sensor's lock, so other threads may read them.
 */
class Sensor
{
public:
  Sensor(const std::string& name, const std::string& type, const std::string& parentName, double updateRateHz,
         bool alwaysOn);
  virtual ~Sensor();
  Sensor(const Sensor&) = delete;
  Sensor& operator=(const Sensor&) = delete;

  /** \brief The sensor's name from the description. */
  std::string Name() const;
  /** \brief The parent's scoped name followed by "::" and the name. */
  std::string ScopedName() const;
  /** \brief Scoped name of what carries the sensor: the link ("model::link")
   *  for an IMU, the joint ("model::joint") for a force-torque sensor. */
  std::string ParentName() const;
  /** \brief "imu" or "force_torque". */
  std::string Type() const;

  /** \brief Simulated time of the last update (0 before the first). */
  common::Time LastUpdateTime() const;
  /** \brief Update rate, Hz; 0 means every world step. */
  double UpdateRate() const;
  void SetUpdateRate(double rateHz);

  void SetActive(bool active);
  bool IsActive() const;

  /** \brief Takes a reading at simulated time `now` when active and due (or
   *  when `force` is set). \return whether a reading was taken. */
  bool Update(const common::Time& now, bool force = false);
  /** \brief Forgets the last update time (after a world reset). */
  void ResetLastUpdateTime();

protected:
  /** \brief Takes a reading; called under the sensor's lock. */
  virtual void UpdateImpl(const common::Time& now) = 0;

  mutable std::mutex mutex_;

private:
  std::string name_;
  std::string type_;
  std::string parentName_;
  double updateRate_;
  std::atomic<bool> active_;
  common::Time lastUpdate_;
  bool updatedOnce_ = false;
};

}  // namespace sensors
}  // namespace gazebo

#endif
