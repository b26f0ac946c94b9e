#include <strenda_api/StrendaAPI_linear_futek.h>

#include "StrendaDriver.h"

namespace strenda_api
{
namespace detail
{
// The linear table with the measured effort of the load-cell variant.
template <>
const DriverTable<StrendaAPI_linear_futek>& Driver<StrendaAPI_linear_futek>::table()
{
  static const DriverTable<StrendaAPI_linear_futek> table = linearTable("/LoadCell_N");
  return table;
}
}  // namespace detail

STRENDA_API_DEFINE_DRIVER_CLASS(StrendaAPI_linear_futek)
STRENDA_API_DEFINE_LINEAR_OPERATIONS(StrendaAPI_linear_futek)

}  // namespace strenda_api
