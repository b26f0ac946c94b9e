#ifndef QLX_INTERFACE_SIX_AXIS_CHANNELS_H
#define QLX_INTERFACE_SIX_AXIS_CHANNELS_H

#include <quillex/QLXClient.h>
#include <robot_variables/FieldCheck.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace qlx_interface
{
namespace detail
{
// Attaches the six channel fields of a gauge node, each of which must hold
// one big-endian element of the given type and size. Every channel is tried; the ones
// that fail are reported on stderr, one line each, and then together in one
// QLX::QLXException. Channels attached stay attached; a failed channel holds
// nothing.
inline void subscribeChannels(const std::string& node, QLX::QLXClient* client, const std::string& type, int size,
                              std::shared_ptr<QLX::Resource> (&channels)[6])
{
  static const char* const names[6] = { "Six_Axis_01", "Six_Axis_02", "Six_Axis_03",
                                        "Six_Axis_04", "Six_Axis_05", "Six_Axis_06" };
  std::vector<std::string> failures;
  for (int c = 0; c < 6; ++c)
  {
    const std::string name = node + "/" + names[c];
    try
    {
      auto resource = std::make_shared<QLX::Resource>(client->getResource(name));
      const std::string mismatch = robot_variable_qlx::fieldMismatch(resource->getInfo(), type, size);
      if (!mismatch.empty())
      {
        throw QLX::QLXException("resource " + name + " " + mismatch);
      }
      channels[c] = std::move(resource);
    }
    catch (const QLX::QLXException& e)
    {
      channels[c].reset();
      failures.push_back(std::string("exception subscribing to ") + names[c] + " : " + e.what());
    }
  }
  if (!failures.empty())
  {
    for (const auto& line : failures)
    {
      std::cerr << line << std::endl;
    }
    throw QLX::QLXException("missing subscriber data for node:" + node);
  }
}

}  // namespace detail
}  // namespace qlx_interface

#endif
