#ifndef GAZEBO_SENSORS_SENSORS_HH_
#define GAZEBO_SENSORS_SENSORS_HH_

#include <gazebo/sensors/ForceTorqueSensor.hh>
#include <gazebo/sensors/ImuSensor.hh>
#include <gazebo/sensors/Sensor.hh>
#include <gazebo/sensors/SensorManager.hh>
#include <gazebo/sensors/SensorTypes.hh>

#endif
