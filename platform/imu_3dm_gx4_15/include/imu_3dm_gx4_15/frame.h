#ifndef IMU_3DM_GX4_15_FRAME_H
#define IMU_3DM_GX4_15_FRAME_H

// The framed binary format that the driver reads from its device (see the
// package's README.md). Encoding is here for programs and tests that play
// the device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace imu_3dm_gx4_15_driver
{
namespace frame
{
constexpr uint8_t kSync1 = 0xA5;
constexpr uint8_t kSync2 = 0x5A;

// Frame kinds.
constexpr uint8_t kImuData = 0x01;
constexpr uint8_t kFilterData = 0x02;

constexpr size_t kHeaderSize = 4;  // sync, sync, kind, payload length
constexpr size_t kChecksumSize = 2;
constexpr size_t kValueCount = 10;
constexpr size_t kPayloadSize = kValueCount * 4;
constexpr size_t kFrameSize = kHeaderSize + kPayloadSize + kChecksumSize;
// Longest payload a frame may announce; a longer length marks a false sync.
constexpr size_t kMaxPayloadSize = 64;

// The ten values of a sample, in wire order.
struct Values
{
  float quaternion[4];    // w, x, y, z
  float acceleration[3];  // x, y, z
  float angularRate[3];   // x, y, z
};

using Frame = std::array<uint8_t, kFrameSize>;

// Fletcher-16 over data: the byte pair (sum1, sum2) packed as sum1 << 8 | sum2.
uint16_t checksum(const uint8_t* data, size_t size);

// A complete frame of the given kind carrying values.
Frame encode(uint8_t kind, const Values& values);

// Reassembles frames from a byte stream delivered in arbitrary pieces.
// Bytes before a sync pair, frames with a bad checksum or an impossible
// length are skipped (resynchronising one byte further on); frames of an
// unknown kind or with a payload of another size are skipped whole.
// Allocates nothing after construction.
class Decoder
{
public:
  using Handler = std::function<void(uint8_t kind, const Values& values)>;

  // Calls onFrame for each complete valid frame, in stream order.
  void feed(const uint8_t* data, size_t size, const Handler& onFrame);

  // Forgets a partial frame.
  void reset() { used_ = 0; }

  // Bytes skipped so far (outside frames, or frames rejected).
  uint64_t skippedBytes() const { return skipped_; }

private:
  void parse(const Handler& onFrame);

  std::array<uint8_t, 512> buffer_{};
  size_t used_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace frame
}  // namespace imu_3dm_gx4_15_driver

#endif
