#ifndef TAMO_CONTROLLER_MANAGER_RTT_HEART_BEAT_H
#define TAMO_CONTROLLER_MANAGER_RTT_HEART_BEAT_H

#include <cstdint>

namespace tamo_controller_manager_rtt
{
// The heart beat after `beat`: one more, wrapping from the largest int32 to
// the smallest (counted in unsigned arithmetic, so never a signed overflow).
inline std::int32_t nextHeartBeat(std::int32_t beat)
{
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(beat) + 1u);
}
}  // namespace tamo_controller_manager_rtt

#endif
