#ifndef QLX_INTERFACE_STRENDA_FORCE_TORQUE_SENSOR_H
#define QLX_INTERFACE_STRENDA_FORCE_TORQUE_SENSOR_H

#include <qlx_interface/SixAxisReader.h>

namespace qlx_interface
{
// Reads the six channels of a strain-gauge node as big-endian int16 counts.
class StrendaForceTorqueSensor : public SixAxisReader<short>
{
public:
  using SixAxisReader<short>::SixAxisReader;
};

}  // namespace qlx_interface

#endif
