/*
 * Holds the SixAxisReader template bodies, included by the source files that instantiate it for
 * short and float.
 */
#ifndef QLX_INTERFACE_SIX_AXIS_READER_IMPL_H
#define QLX_INTERFACE_SIX_AXIS_READER_IMPL_H

#include <qlx_interface/SixAxisReader.h>

#include "SixAxisChannels.h"

#include <robot_variables/BigEndian.h>

namespace qlx_interface
{
template <typename T>
void SixAxisReader<T>::Subscribe(const std::string& node, QLX::QLXClient* qlxClient)
{
  client = qlxClient;
  nodePath = node;
  // The element type name and sizeof(T) set the shape every channel must match.
  detail::subscribeChannels(node, client, SixAxisElement<T>::type, sizeof(T), channels);
}

template <typename T>
void SixAxisReader<T>::read(int channel, T& value)
{
  // Needs channel 0–5 with an attached resource.
  value = robot_variable_qlx::big_endian::load<T>(channels[channel]->getPtr(QLX::Resource::READ));
}

}  // namespace qlx_interface

#endif
