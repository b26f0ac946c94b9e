#include <strenda_api/StrendaAPI_linear_Renishaw.h>

#include "DriverTables.h"

namespace strenda_api
{
namespace
{
const detail::DriverTable& encoderTable()
{
  static const detail::DriverTable table = detail::linearTable("/JointForce_Meas_N");
  return table;
}
}  // namespace

StrendaAPI_linear_Renishaw::StrendaAPI_linear_Renishaw() : StrendaApiBase(encoderTable())
{
}

StrendaAPI_linear_Renishaw::StrendaAPI_linear_Renishaw(const std::string& node, QLX::QLXClient* client)
  : StrendaApiBase(encoderTable())
{
  Subscribe(node, client);
}

StrendaAPI_linear_Renishaw::~StrendaAPI_linear_Renishaw() = default;

}  // namespace strenda_api
