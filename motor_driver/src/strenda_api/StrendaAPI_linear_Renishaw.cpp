#include <strenda_api/StrendaAPI_linear_Renishaw.h>

#include "DriverTables.h"

namespace strenda_api
{
StrendaAPI_linear_Renishaw::StrendaAPI_linear_Renishaw() : StrendaApiBase(detail::linearEncoderTable()) {}

StrendaAPI_linear_Renishaw::StrendaAPI_linear_Renishaw(const std::string& node, QLX::QLXClient* client)
  : StrendaApiBase(detail::linearEncoderTable(), node, client)
{
}

StrendaAPI_linear_Renishaw::~StrendaAPI_linear_Renishaw() = default;

}  // namespace strenda_api
