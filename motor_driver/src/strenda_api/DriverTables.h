#ifndef MOTOR_DRIVER_STRENDA_API_DRIVER_TABLES_H
#define MOTOR_DRIVER_STRENDA_API_DRIVER_TABLES_H

// The resource tables of the three driver classes.

#include <strenda_api/detail/StrendaDriver.h>

namespace strenda_api
{
namespace detail
{
const DriverTable& rotaryTable();
// The linear drivers differ only in where the measured effort comes from:
// "/JointForce_Meas_N" (encoder variant) or "/LoadCell_N" (load-cell variant).
const DriverTable& linearEncoderTable();
const DriverTable& linearLoadCellTable();
}  // namespace detail
}  // namespace strenda_api

#endif
