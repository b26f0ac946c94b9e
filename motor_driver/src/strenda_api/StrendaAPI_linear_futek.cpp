#include <strenda_api/StrendaAPI_linear_futek.h>

#include "DriverTables.h"

namespace strenda_api
{
StrendaAPI_linear_futek::StrendaAPI_linear_futek() : StrendaApiBase(detail::linearLoadCellTable()) {}

StrendaAPI_linear_futek::StrendaAPI_linear_futek(const std::string& node, QLX::QLXClient* client)
  : StrendaApiBase(detail::linearLoadCellTable(), node, client)
{
}

StrendaAPI_linear_futek::~StrendaAPI_linear_futek() = default;

}  // namespace strenda_api
