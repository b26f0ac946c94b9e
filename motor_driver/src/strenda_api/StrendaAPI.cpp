#include <strenda_api/StrendaAPI.h>

#include "DriverTables.h"

namespace strenda_api
{
StrendaAPI::StrendaAPI() : StrendaApiBase(detail::rotaryTable()) {}

StrendaAPI::StrendaAPI(const std::string& node, QLX::QLXClient* client)
  : StrendaApiBase(detail::rotaryTable(), node, client)
{
}

StrendaAPI::~StrendaAPI() = default;

}  // namespace strenda_api
