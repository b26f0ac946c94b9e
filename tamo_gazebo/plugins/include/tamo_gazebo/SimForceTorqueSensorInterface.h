#ifndef TAMO_GAZEBO_SIM_FORCE_TORQUE_SENSOR_INTERFACE_H
#define TAMO_GAZEBO_SIM_FORCE_TORQUE_SENSOR_INTERFACE_H

#include <tamo_gazebo/FloatFieldSet.h>

#include <string>

namespace tamo_gazebo
{
/** \brief The simulator's side of one force-torque sensor's gauge fields.
 *
 * As SimImuSensorInterface, over the six float32 channels that the simulated
 * six-axis reader reads:
 *
 * | setter                  | field under the node path                          | unit |
 * |-------------------------|----------------------------------------------------|------|
 * | setForceX, Y, Z         | "/Six_Axis_01", "/Six_Axis_02", "/Six_Axis_03"     | N    |
 * | setTorqueX, Y, Z        | "/Six_Axis_04", "/Six_Axis_05", "/Six_Axis_06"     | N·m  |
 *
 * The robot's own gauges declare the same names as int16 counts; such a
 * field is refused like a missing one, so nothing beside it is overwritten.
 * The short names in Subscribe's reports are "ForceX" .. "TorqueZ".
 */
class SimForceTorqueSensorInterface
{
public:
  /** \brief An unbound writer; its setters throw QLX::QLXException. */
  SimForceTorqueSensorInterface() = default;
  /** \brief Subscribes at once; Subscribe's exception leaves the constructor. */
  SimForceTorqueSensorInterface(const std::string& node, const std::string& uri);
  SimForceTorqueSensorInterface(const SimForceTorqueSensorInterface& other) = default;
  SimForceTorqueSensorInterface& operator=(const SimForceTorqueSensorInterface& other) = default;
  ~SimForceTorqueSensorInterface() = default;

  /** \brief Binds the writer to the six fields of node on the core at uri;
   *  failures as SimImuSensorInterface::Subscribe. */
  void Subscribe(const std::string& node, const std::string& uri);

  /** \brief The node path; empty while unbound. */
  std::string getNodePath() const;

  void setForceX(float value);
  void setForceY(float value);
  void setForceZ(float value);
  void setTorqueX(float value);
  void setTorqueY(float value);
  void setTorqueZ(float value);

private:
  detail::FloatFieldSet<6> fields;
};

}  // namespace tamo_gazebo

#endif
