#ifndef QLX_INTERFACE_STRENDA_FORCE_TORQUE_SENSOR_H
#define QLX_INTERFACE_STRENDA_FORCE_TORQUE_SENSOR_H

#include <quillex/QLXClient.h>

#include <memory>
#include <string>

namespace qlx_interface
{
// Reads the six channels of a strain-gauge node ("/Six_Axis_01" ..
// "/Six_Axis_06" under the node path) as big-endian int16 counts. Attaches
// to existing fields only.
class StrendaForceTorqueSensor
{
public:
  StrendaForceTorqueSensor() = default;
  // Subscribes at once; its exception leaves the constructor.
  StrendaForceTorqueSensor(const std::string& node, QLX::QLXClient* client);

  // Attaches the six fields, each of which must be one int16. Throws
  // QLX::QLXException "missing subscriber data for node:<node>" after trying
  // all six when any is missing or of another type or size (each such field
  // is reported on stderr first).
  void Subscribe(const std::string& node, QLX::QLXClient* client);

  // The channel's current value. Valid only after a Subscribe that returned.
  void getSixAxis01(short& value);
  void getSixAxis02(short& value);
  void getSixAxis03(short& value);
  void getSixAxis04(short& value);
  void getSixAxis05(short& value);
  void getSixAxis06(short& value);

  std::string getNodePath() const;

private:
  std::string nodePath;
  QLX::QLXClient* client = nullptr;
  std::shared_ptr<QLX::Resource> channels[6];
};

}  // namespace qlx_interface

#endif
