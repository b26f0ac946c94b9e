#ifndef ATI_FT_INTERFACE_SIM_FORCE_TORQUE_SENSOR_H
#define ATI_FT_INTERFACE_SIM_FORCE_TORQUE_SENSOR_H

#include <qlx_interface/SimStrendaForceTorqueSensor.h>
#include <tamo_robot_interface/ForceTorqueSensorInterface.h>

#include <string>

namespace sensor_interface
{
// The force-torque sensor of the simulation: channels 01-03 are the force,
// 04-06 the torque, as the simulation writes them. No calibration; nothing
// is written back.
class SimForceTorqueSensor : public robot_hardware_interface::ForceTorqueSensorInterface
{
public:
  // The calibration file is not used.
  void makeHandle(const std::string& name, const std::string& calibrationFile) override;
  void update() override;
  // Throws QLX::QLXException for a null client or a node with missing
  // fields, robot_variable::RobotVariableFactoryNullException for a null
  // factory.
  void initialize(const std::string& node, QLX::QLXClient* client,
                  robot_variable::RobotVariableFactory* variableFactory) override;
  hardware_interface::ForceTorqueSensorHandle* getSensorHandle() override;
  hardware_interface::ForceTorqueSensorHandle* getOffsetHandle() override;
  ~SimForceTorqueSensor() override;

  qlx_interface::SimStrendaForceTorqueSensor reader;
  float channelValue = 0.0f;
};

}  // namespace sensor_interface

#endif
