#ifndef QLX_INTERFACE_SIM_STRENDA_FORCE_TORQUE_SENSOR_H
#define QLX_INTERFACE_SIM_STRENDA_FORCE_TORQUE_SENSOR_H

#include <qlx_interface/SixAxisReader.h>

namespace qlx_interface
{
// Reads the six channels of a simulated gauge node (force x, y, z, torque
// x, y, z) as big-endian float32 values.
class SimStrendaForceTorqueSensor : public SixAxisReader<float>
{
public:
  using SixAxisReader<float>::SixAxisReader;
};

}  // namespace qlx_interface

#endif
