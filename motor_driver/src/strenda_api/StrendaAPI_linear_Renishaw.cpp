#include <strenda_api/StrendaAPI_linear_Renishaw.h>

#include "StrendaDriver.h"

namespace strenda_api
{
namespace detail
{
// The linear table with the measured effort of the encoder variant.
template <>
const DriverTable<StrendaAPI_linear_Renishaw>& Driver<StrendaAPI_linear_Renishaw>::table()
{
  static const DriverTable<StrendaAPI_linear_Renishaw> table = linearTable("/JointForce_Meas_N");
  return table;
}
}  // namespace detail

STRENDA_API_DEFINE_DRIVER_CLASS(StrendaAPI_linear_Renishaw)
STRENDA_API_DEFINE_LINEAR_OPERATIONS(StrendaAPI_linear_Renishaw)

}  // namespace strenda_api
