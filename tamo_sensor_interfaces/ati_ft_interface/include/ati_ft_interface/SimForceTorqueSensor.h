#ifndef ATI_FT_INTERFACE_SIM_FORCE_TORQUE_SENSOR_H
#define ATI_FT_INTERFACE_SIM_FORCE_TORQUE_SENSOR_H

#include <ati_ft_interface/SixAxisForceTorquePlugin.h>
#include <qlx_interface/SimStrendaForceTorqueSensor.h>

#include <string>

namespace sensor_interface
{
// The force-torque sensor of the simulation: channels 01-03 are the force,
// 04-06 the torque, as the simulation writes them. No calibration; nothing
// is written back.
class SimForceTorqueSensor
  : public ati_ft_interface::SixAxisForceTorquePlugin<qlx_interface::SimStrendaForceTorqueSensor, float>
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
  ~SimForceTorqueSensor() override;
};

}  // namespace sensor_interface

#endif
