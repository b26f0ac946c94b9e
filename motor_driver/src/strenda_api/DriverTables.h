#ifndef MOTOR_DRIVER_STRENDA_API_DRIVER_TABLES_H
#define MOTOR_DRIVER_STRENDA_API_DRIVER_TABLES_H

#include <strenda_api/detail/StrendaDriver.h>

namespace strenda_api
{
namespace detail
{
// The linear drivers' table, which differs between the two variants only in
// the field of the measured effort: "/JointForce_Meas_N" (encoder variant)
// or "/LoadCell_N" (load-cell variant).
DriverTable linearTable(const char* effortSuffix);
}  // namespace detail
}  // namespace strenda_api

#endif
