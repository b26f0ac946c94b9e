#include <strenda_api/StrendaAPI_linear_futek.h>

#include "DriverTables.h"

namespace strenda_api
{
using namespace detail;

STRENDA_API_DEFINE_DRIVER_MEMBERS(StrendaAPI_linear_futek, linearLoadCellTable())
STRENDA_API_DEFINE_LINEAR_MEMBERS(StrendaAPI_linear_futek)

}  // namespace strenda_api
