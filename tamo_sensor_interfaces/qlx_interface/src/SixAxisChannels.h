#ifndef QLX_INTERFACE_SIX_AXIS_CHANNELS_H
#define QLX_INTERFACE_SIX_AXIS_CHANNELS_H

#include <quillex/QLXClient.h>
#include <robot_variables/FieldCheck.h>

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
  robot_variable_qlx::attachAll(
      node, 6, [](std::size_t c) { return names[c]; },
      [&](std::size_t c) {
        channels[c].reset();
        channels[c] = std::make_shared<QLX::Resource>(robot_variable_qlx::attachField(
            *client, node + "/" + names[c], robot_variable_qlx::elementShape(type, size)));
      });
}

}  // namespace detail
}  // namespace qlx_interface

#endif
