/*
 * Forward-declares the sensor classes and defines the std::shared_ptr aliases and the Sensor_V
 * list type used by the sensor headers.
 */
#ifndef GAZEBO_SENSORS_SENSORTYPES_HH_
#define GAZEBO_SENSORS_SENSORTYPES_HH_

#include <memory>
#include <vector>

namespace gazebo
{
namespace sensors
{
class Sensor;
class ImuSensor;
class ForceTorqueSensor;
class SensorManager;

typedef std::shared_ptr<Sensor> SensorPtr;
typedef std::shared_ptr<ImuSensor> ImuSensorPtr;
typedef std::shared_ptr<ForceTorqueSensor> ForceTorqueSensorPtr;
typedef std::vector<SensorPtr> Sensor_V;

}  // namespace sensors
}  // namespace gazebo

#endif
