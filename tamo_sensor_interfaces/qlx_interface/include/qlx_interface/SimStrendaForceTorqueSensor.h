#ifndef QLX_INTERFACE_SIM_STRENDA_FORCE_TORQUE_SENSOR_H
#define QLX_INTERFACE_SIM_STRENDA_FORCE_TORQUE_SENSOR_H

#include <quillex/QLXClient.h>

#include <memory>
#include <string>

namespace qlx_interface
{
// Reads the six channels of a simulated gauge node ("/Six_Axis_01" ..
// "/Six_Axis_06" under the node path: force x, y, z, torque x, y, z) as
// big-endian float32 values. Attaches to existing fields only.
class SimStrendaForceTorqueSensor
{
public:
  SimStrendaForceTorqueSensor() = default;
  // Subscribes at once; its exception leaves the constructor.
  SimStrendaForceTorqueSensor(const std::string& node, QLX::QLXClient* client);

  // Attaches the six fields, each of which must be one float32. Throws
  // QLX::QLXException "missing subscriber data for node:<node>" after trying
  // all six when any is missing or of another type or size (each such field
  // is reported on stderr first).
  void Subscribe(const std::string& node, QLX::QLXClient* client);

  // The channel's current value. Valid only after a Subscribe that returned.
  void getSixAxis01(float& value);
  void getSixAxis02(float& value);
  void getSixAxis03(float& value);
  void getSixAxis04(float& value);
  void getSixAxis05(float& value);
  void getSixAxis06(float& value);

  std::string getNodePath() const;

private:
  std::string nodePath;
  QLX::QLXClient* client = nullptr;
  std::shared_ptr<QLX::Resource> channels[6];
};

}  // namespace qlx_interface

#endif
