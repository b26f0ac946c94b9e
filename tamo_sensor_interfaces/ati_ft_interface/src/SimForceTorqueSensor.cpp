/*
 * Simulated force-torque plug-in that reads no calibration file. initialize only attaches to the
 * gauge node, and each update copies channels 01 to 03 into force and 04 to 06 into torque before
 * average().
 */
#include <ati_ft_interface/SimForceTorqueSensor.h>

namespace sensor_interface
{
SimForceTorqueSensor::~SimForceTorqueSensor() = default;

// The calibration path is ignored, so a missing or empty path is accepted.
void SimForceTorqueSensor::makeHandle(const std::string& sensorName, const std::string&) { createHandles(sensorName); }

void SimForceTorqueSensor::initialize(const std::string& node, QLX::QLXClient* client,
                                      robot_variable::RobotVariableFactory* variableFactory)
{
  attach(node, client, variableFactory, "QLXClient pointer is null!");
}

void SimForceTorqueSensor::update()
{
  double channels[6];
  readChannels(channels);
  for (int i = 0; i < 3; ++i)
  {
    force[i] = channels[i];
    torque[i] = channels[3 + i];
  }
  average();
}

}  // namespace sensor_interface
