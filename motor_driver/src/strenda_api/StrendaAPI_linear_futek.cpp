#include <strenda_api/StrendaAPI_linear_futek.h>

#include "DriverTables.h"

namespace strenda_api
{
namespace
{
const detail::DriverTable& loadCellTable()
{
  static const detail::DriverTable table = detail::linearTable("/LoadCell_N");
  return table;
}
}  // namespace

StrendaAPI_linear_futek::StrendaAPI_linear_futek() : StrendaApiBase(loadCellTable())
{
}

StrendaAPI_linear_futek::StrendaAPI_linear_futek(const std::string& node, QLX::QLXClient* client)
  : StrendaApiBase(loadCellTable())
{
  Subscribe(node, client);
}

StrendaAPI_linear_futek::~StrendaAPI_linear_futek() = default;

}  // namespace strenda_api
