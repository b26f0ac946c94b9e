#ifndef ATI_FT_INTERFACE_ATI_FT_INTERFACE_H
#define ATI_FT_INTERFACE_ATI_FT_INTERFACE_H

#include <ati_ft_interface/SixAxisForceTorquePlugin.h>
#include <qlx_interface/StrendaForceTorqueSensor.h>

#include <string>

namespace ati_ft_interface
{
// A six-axis strain-gauge sensor: reads the gauge's six 16-bit channels,
// maps them to force and torque through the calibration matrix and the
// counts per unit of its calibration file, and writes the results (after
// the tare offset) to "/sensors" + node + "/ForceX" .. "/TorqueZ".
class ATIFtInterface : public SixAxisForceTorquePlugin<qlx_interface::StrendaForceTorqueSensor, short>
{
public:
  ATIFtInterface();

  // Reads the calibration file (logging and throwing std::runtime_error for
  // a missing or malformed one), then makes the sensor and offset handles.
  void makeHandle(const std::string& name, const std::string& calibrationFile) override;
  void update() override;
  // Throws QLX::QLXException for a null client or a gauge node with missing
  // fields, robot_variable::RobotVariableFactoryNullException for a null
  // factory.
  void initialize(const std::string& node, QLX::QLXClient* client,
                  robot_variable::RobotVariableFactory* variableFactory) override;
  ~ATIFtInterface() override;

  // Row r, column c: weight of raw value c in result r (rows force x, y, z,
  // torque x, y, z). The raw values are the channels 01, 04, 02, 05, 03, 06.
  double calibrationMatrix[6][6];
  double countsPerTorque = 1.0;
  double countsPerForce = 1.0;

private:
  void readCalibration(const std::string& name, const std::string& calibrationFile);
};

}  // namespace ati_ft_interface

#endif
