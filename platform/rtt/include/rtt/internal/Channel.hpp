/*
 * Holds the latest sample of T for one connection; OutputPort::write reaches it by a static_cast
 * from the base.
 */
#ifndef RTT_INTERNAL_CHANNEL_HPP
#define RTT_INTERNAL_CHANNEL_HPP

#include <rtt/base/PortInterface.hpp>
#include <rtt/internal/DataObjectLockFree.hpp>

namespace RTT
{
namespace internal
{
template <class T>
struct Channel : base::ChannelBase
{
  DataObjectLockFree<T> data;
};

}  // namespace internal
}  // namespace RTT

#endif
