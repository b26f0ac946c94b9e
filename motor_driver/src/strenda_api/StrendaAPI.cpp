#include <strenda_api/StrendaAPI.h>

#include "DriverTables.h"

namespace strenda_api
{
using namespace detail;

STRENDA_API_DEFINE_DRIVER_MEMBERS(StrendaAPI, rotaryTable())

}  // namespace strenda_api
