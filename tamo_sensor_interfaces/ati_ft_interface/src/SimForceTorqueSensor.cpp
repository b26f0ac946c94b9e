#include <ati_ft_interface/SimForceTorqueSensor.h>

#include <quillex/QLXClient.h>
#include <robot_variables/RobotVariableExceptions.h>

namespace sensor_interface
{
SimForceTorqueSensor::~SimForceTorqueSensor() = default;

void SimForceTorqueSensor::makeHandle(const std::string& sensorName, const std::string&)
{
  createHandles(sensorName);
}

void SimForceTorqueSensor::initialize(const std::string& node, QLX::QLXClient* client,
                                      robot_variable::RobotVariableFactory* variableFactory)
{
  if (client == nullptr)
  {
    throw QLX::QLXException("QLXClient pointer is null!");
  }
  if (variableFactory == nullptr)
  {
    throw robot_variable::RobotVariableFactoryNullException();
  }
  setUpModes();
  reader.Subscribe(node, client);
}

void SimForceTorqueSensor::update()
{
  reader.getSixAxis01(channelValue);
  force[0] = channelValue;
  reader.getSixAxis02(channelValue);
  force[1] = channelValue;
  reader.getSixAxis03(channelValue);
  force[2] = channelValue;
  reader.getSixAxis04(channelValue);
  torque[0] = channelValue;
  reader.getSixAxis05(channelValue);
  torque[1] = channelValue;
  reader.getSixAxis06(channelValue);
  torque[2] = channelValue;
  average();
}

hardware_interface::ForceTorqueSensorHandle* SimForceTorqueSensor::getSensorHandle()
{
  return sensorHandle.get();
}

hardware_interface::ForceTorqueSensorHandle* SimForceTorqueSensor::getOffsetHandle()
{
  return offsetHandle.get();
}

}  // namespace sensor_interface
