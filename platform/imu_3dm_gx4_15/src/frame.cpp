/*
 * Writes and reads the device's frames. encode lays out the sync pair, kind, length, ten
 * big-endian floats and a Fletcher-16 checksum over kind, length and payload. Decoder::feed copies
 * stream pieces into a fixed buffer and calls parse after each copy. parse consumes whole frames,
 * hands valid ones to the handler and moves the unconsumed tail to the front.
 */
#include <imu_3dm_gx4_15/frame.h>

#include <algorithm>
#include <cstring>

namespace imu_3dm_gx4_15_driver
{
namespace frame
{
namespace
{
// Stores the float's bit pattern most significant byte first, whatever the host byte order;
// getFloat reverses this.
void putFloat(uint8_t* out, float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  out[0] = static_cast<uint8_t>(bits >> 24);
  out[1] = static_cast<uint8_t>(bits >> 16);
  out[2] = static_cast<uint8_t>(bits >> 8);
  out[3] = static_cast<uint8_t>(bits);
}

float getFloat(const uint8_t* in)
{
  uint32_t bits = (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | uint32_t(in[3]);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Payload offsets are quaternion at 0, acceleration at 16 and angular rate at 28, four bytes per
// value and 40 bytes in all.
Values readValues(const uint8_t* payload)
{
  Values v;
  for (int i = 0; i < 4; ++i)
    v.quaternion[i] = getFloat(payload + 4 * i);
  for (int i = 0; i < 3; ++i)
    v.acceleration[i] = getFloat(payload + 16 + 4 * i);
  for (int i = 0; i < 3; ++i)
    v.angularRate[i] = getFloat(payload + 28 + 4 * i);
  return v;
}
}  // namespace

uint16_t checksum(const uint8_t* data, size_t size)
{
  unsigned sum1 = 0;
  unsigned sum2 = 0;
  for (size_t i = 0; i < size; ++i)
  {
    // Both sums are reduced mod 255 at each step, so neither exceeds 254 and the packed pair fits
    // in 16 bits.
    sum1 = (sum1 + data[i]) % 255;
    sum2 = (sum2 + sum1) % 255;
  }
  return static_cast<uint16_t>((sum1 << 8) | sum2);
}

Frame encode(uint8_t kind, const Values& values)
{
  Frame f{};
  f[0] = kSync1;
  f[1] = kSync2;
  f[2] = kind;
  f[3] = static_cast<uint8_t>(kPayloadSize);
  uint8_t* payload = f.data() + kHeaderSize;
  for (int i = 0; i < 4; ++i)
    putFloat(payload + 4 * i, values.quaternion[i]);
  for (int i = 0; i < 3; ++i)
    putFloat(payload + 16 + 4 * i, values.acceleration[i]);
  for (int i = 0; i < 3; ++i)
    putFloat(payload + 28 + 4 * i, values.angularRate[i]);
  // The checksum covers kind, length and payload (2 + 40 = 42 bytes) but not the sync pair.
  uint16_t sum = checksum(f.data() + 2, 2 + kPayloadSize);
  f[kHeaderSize + kPayloadSize] = static_cast<uint8_t>(sum >> 8);
  f[kHeaderSize + kPayloadSize + 1] = static_cast<uint8_t>(sum);
  return f;
}

void Decoder::feed(const uint8_t* data, size_t size, const Handler& onFrame)
{
  // parse() leaves less than one longest frame behind, so there is always
  // room for more.
  while (size > 0)
  {
    size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    parse(onFrame);
  }
}

void Decoder::parse(const Handler& onFrame)
{
  size_t pos = 0;
  while (true)
  {
    // Find the next sync pair; a lone first sync byte at the end may be the
    // start of one.
    size_t start = pos;
    while (pos + 1 < used_ && !(buffer_[pos] == kSync1 && buffer_[pos + 1] == kSync2))
      ++pos;
    // When no pair is found, everything is discarded except a trailing kSync1. For example, with
    // used_ 5 and no pair, the scan stops at pos 4, which is kept only if buffer_[4] is kSync1.
    if (pos + 1 >= used_ && !(pos < used_ && buffer_[pos] == kSync1))
      pos = used_;
    skipped_ += pos - start;
    if (used_ - pos < kHeaderSize)
      break;

    const uint8_t* f = buffer_.data() + pos;
    size_t payloadSize = f[3];
    if (payloadSize > kMaxPayloadSize)
    {
      // Stepping one byte instead of a whole frame lets a real sync pair inside a false frame
      // still be found.
      ++pos;
      ++skipped_;
      continue;
    }
    size_t frameSize = kHeaderSize + payloadSize + kChecksumSize;
    if (used_ - pos < frameSize)
      break;
    uint16_t expected = static_cast<uint16_t>((f[kHeaderSize + payloadSize] << 8) | f[kHeaderSize + payloadSize + 1]);
    if (checksum(f + 2, 2 + payloadSize) != expected)
    {
      ++pos;
      ++skipped_;
      continue;
    }
    uint8_t kind = f[2];
    if ((kind == kImuData || kind == kFilterData) && payloadSize == kPayloadSize)
      onFrame(kind, readValues(f + kHeaderSize));
    else
      skipped_ += frameSize;
    pos += frameSize;
  }
  std::memmove(buffer_.data(), buffer_.data() + pos, used_ - pos);
  used_ -= pos;
}

}  // namespace frame
}  // namespace imu_3dm_gx4_15_driver
