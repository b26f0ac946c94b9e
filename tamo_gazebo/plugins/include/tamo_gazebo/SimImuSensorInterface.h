#ifndef TAMO_GAZEBO_SIM_IMU_SENSOR_INTERFACE_H
#define TAMO_GAZEBO_SIM_IMU_SENSOR_INTERFACE_H

#include <tamo_gazebo/FloatFieldSet.h>

#include <string>

namespace tamo_gazebo
{
/** \brief The simulator's side of one IMU's raw shared-memory fields.
 *
 * Bound to the ten float32 fields under the IMU's node path that the
 * simulated IMU plug-in reads, it stores each value it is given as 4
 * big-endian bytes:
 *
 * | setter                        | field under the node path                      | unit          |
 * |-------------------------------|------------------------------------------------|---------------|
 * | setAngularVelocityX, Y, Z     | "/AngularVelocityX", "/AngularVelocityY", "/AngularVelocityZ" | rad/s |
 * | setLinearAccelerationX, Y, Z  | "/LinearAccelerationX", "/LinearAccelerationY", "/LinearAccelerationZ" | m/s² |
 * | setQuaternionW, X, Y, Z       | "/QuaternionW", "/QuaternionX", "/QuaternionY", "/QuaternionZ" | orientation |
 *
 * The fields must exist before the writer subscribes: it attaches, never
 * creates. Copies share the client and the field handles; the last copy to
 * go releases them. A setter neither reads the field nor notifies anybody.
 */
class SimImuSensorInterface
{
public:
  /** \brief An unbound writer; its setters throw QLX::QLXException. */
  SimImuSensorInterface() = default;
  /** \brief Subscribes at once; Subscribe's exception leaves the constructor. */
  SimImuSensorInterface(const std::string& node, const std::string& uri);
  SimImuSensorInterface(const SimImuSensorInterface& other) = default;
  SimImuSensorInterface& operator=(const SimImuSensorInterface& other) = default;
  ~SimImuSensorInterface() = default;

  /** \brief Binds the writer to the ten fields of node on the core at uri.
   *
   * Every field is tried; each one that is missing or not a big-endian
   * float32 of 4 bytes is reported on stderr ("exception subscribing to <short name> :
   * <reason>"), then QLX::QLXException "missing subscriber data for
   * node:<node>" is thrown. A Subscribe that throws leaves the writer unbound.
   */
  void Subscribe(const std::string& node, const std::string& uri);

  /** \brief The node path; empty while unbound. */
  std::string getNodePath() const;

  void setAngularVelocityX(const float& value);
  void setAngularVelocityY(const float& value);
  void setAngularVelocityZ(const float& value);
  void setLinearAccelerationX(const float& value);
  void setLinearAccelerationY(const float& value);
  void setLinearAccelerationZ(const float& value);
  void setQuaternionW(const float& value);
  void setQuaternionX(const float& value);
  void setQuaternionY(const float& value);
  void setQuaternionZ(const float& value);

private:
  detail::FloatFieldSet<10> fields;
};

}  // namespace tamo_gazebo

#endif
